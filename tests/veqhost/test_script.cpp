// The macro-script reader on its own: how lines become calls, and which line it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "script.h"
#include "text.h"

namespace {

using Words = std::vector<std::u16string>;

struct Parsed {
    std::vector<veqhost::ScriptCall> calls;
    std::vector<veqhost::ScriptProblem> problems;
};

bool same(const veqhost::ScriptCall& a, const veqhost::ScriptCall& b) {
    return a.line == b.line && a.column == b.column && a.name == b.name &&
           a.arguments == b.arguments;
}
bool same(const veqhost::ScriptProblem& a, const veqhost::ScriptProblem& b) {
    return a.line == b.line && a.column == b.column && a.message == b.message;
}

// The script parsed whole; on the way, every cutting of it into pieces of each of the sizes is
// checked to give the same calls and problems, so that no case depends on where a read ends.
Parsed parse(std::string_view script, std::initializer_list<size_t> sizes = {1, 2, 3, 7},
             const std::optional<veqhost::ScriptArguments>& arguments = std::nullopt) {
    Parsed whole;
    veqhost::parse_script(script, whole.calls, whole.problems, arguments);
    for (const size_t size : sizes) {
        Parsed pieces;
        veqhost::ScriptParser parser(
            {[&](veqhost::ScriptCall&& call) { pieces.calls.push_back(std::move(call)); },
             [&](veqhost::ScriptProblem&& problem) {
                 pieces.problems.push_back(std::move(problem));
             }},
            arguments);
        for (size_t at = 0; at < script.size(); at += size) parser.feed(script.substr(at, size));
        parser.finish();
        EXPECT_TRUE(std::ranges::equal(pieces.calls, whole.calls,
                                       [](const auto& a, const auto& b) { return same(a, b); }))
            << "in pieces of " << size;
        EXPECT_TRUE(std::ranges::equal(pieces.problems, whole.problems,
                                       [](const auto& a, const auto& b) { return same(a, b); }))
            << "in pieces of " << size;
    }
    return whole;
}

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
        const Parsed parsed = parse(script);
        ASSERT_TRUE(parsed.problems.empty()) << parsed.problems[0].message;
        std::vector<Seen> seen;
        for (const auto& call : parsed.calls) {
            Words words = {call.name};
            words.insert(words.end(), call.arguments.begin(), call.arguments.end());
            seen.push_back({call.line, words});
        }
        EXPECT_EQ(seen, expected);
    }
}

// Given the script's arguments, %1 to %9 in any word (the name's, a quoted one's) stand for them
// and %% for a percent sign; any other % stays, and without arguments every % does.
TEST(ScriptReader, PercentSignsStandForTheScriptsArguments) {
    const veqhost::ScriptArguments given = {u"plot12.img", u"two words", u"%1"};
    const struct {
        std::string line;
        std::optional<veqhost::ScriptArguments> arguments;
        Words words;
    } cases[] = {
        {"a %1 %2", given, {u"a", u"plot12.img", u"two words"}},
        {"a \"%2, 100%%\" x%1y", given, {u"a", u"two words, 100%", u"xplot12.imgy"}},
        {"a %3 %3%1", given, {u"a", u"%1", u"%1plot12.img"}},  // an argument is not read again
        {"%1 b", given, {u"plot12.img", u"b"}},
        {"a 50% %x %0 %", given, {u"a", u"50%", u"%x", u"%0", u"%"}},
        {"a %1 %% %9", std::nullopt, {u"a", u"%1", u"%%", u"%9"}},
        {"a \"\"\"%1\"\"\"", given, {u"a", u"\"plot12.img\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Parsed parsed = parse(c.line, {1, 3}, c.arguments);
        ASSERT_TRUE(parsed.problems.empty()) << parsed.problems[0].message;
        ASSERT_EQ(parsed.calls.size(), 1u);
        Words words = {parsed.calls[0].name};
        words.insert(words.end(), parsed.calls[0].arguments.begin(),
                     parsed.calls[0].arguments.end());
        EXPECT_EQ(words, c.words);
    }
    // A %N beyond those given is a problem of its line, at its column (in characters).
    const Parsed beyond =
        parse("a %1\n\xC3\xA9 \"x %2\"\nb\n", {1, 3}, veqhost::ScriptArguments{u"x"});
    ASSERT_EQ(beyond.problems.size(), 1u);
    EXPECT_EQ(beyond.problems[0].line, 2);
    EXPECT_EQ(beyond.problems[0].column, 6);
    EXPECT_EQ(beyond.problems[0].message, "%2 names no argument (1 given)");
    EXPECT_EQ(beyond.calls.size(), 2u);
}

// Every line that cannot be read is named, with the column (in characters) where it goes wrong;
// the other lines still give their calls.
TEST(ScriptReader, NamesEveryLineThatCannotBeReadWithItsColumn) {
    const struct {
        std::string script;
        int line;
        int column;
        std::string problem;  // a part of the message
    } cases[] = {
        {"# c\n\na \"open\nb \"x", 3, 3, "unterminated quote"},
        {"a \"x\"\"", 1, 3, "unterminated quote"},
        {"a\na \"x\"y", 2, 6, "closing quote must be followed"},
        {"a \"x\"\"\"y", 1, 8, "closing quote must be followed"},
        {"a\na\nab\"c\"", 3, 3, "may only begin"},
        {"\xC3\xA9\xC3\xA9 x\"", 1, 5, "may only begin"},  // characters, not bytes
        {"a\n\na \xFF", 3, 3, "save the script as UTF-8"},
        {"\xC3\xA9 \xC0\xAF", 1, 3, "not valid UTF-8"},
        {"a caf\xE9", 1, 6, "not valid UTF-8"},  // Windows-1252, as an ANSI editor saves it
        {"\xEF\xBB\xBF\xEF\xBB\xBF\xFE", 1, 2, "UTF-8"},
        {std::string("a b\0c", 5), 1, 4, "the line holds a NUL character"},
        {std::string("a\na b\0c", 7), 2, 4, "NUL character"},
        {std::string("a\0 \0b\0\n\0", 8), 1, 2, "looks like UTF-16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(veqtest::escaped(c.script));
        const Parsed parsed = parse(c.script);
        ASSERT_FALSE(parsed.problems.empty());
        EXPECT_EQ(parsed.problems[0].line, c.line);
        EXPECT_EQ(parsed.problems[0].column, c.column);
        EXPECT_NE(parsed.problems[0].message.find(c.problem), std::string::npos)
            << parsed.problems[0].message;
    }
    // All at once: three lines with problems, two good ones between them.
    const Parsed mixed = parse("a \"x\nb ok\nc \xFF\nd fine\ne q\"\n");
    ASSERT_EQ(mixed.problems.size(), 3u);
    EXPECT_EQ(mixed.problems[0].line, 1);
    EXPECT_EQ(mixed.problems[1].line, 3);
    EXPECT_EQ(mixed.problems[2].line, 5);
    ASSERT_EQ(mixed.calls.size(), 2u);
    EXPECT_EQ(mixed.calls[1].line, 4);
}

// A NUL on the first line hints at UTF-16 without a byte-order mark only where the bytes look
// so: most of the first units' high bytes zero, in either byte order.
TEST(ScriptReader, HintsAtUtf16OnlyWhereTheBytesLookSo) {
    using namespace std::string_literals;
    const struct {
        std::string script;
        bool hinted;
    } cases[] = {
        {"v\0e\0q\0 \0a\0\n\0"s, true},  // little-endian
        {"\0v\0e\0q\0 \0a\0\n"s, true},  // big-endian
        {"veqnospaces ab\0cd\n"s, false},
        {"\0"s, false},
        {"a\0"s, false},  // one unit is no sign
        {"ab\0\0cd"s, false},
        {"a\nb\0c\0d\0"s, false},  // the hint is for the first line only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(veqtest::escaped(c.script));
        const Parsed parsed = parse(c.script);
        ASSERT_FALSE(parsed.problems.empty());
        const std::string& message = parsed.problems[0].message;
        EXPECT_NE(message.find("NUL character"), std::string::npos) << message;
        EXPECT_EQ(message.find("looks like UTF-16") != std::string::npos, c.hinted) << message;
    }
}

// A script saved as "Unicode" (UTF-16 with a byte-order mark, either byte order) is read as
// such; one that ends inside a unit says so.
TEST(ScriptReader, ReadsUtf16WithAByteOrderMark) {
    const std::u16string text = u"a \"x y\"\r\n# c\n\u00e9 \U0001F600\n";
    std::string little = "\xFF\xFE";
    std::string big = "\xFE\xFF";
    for (const char16_t unit : text) {
        little += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
        big += {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
    }
    for (const std::string& script : {little, big}) {
        const Parsed parsed = parse(script);
        EXPECT_TRUE(parsed.problems.empty());
        ASSERT_EQ(parsed.calls.size(), 2u);
        EXPECT_EQ(parsed.calls[0].arguments, Words{u"x y"});
        EXPECT_EQ(parsed.calls[1].line, 3);
        EXPECT_EQ(parsed.calls[1].name, u"\u00e9");
        EXPECT_EQ(parsed.calls[1].arguments, Words{u"\U0001F600"});
    }
    const Parsed odd = parse(little + "\x61");
    ASSERT_EQ(odd.problems.size(), 1u);
    EXPECT_NE(odd.problems[0].message.find("inside a UTF-16 unit"), std::string::npos);
    // "a", a blank and the first half of a pair alone.
    const std::string lone(
        "\xFF\xFE"
        "a\0 \0\x00\xD8",
        8);
    ASSERT_EQ(parse(lone).problems.size(), 1u);
    EXPECT_EQ(parse(lone).problems[0].column, 3);
}

// A line may hold 1 MiB of bytes, its line end not counted; a longer one is a problem of its
// own at the column where it passes the limit, and the lines after it are read as ever.
TEST(ScriptReader, ALineLongerThanTheLimitIsAProblemOfItsOwn) {
    constexpr size_t kLongest = veqhost::ScriptParser::kLongestLine;
    const std::string call = "a ";
    const std::string longest = call + std::string(kLongest - call.size(), 'x');
    const std::string e_acute = "\xC3\xA9";  // two bytes, one character
    // Its last character begins inside the limit and ends past it.
    const std::string start = "ab ";
    const size_t characters = (kLongest - start.size()) / 2 + 1;
    std::string accented = start;
    for (size_t i = 0; i < characters; ++i) accented += e_acute;
    const struct {
        std::string script;
        int calls;
        int line;  // of the problem, 0 for none
        int column;
    } cases[] = {
        {longest, 1, 0, 0},
        {longest + "\r\nb\n", 2, 0, 0},
        {longest + "x", 0, 1, static_cast<int>(kLongest) + 1},
        {"# c\n" + longest + "xy\r\nb\n", 1, 2, static_cast<int>(kLongest) + 1},
        {longest + "\r\r\n", 0, 1, static_cast<int>(kLongest) + 1},
        {accented + "\n", 0, 1, static_cast<int>(start.size() + characters) + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(veqtest::escaped(c.script.substr(c.script.size() - 8)));
        const Parsed parsed = parse(c.script, {1, 4096, 65536});
        EXPECT_EQ(parsed.calls.size(), static_cast<size_t>(c.calls));
        if (c.line == 0) {
            EXPECT_TRUE(parsed.problems.empty()) << parsed.problems[0].message;
            continue;
        }
        ASSERT_EQ(parsed.problems.size(), 1u);
        EXPECT_EQ(parsed.problems[0].line, c.line);
        EXPECT_EQ(parsed.problems[0].column, c.column);
        EXPECT_EQ(parsed.problems[0].message, "the line is longer than 1 MiB");
        if (c.calls > 0) {
            EXPECT_EQ(parsed.calls.back().line, c.line + 1);
        }
    }
    // In UTF-16 the same bytes: half as many units.
    std::string utf16 = "\xFF\xFE";
    for (size_t i = 0; i <= kLongest / 2; ++i) utf16 += {'x', '\0'};
    const Parsed parsed = parse(utf16, {1, 4097});
    ASSERT_EQ(parsed.problems.size(), 1u);
    EXPECT_EQ(parsed.problems[0].column, static_cast<int>(kLongest / 2) + 1);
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
        EXPECT_EQ(veqhost::encode_utf8(text), bytes);
        std::u16string decoded;
        EXPECT_TRUE(veqhost::decode_utf8(bytes, decoded));
        EXPECT_EQ(decoded, text);
    }
    EXPECT_EQ(veqhost::encode_utf8(std::u16string(1, char16_t{0xDC00})), "\xEF\xBF\xBD");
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
        EXPECT_EQ(veqhost::script_form(argument), shown);
        const Parsed parsed = parse("f " + veqtest::utf8(shown));
        ASSERT_TRUE(parsed.problems.empty()) << parsed.problems[0].message;
        ASSERT_EQ(parsed.calls.size(), 1u);
        EXPECT_EQ(parsed.calls[0].arguments, Words{argument});
    }
}

}  // namespace
