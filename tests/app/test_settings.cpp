// The settings: the image and output paths, held by the library while it is loaded, and the
// automatic-file-name switch, kept in the preference store. Every test has a preference file of
// its own and sets every path it reads back.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app.h"

using veqtest::call;
using Values = std::vector<std::u16string>;

namespace {

// The tests share this fixture for its preferences() path, which they use both to inspect the
// stored bytes and to plant a damaged store.
class Settings : public veqtest::AppTest {};

// Setter and getter are entry point names passed to call(), so one loop can put both paths through
// the same checks.
struct PathSetting {
    const char16_t* setter;
    const char16_t* getter;
};
const PathSetting kPaths[] = {{u"SetVEQImagePath", u"GetVEQImagePath"},
                              {u"SetVEQOutputPath", u"GetVEQOutputPath"}};
// The switch's getter belongs here too: like the path getters, it answers a list of one entry.
const char16_t* const kGetters[] = {u"GetVEQImagePath", u"GetVEQOutputPath", u"GetVEQAutoEntry"};

// The getter's list; fails the test on a report.
Values get(const std::u16string& getter, const std::vector<std::u16string>& arguments = {}) {
    // A getter succeeds only with a list and no report. The checks are EXPECT because a function
    // returning a value cannot use ASSERT; reports[0] is evaluated only when the check before it
    // fails, so an empty report list is never indexed.
    const auto outcome = call(getter, arguments);
    EXPECT_FALSE(outcome.reported()) << outcome.reports[0];
    EXPECT_TRUE(outcome.result.has_value());
    // A null answer becomes a visible placeholder, so the caller's comparison fails with readable
    // text instead of an exception from an empty optional.
    return outcome.result.value_or(Values{u"(null)"});
}

// A setter that succeeds answers null and reports nothing, so a result of any kind fails the test
// here.
void set(const std::u16string& setter, const std::u16string& value) {
    const auto outcome = call(setter, {value});
    EXPECT_FALSE(outcome.reported()) << outcome.reports[0];
    EXPECT_FALSE(outcome.result.has_value());
}

TEST_F(Settings, PathsKeepTheLastTextSetUnchanged) {
    for (const PathSetting& path : kPaths) {
        SCOPED_TRACE(veqtest::utf8(path.setter));
        set(path.setter, u"C:\\data\\plot12.img");
        EXPECT_EQ(get(path.getter), Values{u"C:\\data\\plot12.img"});

        set(path.setter, u"  /runs/second \"path\"\t");  // only the second is kept
        // Leading blanks, quotes and the trailing tab come back as given: a path is neither
        // trimmed nor escaped.
        EXPECT_EQ(get(path.getter), Values{u"  /runs/second \"path\"\t"});

        set(path.setter, u"");
        // An empty path is still a value: the list holds one empty entry, and is neither null nor
        // empty.
        EXPECT_EQ(get(path.getter), Values{u""});
    }
}

TEST_F(Settings, PathsAreSeparate) {
    set(u"SetVEQImagePath", u"plot12.img");
    set(u"SetVEQOutputPath", u"/out");
    set(u"SetVEQImagePath", u"plot13.img");
    // The image path is set on both sides of the output path. With one shared slot, both getters
    // would answer plot13.img.
    EXPECT_EQ(get(u"GetVEQImagePath"), Values{u"plot13.img"});
    EXPECT_EQ(get(u"GetVEQOutputPath"), Values{u"/out"});
}

TEST_F(Settings, GettersIgnoreTheirArguments) {
    set(u"SetVEQImagePath", u"plot12.img");
    set(u"SetVEQOutputPath", u"/out");
    set(u"SetVEQAutoEntry", u"1");
    for (const char16_t* getter : kGetters) {
        SCOPED_TRACE(veqtest::utf8(getter));
        const Values none = get(getter);  // a count of 0 and no argument vector
        EXPECT_EQ(none.size(), 1u);
        EXPECT_EQ(get(getter, {u"a"}), none);
        EXPECT_EQ(get(getter, {u"a", u"b", u"c"}), none);
    }
}

TEST_F(Settings, SwitchIsOnForAnyNonZeroNumber) {
    EXPECT_EQ(get(u"GetVEQAutoEntry"), Values{u"0"});  // never stored: off
    // Reading the default must not create the store, so this check has to come before the first
    // set.
    EXPECT_FALSE(std::filesystem::exists(preferences()));
    struct Case {
        const char16_t* text;
        const char16_t* read_back;
    };
    // The text counts as a leading whole number: " 7x" gives 7 and so on, "0.9" stops at the point
    // and gives 0, and "no" or an empty text gives 0.
    const Case cases[] = {{u"1", u"1"},  {u"0", u"0"}, {u"5", u"1"},   {u"no", u"0"},
                          {u"-1", u"1"}, {u"", u"0"},  {u" 7x", u"1"}, {u"0.9", u"0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(veqtest::utf8(c.text));
        set(u"SetVEQAutoEntry", c.text);
        EXPECT_EQ(get(u"GetVEQAutoEntry"), Values{c.read_back});
        // The whole file is compared, so each store must replace the earlier line, and must write
        // 1 rather than the number given: after "5" the line ends in =1.
        EXPECT_EQ(veqtest::read_bytes(preferences()),
                  "filepref/subpixel_auto_filename=" + veqtest::utf8(c.read_back) + "\n");
    }
}

TEST_F(Settings, DamagedPreferenceFileReadsAsOffAndIsKept) {
    const std::string damaged = "filepref/subpixel_auto_filename=yes\n";
    veqtest::write_bytes(preferences(), damaged);

    const auto read = call(u"GetVEQAutoEntry", {});
    EXPECT_EQ(read.result, Values{u"0"});
    // ASSERT, since the lines below index both reports: the getter's own comes first, then its
    // cause.
    ASSERT_EQ(read.reports.size(), 2u);
    EXPECT_EQ(read.reports[0].function, u"GetVEQAutoEntry");
    EXPECT_EQ(read.reports[0].severity, 2);
    EXPECT_EQ(read.reports[0].message, u"Error creating string list");
    EXPECT_EQ(read.reports[1].function, u"zpmg_GetBooleanPreference");

    // A store that cannot be read is not overwritten: the setter reports the failure and the
    // damaged bytes stay as they were.
    veqtest::expect_report(call(u"SetVEQAutoEntry", {u"1"}), u"SetVEQAutoEntry",
                           "Error storing preference", {u"zpmg_PutBooleanPreference"});
    EXPECT_EQ(veqtest::read_bytes(preferences()), damaged);
}

TEST_F(Settings, GetterFailuresAreReportedWithSeverityTwo) {
    set(u"SetVEQImagePath", u"plot12.img");
    set(u"SetVEQOutputPath", u"/out");
    set(u"SetVEQAutoEntry", u"1");
    struct Fault {
        const char16_t* getter;
        const char* failing;
        std::optional<Values> result;
    };
    // When building the list fails there is no answer at all. When only the preference read fails,
    // the list still comes, holding 0 although 1 was stored above, which shows it is the default.
    const Fault faults[] = {
        {u"GetVEQImagePath", "zstr_StringToStringList", std::nullopt},
        {u"GetVEQOutputPath", "zstr_StringToStringList", std::nullopt},
        {u"GetVEQAutoEntry", "zstr_LongToStringList", std::nullopt},
        {u"GetVEQAutoEntry", "zpmg_GetBooleanPreference", Values{u"0"}},  // the default
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(veqtest::utf8(fault.getter) + " with " + fault.failing);
        ASSERT_EQ(ztst_SetFailures(fault.failing), 0);
        const auto outcome = call(fault.getter, {});
        EXPECT_EQ(outcome.result, fault.result);
        ASSERT_EQ(outcome.reports.size(), 2u);
        EXPECT_EQ(outcome.reports[0].function, fault.getter);
        EXPECT_EQ(outcome.reports[0].severity, 2);
        EXPECT_EQ(outcome.reports[0].message, u"Error creating string list");
        EXPECT_EQ(veqtest::utf8(outcome.reports[1].function), fault.failing);
    }
}

TEST_F(Settings, FailedStoresKeepThePreviousValueAndSaySo) {
    for (const PathSetting& path : kPaths) {
        SCOPED_TRACE(veqtest::utf8(path.setter));
        set(path.setter, u"first");
        // The @1 fails the first duplication, the copy of the new path. The old path must
        // therefore survive until the copy has succeeded.
        ASSERT_EQ(ztst_SetFailures("zstr_Duplicate@1"), 0);
        // The copy makes no report of its own.
        veqtest::expect_report(call(path.setter, {u"second"}), path.setter, "Error storing path");
        EXPECT_EQ(get(path.getter), Values{u"first"});
        ASSERT_EQ(ztst_SetFailures(""), 0);
    }

    set(u"SetVEQAutoEntry", u"1");
    ASSERT_EQ(ztst_SetFailures("zpmg_PutBooleanPreference"), 0);
    veqtest::expect_report(call(u"SetVEQAutoEntry", {u"0"}), u"SetVEQAutoEntry",
                           "Error storing preference", {u"zpmg_PutBooleanPreference"});
    ASSERT_EQ(ztst_SetFailures(""), 0);
    // The refused 0 must leave the stored 1 in place.
    EXPECT_EQ(get(u"GetVEQAutoEntry"), Values{u"1"});
}

}  // namespace
