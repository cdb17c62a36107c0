// The macro-script reader on its own: how lines become calls, and which line it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app.h"
#include "script.h"
#include "text.h"

namespace {

using Words = std::vector<std::u16string>;

// A call as line number, name and arguments together, so that whole scripts compare at once.
struct Seen {
    int line;
    Words words;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    out << "line " << seen.line << ":";
    for (const auto& word : seen.words) out << " [" << veqtest::utf8(word) << "]";
    return out;
}

TEST(ScriptReader, TurnsEachLineIntoOneCall) {
    const std::pair<std::string, std::vector<Seen>> cases[] = {
        {"", {}},
        {"a b\tc", {{1, {u"a", u"b", u"c"}}}},
        {"  a   \"x  y\"\t\t", {{1, {u"a", u"x  y"}}}},
        {"a \"\" \"\"", {{1, {u"a", u"", u""}}}},
        // Inside quotes every character stands for itself, but the quote, which is doubled.
        {"a \"C:\\temp\\new plot.img\" \"\\\\server\\share\\x.img\"",
         {{1, {u"a", u"C:\\temp\\new plot.img", u"\\\\server\\share\\x.img"}}}},
        {"a \"C:\\My Data\\\"", {{1, {u"a", u"C:\\My Data\\"}}}},
        {"a \"say \"\"hi\"\"\" \"\"\"\"", {{1, {u"a", u"say \"hi\"", u"\""}}}},
        {"a \"tab\tin\"\t\"#x\"", {{1, {u"a", u"tab\tin", u"#x"}}}},
        {"\"a b\" c", {{1, {u"a b", u"c"}}}},
        {"a back\\slash", {{1, {u"a", u"back\\slash"}}}},
        {"a #x", {{1, {u"a", u"#x"}}}},  // a comment only as a line's start
        {"a \xC3\xA9 \xF0\x9F\x98\x80", {{1, {u"a", u"\u00e9", u"\U0001F600"}}}},
        // Skipped lines still count.
        {"# one\n\n \t\n  # four\na\n", {{5, {u"a"}}}},
        {"\xEF\xBB\xBF"
         "a\r\nb c\r\n",
         {{1, {u"a"}}, {2, {u"b", u"c"}}}},
        // A carriage return elsewhere is text.
        {"a x\ry\n", {{1, {u"a", u"x\ry"}}}},
    };
    for (const auto& [script, expected] : cases) {
        SCOPED_TRACE(script);
        std::vector<host::ScriptCall> calls;
        int bad_line = 0;
        std::string problem;
        ASSERT_TRUE(host::parse_script(script, calls, bad_line, problem)) << problem;
        std::vector<Seen> seen;
        for (const auto& call : calls) {
            Words words = {call.name};
            words.insert(words.end(), call.arguments.begin(), call.arguments.end());
            seen.push_back({call.line, words});
        }
        EXPECT_EQ(seen, expected);
    }
}

TEST(ScriptReader, RefusesTheFirstLineThatCannotBeRead) {
    const struct {
        std::string script;
        int line;
        std::string problem;  // a part of the message
    } cases[] = {
        {"# c\n\na \"open\nb \"x", 3, "unterminated quote"},
        {"a \"x\"\"", 1, "unterminated quote"},
        {"a\na \"x\"y", 2, "closing quote must be followed"},
        {"a \"x\"\"\"y", 1, "closing quote must be followed"},
        {"a\na\nab\"c\"", 3, "may only begin"},
        {"a x\"", 1, "may only begin"},
        {"a\n\na \xFF", 3, "UTF-8"},
        {"a \xC0\xAF", 1, "UTF-8"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF\xFE", 1, "UTF-8"},
        {"a \"x", 1, "unterminated quote"},
        {std::string("a b\0c", 5), 1, "NUL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<host::ScriptCall> calls;
        int bad_line = 0;
        std::string problem;
        EXPECT_FALSE(host::parse_script(c.script, calls, bad_line, problem));
        EXPECT_EQ(bad_line, c.line);
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

// The host's UTF-8 at each boundary of the encoded length, both ways; a lone surrogate is
// written as U+FFFD.
TEST(HostText, EncodesAndDecodesEveryLengthOfCharacter) {
    const std::pair<std::u16string, std::string> cases[] = {
        {u"\u007F", "\x7F"},
        {u"\u0080", "\xC2\x80"},
        {u"\u07FF", "\xDF\xBF"},
        {u"\u0800", "\xE0\xA0\x80"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
        {u"\U00010000", "\xF0\x90\x80\x80"},
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(host::encode_utf8(text), bytes);
        std::u16string decoded;
        EXPECT_TRUE(host::decode_utf8(bytes, decoded));
        EXPECT_EQ(decoded, text);
    }
    EXPECT_EQ(host::encode_utf8(std::u16string(1, char16_t{0xDC00})), "\xEF\xBF\xBD");
}

// What veqhost shows of a call in a run is a script line that gives the same call back.
TEST(ScriptReader, ArgumentsShownInScriptFormReadBackUnchanged) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"plain", u"plain"},   {u"C:\\My Data\\", u"\"C:\\My Data\\\""},
        {u"", u"\"\""},         {u"say \"hi\"", u"\"say \"\"hi\"\"\""},
        {u"q\"", u"\"q\"\"\""}, {u"tab\tin", u"\"tab\tin\""},
        {u"#x", u"#x"},
    };
    for (const auto& [argument, shown] : cases) {
        SCOPED_TRACE(veqtest::utf8(argument));
        EXPECT_EQ(host::script_form(argument), shown);
        std::vector<host::ScriptCall> calls;
        int bad_line = 0;
        std::string problem;
        ASSERT_TRUE(host::parse_script("f " + veqtest::utf8(shown), calls, bad_line, problem))
            << problem;
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].arguments, Words{argument});
    }
}

}  // namespace
