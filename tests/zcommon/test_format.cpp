// Formatted text: ztxt_Text_sprintf's conversions and limits, and the same formatting reaching a
// file through zfio_FileWriteFormatted and a report's message through zerr_CreateErrorReport.
#include <limits>

#include "zcommon_support.h"

namespace {

using veqtest::utf8;

// The formatted text, after checking that the returned length matches what was stored.
template <typename... Args>
std::string formatted(const char16_t* format, Args... args) {
    // Holds up to 511 units and the terminator. A row in the tables below that expects longer text
    // would fail here, so tests of long text call ztxt_Text_sprintf with a buffer of their own.
    char16_t buffer[512];
    int length = ztxt_Text_sprintf(buffer, std::size(buffer), format, args...);
    // The length counts UTF-16 units, not characters. A failed call returns -1, which no text
    // length equals, so it shows up here with its format. EXPECT is used because ASSERT cannot
    // return from a function that yields a value.
    EXPECT_EQ(length, static_cast<int>(ztxt_Text_strlen(buffer))) << utf8(format);
    return utf8(buffer);
}

// One row of a table, both texts in UTF-8. The calls to formatted() run while the table is being
// built, so their own length failures are reported before check() compares anything.
struct Case {
    std::string expected;
    std::string got;
};

// Goes on after a mismatch, so one run shows each wrong row. The index counts from 0: "case 3" is
// the fourth row of the table.
void check(const std::vector<Case>& cases) {
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}

// A null that has the type of a text pointer, so that %s gets the same kind of argument as it does
// for real text.
const char16_t* const kNullText = nullptr;

// Width pads and precision cuts: "%.2s" of "abcdef" gives "ab". A negative width from the
// arguments means left-justified, so -5 gives "abc  ". Percent signs inside an argument are plain
// text, and an unknown conversion such as "%q" is written as it stands.
TEST(Sprintf, Strings) {
    check({
        {"abc", formatted(u"%s", u"abc")},
        {"(null)", formatted(u"%s", kNullText)},
        {"[   ab|ab   |ab]", formatted(u"[%5s|%-5s|%.2s]", u"ab", u"ab", u"abcdef")},
        {"[  abc]", formatted(u"[%*s]", 5, u"abc")},
        {"[abc  ]", formatted(u"[%*s]", -5, u"abc")},
        {"[ab]", formatted(u"[%.*s]", 2, u"abcdef")},
        {"50% off %d %s", formatted(u"%s", u"50% off %d %s")},
        {"\u00E9\u20AC\U0001D11E \u00E9", formatted(u"%s \u00E9", u"\u00E9\u20AC\U0001D11E")},
        {"x|  x|\u00E9", formatted(u"%c|%3c|%c", u'x', u'x', u'\u00E9')},
        {"100%", formatted(u"100%%")},
        {"a%qb", formatted(u"a%qb")},
        {"", formatted(u"")},
    });
}

// A precision sets the least number of digits and switches off zero padding, so "%05.3d" of 7
// gives "  007". With precision 0 the value 0 prints no digits at all. Short types wrap: 70000 -
// 65536 = 4464 for %hd, and 510 keeps the byte 254, which is -2 for %hhi.
TEST(Sprintf, Integers) {
    check({
        {"0 -5 42", formatted(u"%d %d %i", 0, -5, 42)},
        {"-2147483648 2147483647", formatted(u"%d %d", INT32_MIN, INT32_MAX)},
        {"-05", formatted(u"%03d", -5)},
        {"+5 -5  5", formatted(u"%+d %+d % d", 5, -5, 5)},
        {"[7   ][   7][007][  007][  007]",
         formatted(u"[%-4d][%4d][%.3d][%5.3d][%05.3d]", 7, 7, 7, 7, 7)},
        {"[][5]", formatted(u"[%.0d][%.0d]", 0, 5)},
        {"[   42][42   ]", formatted(u"[%*d][%-*d]", 5, 42, 5, 42)},
        {"4294967295", formatted(u"%u", 4294967295u)},
        {"ff FF 0xff 0XFF 0000beef",
         formatted(u"%x %X %#x %#X %08x", 255u, 255u, 255u, 255u, 0xbeefu)},
        {"-9223372036854775808", formatted(u"%lld", std::numeric_limits<long long>::min())},
        {"18446744073709551615",
         formatted(u"%llu", std::numeric_limits<unsigned long long>::max())},
        {"ffffffffffffffff", formatted(u"%llx", std::numeric_limits<unsigned long long>::max())},
        {"-7 7", formatted(u"%ld %lu", -7L, 7UL)},
        {"123456789", formatted(u"%zu", static_cast<size_t>(123456789))},
        {"4464 -1 ffff", formatted(u"%hd %hd %hx", 70000, 65535, 65535)},
        {"-1 ff 7 -2", formatted(u"%hhd %hhx %hhu %hhi", 255, 255, 263, 510)},
    });
}

// Rounding works on the stored binary value: 2.675 is held slightly below that, hence 2.67, while
// 0.5, 1.5 and 2.25 are exact ties and go to the even digit. "%g" turns scientific below exponent
// -4 or from the precision up, 6 by default: 0.0001 stays plain, 0.00001 becomes 1e-05.
TEST(Sprintf, FloatingPoint) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    check({
        {"1.500000 -0.000000  1.000000", formatted(u"%f %f % f", 1.5, -0.0, 1.0)},
        {"3.14 3 2.67", formatted(u"%.2f %.0f %.2f", 3.14159, 3.14159, 2.675)},
        {"0 2 +2.2", formatted(u"%.0f %.0f %+.1f", 0.5, 1.5, 2.25)},
        {"[-0003.50][-3.50   ]", formatted(u"[%08.2f][%-8.2f]", -3.5, -3.5)},
        {"3.142", formatted(u"%.*f", 3, 3.14159)},
        {"100000000000000000000.000000", formatted(u"%f", 1e20)},
        {"inf -inf nan",
         formatted(u"%f %f %f", inf, -inf, std::numeric_limits<double>::quiet_NaN())},
        {"1.234568e+04 1.234568E+04", formatted(u"%e %E", 12345.678, 12345.678)},
        {"5e+00 0.000000e+00 1.000000e-300", formatted(u"%.0e %e %e", 5.0, 0.0, 1e-300)},
        {"0.0001 1e-05 123456 1.23457e+06",
         formatted(u"%g %g %g %g", 0.0001, 0.00001, 123456.0, 1234567.0)},
        {"100 0 3.14 1.00000 1E-10",
         formatted(u"%g %g %.3g %#g %G", 100.0, 0.0, 3.14159, 1.0, 1e-10)},
        {"[      2.5]", formatted(u"[%9g]", 2.5)},
    });
}

// "-" overrides "0", and a sign counts towards the width, so "%+05d" of 7 is "+0007". "%g" has to
// choose its style after rounding: 999999.5 rounds to 1000000, whose exponent 6 reaches the
// default precision, hence 1e+06. In the same way 9.9999999e-5 rounds up to exponent -4 and is
// written as 0.0001.
TEST(Sprintf, FlagEdgesAndRoundingAsInC) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    check({
        {"[7    ][+0007][ 0007]", formatted(u"[%-05d][%+05d][% 05d]", 7, 7, 7)},
        {"[0][][       -123456789012]", formatted(u"[%#x][%.0x][%20lld]", 0u, 0u, -123456789012LL)},
        {"[][5][ff]", formatted(u"[%.0s][%hu][%zx]", u"abc", 65541, static_cast<size_t>(255))},
        // Exact ties round to even; values just below a tie round down.
        {"[0.12][2][4][0.2][1.12e+00]",
         formatted(u"[%.2f][%.0f][%.0f][%.1f][%.2e]", 0.125, 2.5, 3.5, 0.25, 1.125)},
        {"[1.000][0.1][0.000999]", formatted(u"[%.3f][%.1f][%.3g]", 1.0005, 0.05, 0.0009995)},
        {"[0.10000000000000001][0.3333333333]", formatted(u"[%.17g][%.10g]", 0.1, 1.0 / 3)},
        // A carry into a new leading digit.
        {"[1e+06][1.00e+06][0.0001]",
         formatted(u"[%g][%.2e][%g]", 999999.5, 9.9999999e5, 9.9999999e-5)},
        {"[0.0001234][1e+100][0.5][1.23457e+08][1e-300]",
         formatted(u"[%g][%g][%.0g][%g][%g]", 0.0001234, 1e100, 0.5, 123456789.0, 1e-300)},
        {"[    3.14][1.00][3.][3.e+00][+3.142  ]",
         formatted(u"[%*.*f][%#.3g][%#.0f][%#.0e][%-+8.3f]", 8, 2, 3.14159, 1.0, 3.0, 3.0,
                   3.14159)},
        // "%#g" keeps its zeros also where the precision is larger than any buffer of its size.
        {"[1.234568e-300][0.1000000000000000055511151231257827021182]",
         formatted(u"[%#.7g][%#.40g]", 1.2345678e-300, 0.1)},
        // No zero padding for infinity and not-a-number; capital conversions write capitals.
        {"[INF][-inf][  nan][  inf][INF]",
         formatted(u"[%E][%e][%5.1f][%05f][%G]", inf, -inf, nan, inf, inf)},
    });
}

// The byte cases wrap by 256: 300 gives 44, -129 gives 127 and 257 gives 1. "#" adds a leading 0
// to octal 8 but nothing to a zero, which stays a single "0" in octal and in hexadecimal. A
// precision of 0 counts as 1 for "%g", so "%#.0g" of 3.0 is "3.".
TEST(Sprintf, LengthModifiersOctalAndCapitals) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    check({
        // hh keeps the low byte, as C converts to char.
        {"44 127 1", formatted(u"%hhd %hhd %hhu", 300, -129, 257u)},
        {"-9223372036854775808 18446744073709551615",
         formatted(u"%jd %ju", std::numeric_limits<intmax_t>::min(),
                   std::numeric_limits<uintmax_t>::max())},
        {"-5 5 ff 7",
         formatted(u"%td %tu %tx %zd", ptrdiff_t{-5}, ptrdiff_t{5}, ptrdiff_t{255}, size_t{7})},
        {"10 010 0 0", formatted(u"%o %#o %#o %#X", 8u, 8u, 0u, 0u)},
        {"1A2B3C 9f", formatted(u"%X %x", 0x1A2B3Cu, 0x9Fu)},
        {"NAN NAN nan", formatted(u"%F %G %g", nan, nan, nan)},
        // "%#g" is scientific for an exponent below -4 or of at least the precision, as in C.
        {"[3.][1.00000e-05][1.23457e+06]", formatted(u"[%#.0g][%#g][%#g]", 3.0, 1e-5, 1234567.0)},
        // A supplementary character is two units.
        {"\U0001D11E", formatted(u"%c", 0x1D11E)},
    });
}

TEST(Sprintf, UnfinishedDirectivesAndOutOfRangeNumbers) {
    check({
        // A directive cut short by the end of the format is written as it stands.
        {"abc%", formatted(u"abc%")},
        {"[%5", formatted(u"[%5")},
        {"%-", formatted(u"%-")},
        // A negative precision from the arguments counts as none, as in C.
        {"[5][abc][abc]", formatted(u"[%.*d][%.*s][%.10s]", -1, 5, -1, u"abc", u"abc")},
    });
    // A width of more digits than any text needs is cut to 100000, so memory stays bounded.
    std::vector<char16_t> buffer(200000);
    // The buffer is larger than the cut width but smaller than the width asked for, so without the
    // cut this call would return -1.
    EXPECT_EQ(ztxt_Text_sprintf(buffer.data(), buffer.size(), u"%1000000d", 7), 100000);
    // The number is right-justified: its one digit is the last of the 100000 units, after 99999 of
    // padding.
    EXPECT_EQ(buffer[99999], u'7');
}

// The size counts units including the terminator, so a size of 5 holds four units of text. Text
// that is cut short is still terminated, as long as the size is at least 1.
TEST(Sprintf, TooSmallABufferReturnsMinusOneAndKeepsWhatFitted) {
    char16_t buffer[8];
    EXPECT_EQ(ztxt_Text_sprintf(buffer, 5, u"%s", u"abcdefgh"), -1);
    EXPECT_EQ(utf8(buffer), "abcd");
    EXPECT_EQ(ztxt_Text_sprintf(buffer, 5, u"abcd"), 4);  // exactly fits with its terminator
    EXPECT_EQ(utf8(buffer), "abcd");
    // The whole text "a12d" needs five units with its terminator. The cut falls after the
    // converted number, in the literal tail of the format.
    EXPECT_EQ(ztxt_Text_sprintf(buffer, 4, u"a%dd", 12), -1);
    EXPECT_EQ(utf8(buffer), "a12");
    EXPECT_EQ(ztxt_Text_sprintf(buffer, 1, u"x"), -1);
    EXPECT_EQ(utf8(buffer), "");
    // A marker that the next call must leave alone; the call before it put a terminator here.
    buffer[0] = u'Q';
    EXPECT_EQ(ztxt_Text_sprintf(buffer, 0, u"x"), -1);
    EXPECT_EQ(buffer[0], u'Q');  // no room at all: nothing written
    EXPECT_EQ(ztxt_Text_sprintf(buffer, 8, u"%s", u"\U0001D11E"), 2);  // length counts units
}

// Guards against a fixed inner limit on the length of an argument or of the whole text: 5000 units
// and the two brackets make 5002.
TEST(Sprintf, LongTextFitsAnyLargeEnoughBuffer) {
    std::u16string long_text(5000, u'\u00E9');
    std::vector<char16_t> buffer(6000);
    EXPECT_EQ(ztxt_Text_sprintf(buffer.data(), buffer.size(), u"<%s>", long_text.c_str()), 5002);
    EXPECT_EQ(std::u16string(buffer.data()), u"<" + long_text + u">");
}

// Supplies the test folder for the output file. The report test below touches no file and needs no
// fixture.
class FormattedOutput : public veqtest::ZCommonTest {};

TEST_F(FormattedOutput, FileWriteFormattedWritesTheFormattedTextAsUtf8) {
    veqtest::fs::path path = folder / "out.txt";
    veqtest::Slot slot;
    zfio_File* file = zfio_Open(veqtest::path16(path).c_str(), u"ab", &slot);
    ASSERT_NE(file, nullptr) << veqtest::describe(slot.take());
    // The slot stands between the format and its arguments. The minus sign counts towards the
    // width of 3, so the text is "n=-05|", six units and also six bytes.
    EXPECT_EQ(zfio_FileWriteFormatted(file, u"n=%03d|", &slot, -5), 6);
    EXPECT_GT(zfio_FileWriteFormatted(file, u"%s %c %.2f %s 100%%\n", &slot, u"\u00E9\U0001D11E",
                                      u'\u20AC', 1.5, kNullText),
              0);
    // Far longer than a small stack buffer, with a two-byte character at the very end, so that a
    // lost or split tail shows up in the bytes.
    std::u16string long_text(100000, u'x');
    long_text += u"\u00E9";
    EXPECT_GT(zfio_FileWriteFormatted(file, u"%s", &slot, long_text.c_str()), 0);
    // Closing comes before reading back, so that the comparison sees all that was written. The
    // slot has been shared by the calls so far and must still be empty after them.
    EXPECT_EQ(zfio_Close(file, &slot), 0);
    EXPECT_TRUE(slot.empty()) << veqtest::describe(slot.take());
    EXPECT_EQ(veqtest::read_bytes(path),
              "n=-05|\xC3\xA9\xF0\x9D\x84\x9E \xE2\x82\xAC 1.50 (null) 100%\n" +
                  std::string(100000, 'x') + "\xC3\xA9");
}

TEST(ReportMessages, AreFormattedFromTheArguments) {
    std::u16string long_text(3000, u'y');
    zerr_ErrorReport* report =
        zerr_CreateErrorReport(u"caller", 12, 2, nullptr, u"Cannot %s %s: %d%% (%s) %s", u"open",
                               u"\u00E9\U0001D11E 50%s", 7, kNullText, long_text.c_str(), nullptr);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(utf8(zerr_ReportMessage(report)),
              "Cannot open \u00E9\U0001D11E 50%s: 7% ((null)) " + std::string(3000, 'y'));
    standin_ReleaseErrorReport(report);
}

}  // namespace
