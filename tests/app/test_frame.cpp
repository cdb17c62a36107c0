// The frame every application function shares: the names, the entry protocol and the delivery
// of reports, seen through the history writers.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app.h"
#include "registry.h"

using veqtest::call;
using veqtest::path16;

namespace {

class Frame : public veqtest::AppTest {
  protected:
};

TEST_F(Frame, TitleListHandsOutTheNamesInTableOrderAsFreshCopies) {
    auto title_list = reinterpret_cast<veq_InstanceTitleListGet>(
        veqtest::library().symbol("veqappfuncsInstanceTitleListGet"));
    ASSERT_NE(title_list, nullptr);
    uint32_t count = 0;
    char16_t** first = nullptr;
    char16_t** second = nullptr;
    // Written out rather than taken from the table: the host is given the names in this order,
    // so a name inserted into the table, not appended to it, fails here.
    const std::vector<std::u16string> expected = {
        u"veqfdelete",        u"veqfmove",        u"veqfcopy",        u"veqfappend",
        u"veqfappendtag",     u"veqfreadsig",     u"veqfreadconfig",  u"veqformatname",
        u"veqdcreate",        u"veqdreadonly",    u"veqnamezml",      u"veqnospaces",
        u"sch_create",        u"sch_entry",       u"sch_param",       u"sch_getcorenv",
        u"sch_getasd",        u"sch_getaps",      u"sch_getimg",      u"sch_getreport",
        u"sch_times_hundred", u"SetVEQImagePath", u"GetVEQImagePath", u"SetVEQOutputPath",
        u"GetVEQOutputPath",  u"SetVEQAutoEntry", u"GetVEQAutoEntry"};
    EXPECT_EQ(title_list(&count, &first), 0);
    ASSERT_EQ(count, expected.size());
    uint32_t again = 0;
    title_list(&again, &second);
    ASSERT_EQ(again, expected.size());
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(veqtest::utf8(first[i]), veqtest::utf8(expected[i]));
        EXPECT_NE(first[i], second[i]) << "each call hands out its own copies";
        zmsc_HeapFreeEx(&first[i]);
        zmsc_HeapFreeEx(&second[i]);
    }
    EXPECT_NE(first, second);
    zmsc_HeapFreeEx(&first);
    zmsc_HeapFreeEx(&second);
}

TEST_F(Frame, TitleListStopsAtTheNameThatCannotBeCopied) {
    auto title_list = reinterpret_cast<veq_InstanceTitleListGet>(
        veqtest::library().symbol("veqappfuncsInstanceTitleListGet"));
    ASSERT_EQ(ztst_SetFailures("zstr_Duplicate@4"), 0);
    uint32_t count = 99;
    char16_t** names = nullptr;
    EXPECT_EQ(title_list(&count, &names), 0);
    EXPECT_EQ(count, 3u);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names[3], nullptr);
    for (uint32_t i = 0; i < count; ++i) zmsc_HeapFreeEx(&names[i]);
    zmsc_HeapFreeEx(&names);

    ASSERT_EQ(ztst_SetFailures("zmsc_HeapCalloc"), 0);
    count = 99;
    EXPECT_EQ(title_list(&count, &names), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(names, nullptr);
}

TEST_F(Frame, SlotIsClearedOnEntryAndStaysEmptyOnSuccess) {
    // The report the slot held is the caller's: it is dropped, never released by the call.
    zerr_ErrorReport* earlier =
        zerr_CreateErrorReport(u"caller", 1, 1, nullptr, u"earlier", static_cast<void*>(nullptr));
    zerr_ErrorReport* slot = earlier;
    const std::u16string image = path16(folder / "plot12.img");
    const char16_t* arguments[] = {image.c_str()};
    zstr_StringList* result =
        veqtest::function(u"sch_create")(nullptr, nullptr, 1, arguments, &slot);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder / "plot12.sch"));
    standin_ReleaseErrorReport(earlier);  // still whole: a double release would crash here
}

TEST_F(Frame, NullSlotDoesTheWorkAndDeliversNothing) {
    const auto outcome = call(u"sch_create", {path16(folder / "plot12.img")}, false);
    EXPECT_FALSE(outcome.result.has_value());
    EXPECT_FALSE(outcome.reported());
    EXPECT_EQ(veqtest::read_bytes(folder / "plot12.sch"),
              "Processing History File for plot12.img\n");

    // Failures without a slot are made all the same and released by the call.
    ASSERT_EQ(ztst_SetFailures("zfio_Seek,zfio_FileWriteFormatted,zfio_Close"), 0);
    EXPECT_FALSE(call(u"sch_param", {path16(folder / "plot12.sch"), u"a", u"b"}, false).reported());
}

// The counts a function refuses, from its entry in the table: every count below the one it takes
// and, where it takes exactly that many, the two above (none where it takes any).
std::vector<int32_t> wrong_counts(const veq::FunctionInfo& function) {
    std::vector<int32_t> counts;
    if (function.arity == veq::Arity::any) return counts;
    for (int32_t count = 0; count < function.count; ++count) counts.push_back(count);
    if (function.arity == veq::Arity::exactly) {
        counts.push_back(function.count + 1);
        counts.push_back(function.count + 2);
    }
    return counts;
}

// The three settings, as their getters give them.
std::vector<std::vector<std::u16string>> settings() {
    std::vector<std::vector<std::u16string>> values;
    for (const char16_t* getter : {u"GetVEQImagePath", u"GetVEQOutputPath", u"GetVEQAutoEntry"}) {
        values.push_back(call(getter, {}).result.value_or(std::vector<std::u16string>{u"(null)"}));
    }
    return values;
}

// Every function of the table, at every count it refuses, through its export: the one report
// with the table's message, a null result, and nothing done. A call that went ahead would change
// something here: the file its first argument names (deleted, moved, copied, appended to, read as
// the image whose history is written), a file or directory of an argument's name that does not
// exist yet, or a setting.
TEST_F(Frame, EveryWrongCountIsOneReportAndTouchesNothing) {
    veqtest::write_bytes(folder / "plot12.img", "image bytes\n");
    ASSERT_FALSE(call(u"SetVEQImagePath", {u"kept image"}).reported());
    ASSERT_FALSE(call(u"SetVEQOutputPath", {u"kept output"}).reported());
    ASSERT_FALSE(call(u"SetVEQAutoEntry", {u"1"}).reported());
    const auto kept = settings();
    ASSERT_EQ(kept, (std::vector<std::vector<std::u16string>>{
                        {u"kept image"}, {u"kept output"}, {u"1"}}));
    const veqtest::Snapshot files = veqtest::snapshot(folder.path());
    const auto fresh = [&](int32_t i) { return folder / ("argument" + std::to_string(i)); };
    for (const veq::FunctionInfo& function : veq::kFunctions) {
        for (const int32_t count : wrong_counts(function)) {
            for (const bool first_exists : {true, false}) {
                SCOPED_TRACE(veqtest::utf8(function.name) + " with " + std::to_string(count) +
                             (first_exists ? ", the first an existing file" : ", none existing"));
                std::vector<std::u16string> arguments;
                for (int32_t i = 0; i < count; ++i) {
                    arguments.push_back(
                        path16(i == 0 && first_exists ? folder / "plot12.img" : fresh(i)));
                }
                // A count of zero goes with no argument vector at all.
                veqtest::expect_report(call(function.name, arguments), function.name,
                                       veqtest::utf8(function.wrong_count_message));
                EXPECT_EQ(veqtest::snapshot(folder.path()), files);
                for (int32_t i = 0; i < count; ++i) EXPECT_FALSE(std::filesystem::exists(fresh(i)));
                EXPECT_EQ(settings(), kept);
                if (count == 0) break;
            }
        }
    }
}

TEST_F(Frame, LastFailureWinsAndCarriesItsOwnCause) {
    const std::u16string history = path16(folder / "plot12.sch");
    ASSERT_EQ(ztst_SetFailures("zfio_FileWriteFormatted"), 0);
    const auto outcome = call(u"sch_param", {history, u"first", u"second"});
    ASSERT_EQ(outcome.reports.size(), 2u);
    EXPECT_EQ(veqtest::utf8(outcome.reports[0].message), "Error writing to file");
    EXPECT_EQ(outcome.reports[1].function, u"zfio_FileWriteFormatted");

    // Seek and close both fail: the caller gets the close, caused by zCommon's close report.
    ASSERT_EQ(ztst_SetFailures("zfio_Seek,zfio_Close"), 0);
    const auto closed = call(u"sch_param", {history, u"third"});
    ASSERT_EQ(closed.reports.size(), 2u);
    EXPECT_EQ(veqtest::utf8(closed.reports[0].message), "Error closing file");
    EXPECT_EQ(closed.reports[1].function, u"zfio_Close");
}

TEST_F(Frame, EveryPlaceOfReportHasItsOwnLine) {
    const std::u16string image = path16(folder / "plot12.img");
    const std::u16string source = path16(folder / "source.txt");
    const std::u16string target = path16(folder / "target.txt");
    const std::u16string missing = path16(folder / "missing.txt");
    const std::u16string signatures = path16(folder / "plot12.sig");
    veqtest::write_bytes(folder / "source.txt", "x\n");
    veqtest::write_bytes(folder / "plot12.sig", "version 3.1\n2 signatures\n");
    // A call that reaches one place of report: a fault plan and the arguments (no arguments at
    // all: the wrong count is what is reported).
    struct Reaching {
        const char* failing;
        std::vector<std::u16string> arguments;
    };
    struct Case {
        const char16_t* function;
        std::vector<Reaching> calls;
    };
    const auto appending = [](const std::vector<std::u16string>& arguments) {
        std::vector<Reaching> calls = {{"", {}}};
        for (const char* failing :
             {"zfio_Open", "zfio_Seek", "zfio_FileWriteFormatted", "zfio_Close"}) {
            calls.push_back({failing, arguments});
        }
        return calls;
    };
    // Both reports of each existence test: the answer that stops the call, and the test that
    // could not be made (an injected failure keeps the true answer and leaves a report).
    const std::vector<Reaching> transfer = {{"", {}},
                                            {"", {missing, target}},
                                            {"zfio_FileExists@1", {source, target}},
                                            {"", {source, source}},
                                            {"zfio_FileExists@2", {source, target}}};
    auto with = [](std::vector<Reaching> calls, Reaching more) {
        calls.push_back(std::move(more));
        return calls;
    };
    const Case cases[] = {
        // Reports from the function's own source and from the shared appending code.
        {u"sch_create", appending({image})},
        {u"veqfappend", appending({image, u"text"})},
        // One existence test serves the source and the target; a read helper both head lines.
        {u"veqfdelete",
         {{"", {}}, {"", {missing}}, {"zfio_FileExists", {source}}, {"zfio_FileUnlink", {source}}}},
        {u"veqfmove", with(transfer, {"zfio_Frename", {source, target}})},
        {u"veqfcopy", with(transfer, {"zfio_FileCopy", {source, target}})},
        {u"veqfreadsig",
         {{"", {}}, {"zfio_Fgets@1", {signatures}}, {"zfio_Fgets@2", {signatures}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(veqtest::utf8(c.function));
        std::set<int> lines;
        for (const Reaching& reaching : c.calls) {
            SCOPED_TRACE(reaching.failing);
            ASSERT_EQ(ztst_SetFailures(reaching.failing), 0);
            const auto outcome = call(c.function, reaching.arguments);
            ASSERT_TRUE(outcome.reported());
            EXPECT_TRUE(lines.insert(outcome.reports[0].line).second)
                << veqtest::utf8(outcome.reports[0].message) << " reports at line "
                << outcome.reports[0].line << " again";
        }
    }
}

}  // namespace
