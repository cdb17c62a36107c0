// The searches of wide text (strlen, strchr, strrchr, strstr) at every offset a text may have
// inside the blocks an optimised build reads: what lies before the text or past its terminator
// never decides a result, and a text that ends at the last unit before a page no access may
// touch, or starts right after one, is searched without a fault.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "zcommon_support.h"

namespace {

using veqtest::utf8;

// The answers, written unit by unit.
const char16_t* plain_strchr(const char16_t* text, char16_t c) {
    for (;; ++text) {
        if (*text == c) return text;
        if (*text == u'\0') return nullptr;
    }
}
const char16_t* plain_strrchr(const char16_t* text, char16_t c) {
    const char16_t* last = nullptr;
    for (;; ++text) {
        if (*text == c) last = text;
        if (*text == u'\0') return last;
    }
}
const char16_t* plain_strstr(const char16_t* text, const char16_t* sought) {
    const std::u16string_view haystack(text);
    const size_t at = haystack.find(sought);
    return at == haystack.npos ? nullptr : text + at;
}

// Every search on the text at `text`, against the plain answers.
void expect_searches_agree(const char16_t* text) {
    const std::string shown = utf8(text);
    EXPECT_EQ(ztxt_Text_strlen(text), std::u16string_view(text).size()) << shown;
    for (char16_t c : {u'x', u'a', u'b', u'\0', u'\u00E9'}) {
        EXPECT_EQ(ztxt_Text_strchr(text, c), plain_strchr(text, c)) << shown << " " << int(c);
        EXPECT_EQ(ztxt_Text_strrchr(text, c), plain_strrchr(text, c)) << shown << " " << int(c);
    }
    for (const char16_t* sought : {u"x", u"ab", u"ba", u"xa", u"bx", u"abab", u"\u00E9x", u""}) {
        EXPECT_EQ(ztxt_Text_strstr(text, sought), plain_strstr(text, sought))
            << shown << " / " << utf8(sought);
    }
}

// Texts of a and b with at most one x (at every place, or none), and an é now and then.
std::vector<std::u16string> texts_up_to(size_t longest) {
    std::vector<std::u16string> texts;
    for (size_t length = 0; length <= longest; ++length) {
        std::u16string text;
        for (size_t i = 0; i < length; ++i)
            text += i % 7 == 5 ? u'\u00E9' : i % 3 == 2 ? u'b' : u'a';
        texts.push_back(text);
        for (size_t x = 0; x < length; x += 1 + length / 9) {
            std::u16string marked = text;
            marked[x] = u'x';
            texts.push_back(marked);
        }
    }
    return texts;
}

TEST(TextSearch, WhatSurroundsTheTextInItsBlocksIsNeverFound) {
    // Every unit around the text is one that the searches look for, so a search that took a unit
    // before the text or past its terminator for part of it would answer wrongly.
    std::vector<char16_t> memory(200);
    for (const std::u16string& text : texts_up_to(40)) {
        for (size_t offset = 0; offset < 24; ++offset) {
            std::fill(memory.begin(), memory.end(), u'x');
            std::copy(text.begin(), text.end(), memory.begin() + static_cast<ptrdiff_t>(offset));
            memory[offset + text.size()] = u'\0';
            expect_searches_agree(memory.data() + offset);
            if (HasFailure()) return;  // one text is enough to show the fault
        }
    }
}

TEST(TextSearch, TextsAtThePageEndsAreSearchedWithoutAFault) {
    veqtest::GuardedPages pages(1);
    auto* first = reinterpret_cast<char16_t*>(pages.begin());
    auto* past_last = reinterpret_cast<char16_t*>(pages.end());
    for (const std::u16string& text : texts_up_to(40)) {
        // Its terminator the last unit before the guard page that follows.
        char16_t* at_end = past_last - text.size() - 1;
        std::copy(text.begin(), text.end(), at_end);
        at_end[text.size()] = u'\0';
        expect_searches_agree(at_end);
        // At the start of the page, right after the guard page before it.
        std::copy(text.begin(), text.end(), first);
        first[text.size()] = u'\0';
        expect_searches_agree(first);
        if (HasFailure()) return;
    }
    // A sought text longer than what is left of the text before the guard page.
    const std::u16string tail = u"xab";
    std::copy(tail.begin(), tail.end(), past_last - 4);
    past_last[-1] = u'\0';
    EXPECT_EQ(ztxt_Text_strstr(past_last - 4, u"abab"), nullptr);
    EXPECT_EQ(ztxt_Text_strstr(past_last - 4, u"ab"), past_last - 3);
}

TEST(TextSearch, TextsThatEndTheirHeapBlocksAreSearchedOnTheirOwnUnits) {
    // A block read past the terminator of a text that ends its heap block holds bytes outside any
    // block: under Valgrind's memcheck they are undefined, and a decision on them is reported.
    for (const std::u16string& text : texts_up_to(40)) {
        for (size_t offset = 0; offset < 8; ++offset) {
            const auto block = std::make_unique<char16_t[]>(offset + text.size() + 1);
            std::fill_n(block.get(), offset, u'x');
            std::copy(text.begin(), text.end(), block.get() + offset);
            block[offset + text.size()] = u'\0';
            expect_searches_agree(block.get() + offset);
            if (HasFailure()) return;
        }
    }
}

TEST(TextSearch, NullTextsFindNothing) {
    EXPECT_EQ(ztxt_Text_strlen(nullptr), 0u);
    EXPECT_EQ(ztxt_Text_strchr(nullptr, u'a'), nullptr);
    EXPECT_EQ(ztxt_Text_strrchr(nullptr, u'a'), nullptr);
    EXPECT_EQ(ztxt_Text_strstr(nullptr, u"a"), nullptr);
    EXPECT_EQ(ztxt_Text_strstr(u"a", nullptr), nullptr);
}

}  // namespace
