// The frame every application function shares: the names, the entry protocol and the delivery
// of reports, seen through the history writers.
#include <gtest/gtest.h>

#include <set>

#include "app.h"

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
    EXPECT_EQ(title_list(&count, &first), 0);
    ASSERT_EQ(count, 27u);
    uint32_t again = 0;
    title_list(&again, &second);
    ASSERT_EQ(again, 27u);
    const std::vector<std::u16string> expected = {
        u"veqfdelete",        u"veqfmove",        u"veqfcopy",        u"veqfappend",
        u"veqfappendtag",     u"veqfreadsig",     u"veqfreadconfig",  u"veqformatname",
        u"veqdcreate",        u"veqdreadonly",    u"veqnamezml",      u"veqnospaces",
        u"sch_create",        u"sch_entry",       u"sch_param",       u"sch_getcorenv",
        u"sch_getasd",        u"sch_getaps",      u"sch_getimg",      u"sch_getreport",
        u"sch_times_hundred", u"SetVEQImagePath", u"GetVEQImagePath", u"SetVEQOutputPath",
        u"GetVEQOutputPath",  u"SetVEQAutoEntry", u"GetVEQAutoEntry"};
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
    zerr_ReleaseErrorReport(earlier);  // still whole: a double release would crash here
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

TEST_F(Frame, WrongCountIsOneReportAndTouchesNothing) {
    const std::u16string image = path16(folder / "plot12.img");
    struct Case {
        std::u16string name;
        std::vector<std::u16string> arguments;
    };
    const Case cases[] = {
        {u"sch_create", {}},
        {u"sch_create", {image, image}},
        {u"sch_entry", {image, u"STEP"}},
        {u"sch_entry", {image, u"STEP", u"out.asd", u"extra"}},
        {u"sch_param", {path16(folder / "plot12.sch")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(veqtest::utf8(c.name) + " with " + std::to_string(c.arguments.size()));
        const auto outcome = call(c.name, c.arguments);
        EXPECT_FALSE(outcome.result.has_value());
        ASSERT_EQ(outcome.reports.size(), 1u);
        EXPECT_EQ(outcome.reports[0].function, c.name);
        EXPECT_EQ(outcome.reports[0].severity, 1);
        EXPECT_EQ(veqtest::utf8(outcome.reports[0].message), "Incorrect number of arguments");
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    }
    // A count of zero with no argument vector at all.
    zerr_ErrorReport* slot = nullptr;
    EXPECT_EQ(veqtest::function(u"sch_create")(nullptr, nullptr, 0, nullptr, &slot), nullptr);
    EXPECT_EQ(veqtest::take_reports(slot).size(), 1u);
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
