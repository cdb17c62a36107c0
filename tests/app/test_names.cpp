// Names and values: the packed name (blanks out, at most 20 characters kept) padded, given the
// macro-script extension or left bare; the hundredfold value; each answered as one quoted string.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app.h"

using veqtest::call;
using Values = std::vector<std::u16string>;

namespace {

class Names : public veqtest::AppTest {
  protected:
};

struct Case {
    std::u16string argument;
    std::u16string quoted;  // the one entry of the result
};

void expect_results(const std::u16string& function, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(veqtest::utf8(function + u" " + c.argument));
        const auto outcome = call(function, {c.argument});
        EXPECT_FALSE(outcome.reported()) << outcome.reports[0];
        EXPECT_EQ(outcome.result, Values{c.quoted});
    }
}

std::u16string spaces(size_t count) {
    return std::u16string(count, u' ');
}

const std::u16string kTwentyFive = u"abcdefghijklmnopqrstuvwxy";
const std::u16string kFirstTwenty = u"abcdefghijklmnopqrst";
// The 20th kept character comes after blanks, which do not count.
const std::u16string kBlanksBeforeTwentieth = u"abcdefghij k l m n o   pqrst  uvw";

TEST_F(Names, FormatNamePadsThePackedNameToTwentyCharacters) {
    expect_results(u"veqformatname",
                   {
                       {u"  plot  twelve ", u"\"plottwelve" + spaces(10) + u"\""},
                       {u"", u"\"" + spaces(20) + u"\""},
                       {u"      ", u"\"" + spaces(20) + u"\""},
                       {kTwentyFive, u"\"" + kFirstTwenty + u"\""},
                       {kBlanksBeforeTwentieth, u"\"" + kFirstTwenty + u"\""},
                       {u"a\tb c", u"\"a\\tbc" + spaces(16) + u"\""},  // the tab is kept
                       {u"say \"hi\"", u"\"say\\\"hi\\\"" + spaces(13) + u"\""},
                   });
}

TEST_F(Names, ScriptNameAddsTheExtensionToThePackedName) {
    expect_results(u"veqnamezml", {
                                      {u"  plot  twelve ", u"\"plottwelve.zml\""},
                                      {u"", u"\".zml\""},
                                      {u"      ", u"\".zml\""},
                                      {kTwentyFive, u"\"" + kFirstTwenty + u".zml\""},
                                      {kBlanksBeforeTwentieth, u"\"" + kFirstTwenty + u".zml\""},
                                      {u"a\tb c", u"\"a\\tbc.zml\""},
                                      {u"plot.zml", u"\"plot.zml.zml\""},
                                  });
}

TEST_F(Names, NoSpacesGivesThePackedName) {
    expect_results(u"veqnospaces",
                   {
                       {u"  plot  twelve ", u"\"plottwelve\""},
                       {u"", u"\"\""},
                       {u"      ", u"\"\""},
                       {kTwentyFive, u"\"" + kFirstTwenty + u"\""},
                       {kBlanksBeforeTwentieth, u"\"" + kFirstTwenty + u"\""},
                       {u"a\tb c\n", u"\"a\\tbc\\n\""},  // only the blank is left out
                   });
}

// Truncation toward zero after a double-precision multiplication, kept exactly, because output
// file names made from these values must keep matching the files already made with them.
TEST_F(Names, TimesHundredTruncatesTheHundredfoldValue) {
    expect_results(u"sch_times_hundred",
                   {
                       {u"0.5", u"\"050\""},
                       {u"0.07", u"\"007\""},
                       {u"1", u"\"100\""},
                       {u"0.999", u"\"099\""},
                       {u"0.005", u"\"000\""},
                       {u"12.5", u"\"1250\""},
                       {u"0.29", u"\"028\""},  // 28.999999999999996
                       {u"0.57", u"\"056\""},
                       {u"1.15", u"\"114\""},
                       {u"-0.05", u"\"-05\""},  // the sign counts toward the three characters
                       {u"-0.001", u"\"000\""},
                       {u"-12.5", u"\"-1250\""},
                       {u"  0.25 of it", u"\"025\""},  // the leading number, white space skipped
                       {u"half", u"\"000\""},
                       {u"", u"\"000\""},
                   });
}

// Hundredfold values the signed 32-bit range cannot hold, infinities and not-a-number give
// -2147483648; the edges of the range are kept.
TEST_F(Names, TimesHundredOutsideTheIntegerRange) {
    expect_results(u"sch_times_hundred",
                   {
                       {u"21474836.47", u"\"2147483647\""},
                       {u"21474836.475", u"\"2147483647\""},
                       {u"21474836.48", u"\"-2147483648\""},  // exactly 2^31
                       {u"-21474836.475", u"\"-2147483647\""},
                       {u"-21474836.485", u"\"-2147483648\""},  // truncates to -2^31
                       {u"-21474836.49", u"\"-2147483648\""},   // -2^31 - 1
                       {u"1e300", u"\"-2147483648\""},
                       {u"-1e300", u"\"-2147483648\""},
                       {u"inf", u"\"-2147483648\""},
                       {u"-infinity", u"\"-2147483648\""},
                       {u"nan", u"\"-2147483648\""},
                   });
}

// The digits are the library's own, so they are held against "%03d" as zCommon's formatting
// writes it: zero padding with the sign counted, every width of number, both ends of the range.
// Each input's hundredfold lies half a unit beyond the value, so that truncation lands on it.
TEST_F(Names, TimesHundredWritesTheValueAsThreeDigitFormattingDoes) {
    struct Written {
        int32_t value;
        std::u16string input;
    };
    const Written cases[] = {
        {0, u"0"},
        {0, u"-0.004"},
        {1, u"0.015"},
        {-1, u"-0.015"},
        {5, u"0.055"},
        {-5, u"-0.055"},
        {9, u"0.095"},
        {-9, u"-0.095"},
        {10, u"0.105"},
        {-10, u"-0.105"},
        {99, u"0.995"},
        {-99, u"-0.995"},
        {100, u"1"},
        {-100, u"-1"},
        {999, u"9.995"},
        {-999, u"-9.995"},
        {1000, u"10"},
        {-1000, u"-10.005"},
        {1250, u"12.5"},
        {123456789, u"1234567.895"},
        {INT32_MAX, u"21474836.475"},
        {-INT32_MAX, u"-21474836.475"},
        {INT32_MIN, u"-21474836.485"},
        {INT32_MIN, u"-21474836.49"},
        {INT32_MIN, u"1e300"},
    };
    for (const Written& c : cases) {
        char16_t expected[32];
        ASSERT_GT(ztxt_Text_sprintf(expected, std::size(expected), u"%03d", c.value), 0);
        expect_results(u"sch_times_hundred", {{c.input, u"\"" + std::u16string(expected) + u"\""}});
    }
}

const char16_t* const kFunctions[] = {u"veqformatname", u"veqnamezml", u"veqnospaces",
                                      u"sch_times_hundred"};

// A failure after the count check is reported, never passed off as an answer; the list made so
// far is still returned.
TEST_F(Names, ListFailuresAreReported) {
    struct Fault {
        const char* failing;
        std::optional<Values> result;
        const char16_t* cause;
    };
    const Fault faults[] = {
        {"zstr_StringListAppend@1", std::nullopt, u"zstr_StringListAppend"},  // no list at all
        {"zstr_QuoteString", Values{}, u"zstr_QuoteString"},
        {"zstr_StringListAppend@2", Values{}, u"zstr_StringListAppend"},
    };
    for (const char16_t* function : kFunctions) {
        for (const Fault& fault : faults) {
            SCOPED_TRACE(veqtest::utf8(function) + " with " + fault.failing);
            ASSERT_EQ(ztst_SetFailures(fault.failing), 0);
            const auto outcome = call(function, {u"0.5"});
            EXPECT_EQ(outcome.result, fault.result);
            ASSERT_EQ(outcome.reports.size(), 2u);
            EXPECT_EQ(outcome.reports[0].function, function);
            EXPECT_EQ(outcome.reports[0].severity, 1);
            EXPECT_EQ(outcome.reports[0].message, u"Error creating string list");
            EXPECT_EQ(outcome.reports[1].function, fault.cause);
        }
    }
}

}  // namespace
