// String lists, splitting, quoting, copies and the heap.
#include <utility>

#include "zcommon_support.h"

namespace {

using veqtest::entries;
using veqtest::OwnedList;
using veqtest::OwnedText;
using veqtest::Slot;
using veqtest::utf8;

using Entries = std::vector<std::string>;

// Text streamed after an assertion is evaluated only when the assertion fails, so slot.take() in
// these messages does not empty the slot of a passing test.
TEST(StringList, AppendCopiesEntriesAndGrows) {
    Slot slot;
    char16_t source[] = u"first \u00E9";
    OwnedList list(zstr_StringListAppend(nullptr, source, &slot));
    ASSERT_NE(list.list, nullptr) << veqtest::describe(slot.take());
    source[0] = u'X';  // the list holds its own copy
    EXPECT_NE(list.list->strings[0], source);
    // A null text leaves the list as it was and is no error, while the empty text on the next line
    // does add an entry.
    EXPECT_EQ(zstr_StringListAppend(list.list, nullptr, &slot), list.list);  // appends nothing
    EXPECT_EQ(zstr_StringListAppend(list.list, u"", &slot), list.list);
    // This character takes two UTF-16 units, so both halves of the pair must be copied.
    EXPECT_EQ(zstr_StringListAppend(list.list, u"\U0001D11E", &slot), list.list);
    EXPECT_EQ(entries(list.list), (Entries{"first \u00E9", "", "\U0001D11E"}));
    EXPECT_EQ(zstr_StringListCount(list.list, &slot), 3);

    std::vector<std::string> expected = entries(list.list);
    // A thousand appends make the list grow many times over, with texts of varying length. Each
    // must return the same list pointer: growing may move the entries but not the list.
    for (int i = 0; i < 1000; ++i) {
        std::u16string text = u"entry " + std::u16string(static_cast<size_t>(i % 17), u'\u20AC');
        ASSERT_EQ(zstr_StringListAppend(list.list, text.c_str(), &slot), list.list);
        expected.push_back(utf8(text));
    }
    // Comparing all 1003 entries at the end shows that the early ones survived the growth.
    EXPECT_EQ(entries(list.list), expected);
    EXPECT_GE(list.list->capacity, zstr_ListEntryCount(list.list));
    EXPECT_TRUE(slot.empty()) << veqtest::describe(slot.take());
}

TEST(StringList, NullListsAreEmpty) {
    Slot slot;
    // Counting and deleting a null list both pass without a report.
    EXPECT_EQ(zstr_StringListCount(nullptr, &slot), 0);
    zstr_StringListDelete(nullptr, &slot);
    EXPECT_TRUE(slot.empty()) << veqtest::describe(slot.take());
    OwnedList list(zstr_StringListAppend(nullptr, nullptr, &slot));  // a new, empty list
    ASSERT_NE(list.list, nullptr);
    EXPECT_EQ(zstr_StringListCount(list.list, &slot), 0);
}

class ListEntryCount : public veqtest::ZCommonTest {};

// What a host reads a result's count with: no operation of fault injection's, so nothing fails or
// counts it, not even while the list operations are made to fail.
TEST_F(ListEntryCount, CountsEntriesAndNeverFails) {
    EXPECT_EQ(zstr_ListEntryCount(nullptr), 0);
    // The list is split before any failures are set, because zstr_SplitString is itself made to
    // fail further down.
    OwnedList list(zstr_SplitString(u"a,,b", u","));
    ASSERT_NE(list.list, nullptr);
    EXPECT_EQ(zstr_ListEntryCount(list.list), 3);  // the null entry counts too
    // -1 says that the name is not one fault injection knows, whereas the names set below are
    // accepted with 0.
    EXPECT_EQ(ztst_SetFailures("zstr_ListEntryCount"), -1);
    EXPECT_EQ(ztst_CallCount("zstr_ListEntryCount"), -1);
    ASSERT_EQ(ztst_SetFailures("zstr_StringListCount,zstr_SplitString"), 0);
    EXPECT_EQ(zstr_ListEntryCount(list.list), 3);
    // A count of 0 shows that the accessor did not go through zstr_StringListCount to get its
    // answer.
    EXPECT_EQ(ztst_CallCount("zstr_StringListCount"), 0);
}

TEST(StringList, FromStringsAndFromIntegers) {
    // A null string in the array becomes an empty entry. This differs from zstr_StringListAppend,
    // which adds nothing for null, and from zstr_SplitString, which stores null for an empty
    // field.
    const char16_t* strings[] = {u"a", nullptr, u"\u00E9\U0001D11E", u""};
    Slot slot;
    OwnedList copied(zstr_StringToStringList(4, strings, &slot));
    ASSERT_NE(copied.list, nullptr) << veqtest::describe(slot.take());
    EXPECT_EQ(entries(copied.list), (Entries{"a", "", "\u00E9\U0001D11E", ""}));
    EXPECT_NE(copied.list->strings[1], nullptr);  // a null string became an empty one
    EXPECT_NE(copied.list->strings[0], strings[0]);

    // No strings still give a list, not null, so null remains the sign of failure.
    OwnedList none(zstr_StringToStringList(0, strings, &slot));
    ASSERT_NE(none.list, nullptr);
    EXPECT_EQ(zstr_ListEntryCount(none.list), 0);

    // INT32_MIN is the value that cannot be negated in 32 bits, so a conversion that flips the
    // sign first would overflow on it. A million shows that no grouping or exponent is used.
    const int32_t values[] = {0, 1, -12, 2147483647, INT32_MIN, 1000000};
    OwnedList numbers(zstr_LongToStringList(6, values, &slot));
    ASSERT_NE(numbers.list, nullptr) << veqtest::describe(slot.take());
    EXPECT_EQ(entries(numbers.list),
              (Entries{"0", "1", "-12", "2147483647", "-2147483648", "1000000"}));
    EXPECT_TRUE(slot.empty()) << veqtest::describe(slot.take());
}

struct SplitCase {
    // The separators are a set: each character in it splits by itself, so "a;b,c;" at ",;" gives
    // a, b, c and a null entry.
    std::u16string text;
    std::u16string separators;
    Entries fields;  // "<null>" for an entry holding no string
};

TEST(SplitString, EmptyFieldsAreNullEntries) {
    // The number of entries is the number of separators found plus one, so ",," gives three and
    // the empty text gives one null entry, not an empty list. With no separators the whole text is
    // one entry.
    const SplitCase cases[] = {
        {u"a,b", u",", {"a", "b"}},
        {u"abc", u",", {"abc"}},
        {u",a", u",", {"<null>", "a"}},
        {u"a,", u",", {"a", "<null>"}},
        {u"a,,b", u",", {"a", "<null>", "b"}},
        {u",", u",", {"<null>", "<null>"}},
        {u",,", u",", {"<null>", "<null>", "<null>"}},
        {u"", u",", {"<null>"}},
        {u"a;b,c;", u",;", {"a", "b", "c", "<null>"}},
        {u"a b", u"", {"a b"}},
        {u"\u00E9\U0001D11E|x|", u"|", {"\u00E9\U0001D11E", "x", "<null>"}},
        {u"k=v=w", u"=", {"k", "v", "w"}},
    };
    for (const SplitCase& c : cases) {
        OwnedList list(zstr_SplitString(c.text.c_str(), c.separators.c_str()));
        ASSERT_NE(list.list, nullptr) << utf8(c.text);
        EXPECT_EQ(entries(list.list), c.fields) << utf8(c.text) << " at " << utf8(c.separators);
    }
    std::u16string many;
    // The fields go round f, fx and fxx. Entry 998 leaves 2 when divided by 3 and so is "fxx"; the
    // comma after the last field makes a 1001st entry, which is null.
    for (int i = 0; i < 1000; ++i)
        many += u"f" + std::u16string(static_cast<size_t>(i % 3), u'x') + u",";
    OwnedList fields(zstr_SplitString(many.c_str(), u","));
    ASSERT_NE(fields.list, nullptr);
    ASSERT_EQ(zstr_ListEntryCount(fields.list), 1001);
    EXPECT_EQ(utf8(fields.list->strings[998]), "fxx");
    EXPECT_EQ(fields.list->strings[1000], nullptr);
    // A null text or null separators give no list at all, unlike an empty text, which gives a list
    // of one entry.
    EXPECT_EQ(zstr_SplitString(nullptr, u","), nullptr);
    EXPECT_EQ(zstr_SplitString(u"a,b", nullptr), nullptr);
}

TEST(QuoteString, ModeOneEscapesAndQuotes) {
    struct Case {
        const char16_t* text;
        std::string quoted;
    };
    // A backslash is doubled, so a real newline and the two characters backslash and n stay apart
    // after quoting. Null quotes like the empty text. The apostrophe, vertical tab, non-ASCII text
    // and percent sign pass unchanged.
    const Case cases[] = {
        {u"", "\"\""},
        {nullptr, "\"\""},
        {u"abc", "\"abc\""},
        {u"a\\b", "\"a\\\\b\""},
        {u"say \"hi\"", "\"say \\\"hi\\\"\""},
        {u"\n\r\t", "\"\\n\\r\\t\""},
        {u"\\n", "\"\\\\n\""},
        {u"'\v\u00E9\U0001D11E%s", "\"'\v\u00E9\U0001D11E%s\""},
    };
    for (const Case& c : cases) {
        Slot slot;
        OwnedText quoted(zstr_QuoteString(c.text, 1, &slot));
        EXPECT_EQ(utf8(quoted.text), c.quoted) << utf8(c.text);
        EXPECT_TRUE(slot.empty()) << veqtest::describe(slot.take());
    }
    // Every one of the 6000 characters doubles, so the result is 12000 units plus the two quotes.
    // Room reckoned from the input length alone would be too small.
    std::u16string long_text(3000, u'"');
    long_text += std::u16string(3000, u'\n');
    OwnedText quoted(zstr_QuoteString(long_text.c_str(), 1, nullptr));
    ASSERT_NE(quoted.text, nullptr);
    std::u16string expected = u"\"";
    for (int i = 0; i < 3000; ++i) expected += u"\\\"";
    for (int i = 0; i < 3000; ++i) expected += u"\\n";
    // Comparing inside EXPECT_TRUE keeps a failure from printing both long strings.
    EXPECT_TRUE(std::u16string(quoted.text) == expected + u"\"");
    // Modes other than 1 are refused with null and exactly one report; a fresh slot each time
    // keeps the reports apart.
    for (int mode : {0, 2, -1}) {
        Slot slot;
        EXPECT_EQ(zstr_QuoteString(u"abc", mode, &slot), nullptr) << mode;
        veqtest::expect_one_report(slot, u"zstr_QuoteString");
    }
}

TEST(Duplicate, CopiesAndFreeClearsThePointer) {
    const char16_t* text = u"copy \u00E9\U0001D11E";
    char16_t* copy = zstr_Duplicate(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);
    EXPECT_EQ(utf8(copy), utf8(text));
    // Freeing takes the address of the pointer so that it can set it to null, which makes the
    // second free below harmless.
    zmsc_HeapFreeEx(&copy);
    EXPECT_EQ(copy, nullptr);
    zmsc_HeapFreeEx(&copy);  // a null pointer is accepted
    zmsc_HeapFreeEx(nullptr);
    EXPECT_EQ(zstr_Duplicate(nullptr), nullptr);
    // Copying an empty string gives a block holding just the terminator, to be freed like any
    // other; null is returned only for null.
    OwnedText empty(zstr_Duplicate(u""));
    ASSERT_NE(empty.text, nullptr);
    EXPECT_EQ(empty.text[0], u'\0');
}

TEST(SubString, FindsTheFirstOccurrence) {
    const char16_t* text = u"abcabc\u00E9";
    // The result points into the text itself and is not a copy. "bc" also occurs at 4, but the
    // match at 1 comes first.
    EXPECT_EQ(zstr_SubString(text, u"bc"), text + 1);
    // The c at 2 is followed by a, so the search must give up that partial match and go on to 5.
    EXPECT_EQ(zstr_SubString(text, u"c\u00E9"), text + 5);
    EXPECT_EQ(zstr_SubString(text, u""), text);
    EXPECT_EQ(zstr_SubString(text, u"abd"), nullptr);
    // The text ends while the pattern still matches, and the search must stop at the terminator.
    EXPECT_EQ(zstr_SubString(u"ab", u"abc"), nullptr);
}

TEST(Heap, CallocGivesZeroedBlocks) {
    for (size_t count : {size_t{1}, size_t{100}, size_t{100000}}) {
        auto* block = static_cast<unsigned char*>(zmsc_HeapCalloc(count, 8));
        ASSERT_NE(block, nullptr);
        size_t nonzero = 0;
        // Nonzero bytes are added up and checked once, since the largest block has 800000 of them.
        for (size_t i = 0; i < count * 8; ++i) nonzero += block[i] != 0;
        EXPECT_EQ(nonzero, 0u);
        block[count * 8 - 1] = 1;  // the whole block is usable
        zmsc_HeapFreeEx(&block);
        EXPECT_EQ(block, nullptr);
    }
    // An empty block is still a block of its own, to be freed like any other.
    for (const auto& [count, size] : {std::pair<size_t, size_t>{0, 8}, {8, 0}, {0, 0}}) {
        // A zero count, a zero size or both still give a non-null block, so callers can take null
        // to mean failure.
        void* block = zmsc_HeapCalloc(count, size);
        EXPECT_NE(block, nullptr) << count << " x " << size;
        zmsc_HeapFreeEx(&block);
    }
    veqtest::OwnedText empty(zstr_Duplicate(u""));
    ASSERT_NE(empty.text, nullptr);
    EXPECT_EQ(empty.text[0], u'\0');
}

}  // namespace
