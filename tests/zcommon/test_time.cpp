// Time: the clock, local broken-down time and strftime in the C locale.
#include <chrono>
#include <limits>

#include "zcommon_support.h"

namespace {

using veqtest::utf8;

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end of its year.
    year -= month <= 2;
    // Division truncates toward zero, so 399 is taken off a negative year first to round down:
    // year -1 falls in era -1, which keeps year_of_era between 0 and 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0 for March,
    // 31 for April, 61 for May. The result counts from 0.
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and day_of_era is 135080:
    // 584388 + 135080 - 719468 = 0.
    return era * 146097 + day_of_era - 719468;
}

TEST(Time, IsCloseToTheRealTime) {
    // A value that no working clock returns, so a call that leaves the argument unwritten fails
    // the comparison with now.
    int64_t stored = -2;
    int64_t now = ztim_Time(&stored);
    int64_t real = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    EXPECT_EQ(stored, now);
    // The two clocks are read one after the other, so a few seconds may pass between them.
    EXPECT_LE(std::abs(now - real), 5);
    EXPECT_LE(std::abs(ztim_Time(nullptr) - real), 5);
}

TEST(Time, LocaltimeFieldsAreConsistent) {
    const int64_t times[] = {ztim_Time(nullptr), int64_t{2} * 86400, 951782400 /* 2000-02-29 UTC */,
                             (int64_t{1} << 31) + 1000 /* past 2038 */, 4102444800 /* 2100 */};
    for (int64_t t : times) {
        // Adds the time being tested to the message of any check that fails in this pass.
        SCOPED_TRACE(t);
        ztim_Fields fields{};
        ASSERT_EQ(ztim_Localtime(&fields, &t), &fields);
        EXPECT_GE(fields.second, 0);
        // 60 leaves room for a leap second.
        EXPECT_LE(fields.second, 60);
        EXPECT_GE(fields.minute, 0);
        EXPECT_LE(fields.minute, 59);
        EXPECT_GE(fields.hour, 0);
        EXPECT_LE(fields.hour, 23);
        EXPECT_GE(fields.month, 0);
        EXPECT_LE(fields.month, 11);
        EXPECT_GE(fields.day_of_month, 1);
        EXPECT_LE(fields.day_of_month, 31);
        EXPECT_GE(fields.is_dst, 0);
        // The date is rebuilt from the fields, whose year counts from 1900 and whose month counts
        // from 0, to check the weekday and the day of the year against independent arithmetic.
        const int64_t days =
            days_from_civil(fields.year + 1900, fields.month + 1, fields.day_of_month);
        // Day 0 was a Thursday, weekday 4 when Sunday is 0. The second remainder keeps the result
        // from 0 to 6 for days before 1970 as well.
        EXPECT_EQ(fields.day_of_week, ((days + 4) % 7 + 7) % 7);
        EXPECT_EQ(fields.day_of_year, days - days_from_civil(fields.year + 1900, 1, 1));
        // Local time differs from UTC by whole quarter hours, at most 14 hours.
        const int64_t offset = days * 86400 + int64_t{fields.hour} * 3600 +
                               int64_t{fields.minute} * 60 + fields.second - t;
        EXPECT_LE(std::abs(offset), 14 * 3600);
        EXPECT_EQ(offset % 900, 0);
    }
}

// 2024-03-05, a Tuesday, 14:07:09.
ztim_Fields afternoon() {
    ztim_Fields fields{};
    fields.year = 124;
    fields.month = 2;
    fields.day_of_month = 5;
    fields.hour = 14;
    fields.minute = 7;
    fields.second = 9;
    fields.day_of_week = 2;
    // Counted from 0: 31 days of January, 29 of February in a leap year, and 5 of March make the
    // 65th day, so 64.
    fields.day_of_year = 64;
    return fields;
}

std::string strftime_text(const char16_t* format, const ztim_Fields& fields) {
    char16_t buffer[128];
    size_t length = ztim_Strftime(buffer, std::size(buffer), format, &fields);
    // The returned length leaves out the terminator. The buffer starts uninitialised, so even an
    // empty result must have its terminator written before it is measured.
    EXPECT_EQ(length, ztxt_Text_strlen(buffer)) << utf8(format);
    return utf8(buffer);
}

TEST(Strftime, ConversionsInTheCLocale) {
    const ztim_Fields fields = afternoon();
    // %e pads with a blank where %d pads with a zero, and %j counts from 1, so day_of_year 64
    // prints as 065. The unknown %Q and %q are copied as they stand.
    const std::pair<const char16_t*, std::string> cases[] = {
        {u"%a %A %b %B", "Tue Tuesday Mar March"},
        {u"%d|%e|%j|%m|%y|%Y", "05| 5|065|03|24|2024"},
        {u"%H %I %M %S %p", "14 02 07 09 PM"},
        {u"%D %T %F %R", "03/05/24 14:07:09 2024-03-05 14:07"},
        {u"a%nb%tc%%d", "a\nb\tc%d"},
        {u"%Q and %q", "%Q and %q"},
        {u"\u00E9\U0001D11E %Y", "\u00E9\U0001D11E 2024"},
        {u"", ""},
    };
    for (const auto& [format, expected] : cases) EXPECT_EQ(strftime_text(format, fields), expected);

    // Hours 0 and 12 both show as 12 on the twelve-hour clock, and only %p tells them apart.
    ztim_Fields midnight = fields;
    midnight.hour = 0;
    EXPECT_EQ(strftime_text(u"%I %p", midnight), "12 AM");
    ztim_Fields noon = fields;
    noon.hour = 12;
    EXPECT_EQ(strftime_text(u"%I %p", noon), "12 PM");
}

// Fields out of their ranges (the caller's own, never from ztim_Localtime) are written as numbers
// with their sign; a lone percent sign at the end stands for itself.
TEST(Strftime, FieldsOutOfRangeAndATrailingPercentSign) {
    ztim_Fields fields = afternoon();
    fields.year = -3000;
    fields.second = -5;
    fields.month = 13;
    // The year is -3000 + 1900 = -1100. Month 13 prints as 14 under %m, while %b takes the name
    // from 13 modulo 12, which is 1, February.
    EXPECT_EQ(strftime_text(u"%Y|%S|%b|%m|100%", fields), "-1100|-05|Feb|14|100%");
}

TEST(Localtime, ATimeBeyondAnyCalendarFails) {
    for (const int64_t time :
         {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}) {
        // Filled beforehand, so that a failing call that writes to the fields shows up.
        ztim_Fields fields = afternoon();
        EXPECT_EQ(ztim_Localtime(&fields, &time), nullptr) << time;
        EXPECT_EQ(fields.year, afternoon().year);  // left as it was
    }
}

TEST(Strftime, ReturnsZeroAndTheEmptyStringWhenTooSmall) {
    const ztim_Fields fields = afternoon();
    char16_t buffer[32];
    // The size includes the terminator: 17 units of text fit exactly in 18, and the same text
    // fails below with 17.
    EXPECT_EQ(ztim_Strftime(buffer, 18, u"%m/%d/%y %H:%M:%S", &fields), 17u);
    EXPECT_EQ(utf8(buffer), "03/05/24 14:07:09");
    EXPECT_EQ(ztim_Strftime(buffer, 17, u"%m/%d/%y %H:%M:%S", &fields), 0u);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(ztim_Strftime(buffer, 3, u"abc", &fields), 0u);
    EXPECT_EQ(buffer[0], u'\0');
    // A marker: with size 0 not even a terminator may be written, unlike the failures above, which
    // leave an empty string.
    buffer[0] = u'Q';
    EXPECT_EQ(ztim_Strftime(buffer, 0, u"abc", &fields), 0u);
    EXPECT_EQ(buffer[0], u'Q');  // no room at all: nothing written

    // "March " is 6 units, so 60 repeats make 360, well within the 400 units of big.
    std::u16string many_months;
    for (int i = 0; i < 60; ++i) many_months += u"%B ";
    std::vector<char16_t> big(400);
    EXPECT_EQ(ztim_Strftime(big.data(), big.size(), many_months.c_str(), &fields), 360u);

    int64_t now = ztim_Time(nullptr);
    ztim_Fields local{};
    ASSERT_NE(ztim_Localtime(&local, &now), nullptr);
    // Each conversion is two digits wide, so the length is 17 whatever the current time is.
    EXPECT_EQ(ztim_Strftime(buffer, std::size(buffer), u"%m/%d/%y %H:%M:%S", &local), 17u);
}

}  // namespace
