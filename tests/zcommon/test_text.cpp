// The ztxt_ text functions: these tables run unchanged on every build, so equal answers on every
// platform and C runtime are shown by the same exact expectations passing everywhere.
#include <cmath>
#include <limits>

#include "zcommon_support.h"

namespace {

using veqtest::utf8;

// consumed counts from the start of the text, so skipped white space and the sign are in it: "
// -3.25e2xyz" gives 2 blanks plus the 7 units of "-3.25e2", 9 in all. A consumed of 0 marks a text
// without a number.
struct StrtodCase {
    std::u16string text;
    double value;
    size_t consumed;  // units of text that make up the number
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StrtodCase; a failing case is then named by its text.
void PrintTo(const StrtodCase& c, std::ostream* out) {
    *out << '"' << utf8(c.text) << '"';
}

class Strtod : public ::testing::TestWithParam<StrtodCase> {};

// Runs once for each row of the table below. The end pointer is checked as a distance from the
// start of the text, so a row needs only a count.
TEST_P(Strtod, ReadsTheNumberAndEndsPastIt) {
    const StrtodCase& c = GetParam();
    char16_t* end = nullptr;
    double value = ztxt_Text_strtod(c.text.c_str(), &end);
    // A null end stops the case here, before the subtraction below uses it.
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(static_cast<size_t>(end - c.text.c_str()), c.consumed);
    // A NaN is unequal even to itself, so it needs its own check; its sign is not compared.
    if (std::isnan(c.value)) {
        EXPECT_TRUE(std::isnan(value)) << value;
    } else {
        // No tolerance: the result must be the very double the row names. 9007199254740993 lies
        // halfway between two doubles and has to come out as 9007199254740992.
        EXPECT_EQ(value, c.value);
        // -0.0 == 0.0 is true, so only the sign bit tells "-0" from "0", or a negative underflow
        // from a positive one.
        EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << value;
    }
    // The end argument is optional and changes nothing.
    double again = ztxt_Text_strtod(c.text.c_str(), nullptr);
    EXPECT_TRUE(again == value || (std::isnan(again) && std::isnan(value)));
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// An incomplete tail is given back, not treated as an error: "1e+" ends after the 1, "0x" after
// the 0, and "nan(" after the nan. The long hexadecimal rows probe rounding at the 13 hexadecimal
// digits a double's fraction holds: a following 8 is exactly half a step. After an even digit the
// tie goes down, to 1.0; after the odd digit 1 it goes up, to 1.0000000000000004; and 81 is just
// over half, so it goes up too.
INSTANTIATE_TEST_SUITE_P(
    Table, Strtod,
    ::testing::Values(
        // Decimal forms and exponents.
        StrtodCase{u"0", 0.0, 1}, StrtodCase{u"12.5", 12.5, 4},
        StrtodCase{u"  -3.25e2xyz", -325.0, 9}, StrtodCase{u"+1.5", 1.5, 4},
        StrtodCase{u".5", 0.5, 2}, StrtodCase{u"5.", 5.0, 2}, StrtodCase{u"1E3", 1000.0, 3},
        StrtodCase{u"1e-3", 0.001, 4}, StrtodCase{u"1e", 1.0, 1}, StrtodCase{u"1e+", 1.0, 1},
        StrtodCase{u"2e+x", 2.0, 1}, StrtodCase{u"-0", -0.0, 2}, StrtodCase{u"007", 7.0, 3},
        StrtodCase{u"1 2", 1.0, 1}, StrtodCase{u"0.1", 0.1, 3}, StrtodCase{u"3.14159", 3.14159, 7},
        StrtodCase{u"1e23", 1e23, 4}, StrtodCase{u"9007199254740993", 9007199254740992.0, 16},
        StrtodCase{u"0.30000000000000004", 0.30000000000000004, 19},
        StrtodCase{u"123456789012345678901234567890", 123456789012345678901234567890.0, 30},
        StrtodCase{u"1.7976931348623157e308", std::numeric_limits<double>::max(), 22},
        StrtodCase{u"2.2250738585072014e-308", std::numeric_limits<double>::min(), 23},
        // Hexadecimal forms.
        StrtodCase{u"0x1.8p3", 12.0, 7}, StrtodCase{u"0X10", 16.0, 4}, StrtodCase{u"0x.8", 0.5, 4},
        StrtodCase{u"0x1p-2", 0.25, 6}, StrtodCase{u"-0x1P+4", -16.0, 7},
        StrtodCase{u"0xA.8", 10.5, 5}, StrtodCase{u"0x1p-1074", 4.9406564584124654e-324, 9},
        StrtodCase{u"0x1P1023", 8.98846567431158e307, 8},
        StrtodCase{u"0x1.00000000000008p0", 1.0, 20},  // a tie: rounds to even
        StrtodCase{u"0x1.000000000000081p0", 1.0000000000000002, 21},
        StrtodCase{u"0x1.000000000000180p0", 1.0000000000000004, 21},
        StrtodCase{u"1e-320", 1e-320, 6}, StrtodCase{u"0x", 0.0, 1}, StrtodCase{u"0x1p", 1.0, 3},
        StrtodCase{u"0x.", 0.0, 1}, StrtodCase{u"0xfF", 255.0, 4}, StrtodCase{u"1.2.3", 1.2, 3},
        // Infinity and not-a-number, in any case.
        StrtodCase{u"inf", kInf, 3}, StrtodCase{u"INFINITY", kInf, 8},
        StrtodCase{u"-Inf", -kInf, 4}, StrtodCase{u"infinit", kInf, 3},
        StrtodCase{u"infinityx", kInf, 8}, StrtodCase{u"nan", kNan, 3}, StrtodCase{u"NaN", kNan, 3},
        StrtodCase{u"nan(123)", kNan, 8}, StrtodCase{u"nan(", kNan, 3},
        StrtodCase{u"nan(aZ_9g)", kNan, 10}, StrtodCase{u"nan(a-b)", kNan, 3},
        StrtodCase{u"nan(~)", kNan, 3},
        // Leading white space: the six ASCII characters only.
        StrtodCase{u"\t\n\v\f\r 7", 7.0, 7}, StrtodCase{u"\u00A07", 0.0, 0},
        StrtodCase{u"\u30007", 0.0, 0},
        // No number at all: 0, the end at the text itself.
        StrtodCase{u"", 0.0, 0}, StrtodCase{u"abc", 0.0, 0}, StrtodCase{u".", 0.0, 0},
        StrtodCase{u"+", 0.0, 0}, StrtodCase{u"-", 0.0, 0}, StrtodCase{u"+-1", 0.0, 0},
        StrtodCase{u"  x", 0.0, 0}, StrtodCase{u"e5", 0.0, 0}, StrtodCase{u"in", 0.0, 0},
        // Overflow and underflow.
        StrtodCase{u"1e400", kInf, 5}, StrtodCase{u"-1e400", -kInf, 6},
        StrtodCase{u"1e-400", 0.0, 6}, StrtodCase{u"1e99999999999", kInf, 13},
        StrtodCase{u"1e-99999999999", 0.0, 14}, StrtodCase{u"0x1p99999", kInf, 9},
        StrtodCase{u"-0x1p-99999", -0.0, 11},
        StrtodCase{u"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min(), 23}));

// There is no count of units here, since atoi returns the value alone: a text without a number and
// a text of "0" both give 0.
struct AtoiCase {
    std::u16string text;
    int32_t value;
};

void PrintTo(const AtoiCase& c, std::ostream* out) {
    *out << '"' << utf8(c.text) << '"';
}

class Atoi : public ::testing::TestWithParam<AtoiCase> {};

// Clamped means that a number outside int32_t becomes the nearer limit instead of wrapping round.
TEST_P(Atoi, ReadsTheLeadingIntegerClamped) {
    EXPECT_EQ(ztxt_Text_atoi(GetParam().text.c_str()), GetParam().value);
}

// The rows step over both limits by one, then go far beyond them: the row of thirty nines would
// overflow a 64-bit accumulator too, so clamping only after the whole number is read would not be
// enough. "0x10" gives 0 because reading stops at the x, and "- 5" gives 0 because the digits must
// follow the sign directly.
INSTANTIATE_TEST_SUITE_P(
    Table, Atoi,
    ::testing::Values(AtoiCase{u"0", 0}, AtoiCase{u"42", 42}, AtoiCase{u"  -12abc", -12},
                      AtoiCase{u"+7", 7}, AtoiCase{u"00012", 12}, AtoiCase{u"12.9", 12},
                      AtoiCase{u"0x10", 0}, AtoiCase{u"\t\n\v\f\r 5", 5},
                      AtoiCase{u"2147483647", INT32_MAX}, AtoiCase{u"2147483648", INT32_MAX},
                      AtoiCase{u"99999999999", INT32_MAX},
                      AtoiCase{u"999999999999999999999999999999", INT32_MAX},
                      AtoiCase{u"-2147483648", INT32_MIN}, AtoiCase{u"-2147483649", INT32_MIN},
                      AtoiCase{u"-99999999999", INT32_MIN}, AtoiCase{u"\u00A05", 0},
                      AtoiCase{u"\u30005", 0}, AtoiCase{u"", 0}, AtoiCase{u"abc", 0},
                      AtoiCase{u"- 5", 0}, AtoiCase{u"+-5", 0}, AtoiCase{u"-", 0}));

TEST(Isspace, TrueForTheSixAsciiWhiteSpaceCharactersOnly) {
    // Covers -1, the usual end-of-file value, and then every code point up to the last one in
    // Unicode, so spaces such as U+00A0 and U+3000 are shown to be refused.
    for (int c = -1; c <= 0x10FFFF; ++c) {
        bool expected = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        // Any nonzero answer counts as true. The ASSERT ends the test at the first wrong
        // character, which spares a report for each of over a million values.
        ASSERT_EQ(ztxt_Text_isspace(c) != 0, expected) << "character " << c;
    }
}

TEST(WideText, LengthCopyAndAppend) {
    EXPECT_EQ(ztxt_Text_strlen(u""), 0u);
    EXPECT_EQ(ztxt_Text_strlen(u"a\u00E9\U0001D11E"), 4u);  // units, not characters

    // Neither the copy nor the append is told the size of the buffer, so the test must provide the
    // room: the longest content is 6 units and a terminator.
    char16_t buffer[16] = {};
    EXPECT_EQ(ztxt_Text_strcpy(buffer, u"ab\u20AC"), buffer);
    EXPECT_EQ(utf8(buffer), "ab\u20AC");
    EXPECT_EQ(ztxt_Text_strcat_unchecked(buffer, u"\U0001D11Ez"), buffer);
    EXPECT_EQ(utf8(buffer), "ab\u20AC\U0001D11Ez");
    EXPECT_EQ(ztxt_Text_strcat_unchecked(buffer, u""), buffer);
    // a, b and the euro sign take one unit each, U+1D11E takes a surrogate pair, and z takes one:
    // 3 + 2 + 1 = 6. Appending the empty text added nothing.
    EXPECT_EQ(ztxt_Text_strlen(buffer), 6u);
}

TEST(WideText, ComparisonsOrderByUnitValue) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int sign;
    };
    // Units are compared as unsigned 16-bit values, without locale or case folding: B (0x42) comes
    // before a (0x61). The last row needs the whole unit, as the low byte of U+20AC, 0xAC, is less
    // than 0xFF.
    const Case cases[] = {
        {u"", u"", 0},       {u"abc", u"abc", 0},      {u"abc", u"abd", -1},  {u"abd", u"abc", 1},
        {u"ab", u"abc", -1}, {u"abc", u"ab", 1},       {u"z", u"\u00E9", -1}, {u"\u00E9", u"z", 1},
        {u"B", u"a", -1},    {u"\u20AC", u"\u00FF", 1}};
    for (const Case& c : cases) {
        int got = ztxt_Text_strcmp(c.a, c.b);
        // Reduces the result to -1, 0 or 1, because only its sign is relied on, not its size.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << utf8(c.a) << " vs " << utf8(c.b);
    }
    // The limit of 3 ends the comparison just before the units that differ, a limit of 4 reaches
    // them, and a limit of 0 compares nothing and so reports equality.
    EXPECT_EQ(ztxt_Text_strncmp(u"abcX", u"abcY", 3), 0);
    EXPECT_LT(ztxt_Text_strncmp(u"abcX", u"abcY", 4), 0);
    EXPECT_EQ(ztxt_Text_strncmp(u"a", u"b", 0), 0);
    EXPECT_GT(ztxt_Text_strncmp(u"\u00E9", u"e", 5), 0);
}

TEST(WideText, SearchesFindFirstAndLast) {
    // Units by index: a 0, é 1, b 2, é 3, c 4, terminator 5. The repeated é makes the first and
    // the last match differ.
    const char16_t* text = u"a\u00E9b\u00E9c";
    EXPECT_EQ(ztxt_Text_strchr(text, u'\u00E9'), text + 1);
    EXPECT_EQ(ztxt_Text_strrchr(text, u'\u00E9'), text + 3);
    EXPECT_EQ(ztxt_Text_strchr(text, u'x'), nullptr);
    EXPECT_EQ(ztxt_Text_strrchr(text, u'x'), nullptr);
    EXPECT_EQ(ztxt_Text_strchr(text, u'\0'), text + 5);  // the terminator is part of the text
    EXPECT_EQ(ztxt_Text_strstr(text, u"b\u00E9"), text + 2);
    EXPECT_EQ(ztxt_Text_strstr(text, u"\u00E9c"), text + 3);
    EXPECT_EQ(ztxt_Text_strstr(text, u""), text);
    // The c matches at the last unit, but the x would have to match the terminator, so the search
    // must end there with null.
    EXPECT_EQ(ztxt_Text_strstr(text, u"cx"), nullptr);
    const char16_t* overlapping = u"aab";
    // At index 0 the first a matches and the second unit does not; the search has to resume at
    // index 1, not after the units already compared.
    EXPECT_EQ(ztxt_Text_strstr(overlapping, u"ab"), overlapping + 1);
}

}  // namespace
