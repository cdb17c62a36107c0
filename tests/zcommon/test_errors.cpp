// Error reports: their accessors, chains released with one call, and the slot rules every
// operation follows (a failure chains onto what the slot held, a success leaves it alone).
#include "zcommon_support.h"

namespace {

using veqtest::path16;
using veqtest::Slot;
using veqtest::utf8;

TEST(ErrorReports, AccessorsGiveWhatWasCreated) {
    zerr_ErrorReport* first = zerr_CreateErrorReport(u"reader", 10, 1, nullptr, u"first", nullptr);
    zerr_ErrorReport* second =
        zerr_CreateErrorReport(u"caller \u00E9", 20, 3, first, u"second %d", 2, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(utf8(zerr_ReportFunction(second)), "caller \u00E9");
    EXPECT_EQ(zerr_ReportLine(second), 20);
    EXPECT_EQ(zerr_ReportSeverity(second), 3);
    EXPECT_EQ(utf8(zerr_ReportMessage(second)), "second 2");
    EXPECT_EQ(zerr_ReportPrevious(second), first);
    EXPECT_EQ(utf8(zerr_ReportFunction(first)), "reader");
    EXPECT_EQ(zerr_ReportLine(first), 10);
    EXPECT_EQ(zerr_ReportSeverity(first), 1);
    EXPECT_EQ(utf8(zerr_ReportMessage(first)), "first");
    EXPECT_EQ(zerr_ReportPrevious(first), nullptr);
    standin_ReleaseErrorReport(second);  // releases first as well: the sanitizer build sees no leak
    standin_ReleaseErrorReport(nullptr);
}

#if !defined(ZCOMMON_STRICT)
// The ordinary stand-in also answers to the name a host's own release might have, releasing the
// same way; the strict one has no such export (its export list says so).
TEST(ErrorReports, TheHostNamedReleaseReleasesAWholeChainToo) {
    const int64_t before = ztst_ReportsAlive();
    zerr_ErrorReport* first = zerr_CreateErrorReport(u"a", 1, 1, nullptr, u"first", nullptr);
    zerr_ErrorReport* second = zerr_CreateErrorReport(u"b", 2, 1, first, u"second", nullptr);
    ASSERT_EQ(ztst_ReportsAlive(), before + 2);
    zerr_ReleaseErrorReport(second);
    zerr_ReleaseErrorReport(nullptr);
    EXPECT_EQ(ztst_ReportsAlive(), before);
}
#endif

TEST(ErrorReports, ALongChainIsReleasedWithOneCall) {
    zerr_ErrorReport* chain = nullptr;
    // Each new report takes the chain built so far as its previous one, so i = 999 ends up at the
    // head and i = 0 at the tail.
    for (int i = 0; i < 1000; ++i)
        chain = zerr_CreateErrorReport(u"link", i, 1, chain, u"link %d of %s", i, u"many", nullptr);
    std::vector<veqtest::Report> reports = veqtest::take_reports(chain);
    ASSERT_EQ(reports.size(), 1000u);
    // Reports are listed from the newest to the oldest, so front() is the last one created.
    EXPECT_EQ(reports.front().line, 999);
    EXPECT_EQ(utf8(reports.front().message), "link 999 of many");
    EXPECT_EQ(reports.back().line, 0);
}

class Slots : public veqtest::ZCommonTest {};

TEST_F(Slots, AFailureChainsOntoWhatTheSlotHeldAndASuccessLeavesItAlone) {
    Slot slot;
    zerr_ErrorReport* earlier = zerr_CreateErrorReport(u"earlier", 1, 2, nullptr, u"kept", nullptr);
    // The slot must already hold a report before the failing call, otherwise there would be
    // nothing to chain onto.
    slot.hold(earlier);
    const std::u16string missing = path16(folder / "missing.txt");
    EXPECT_EQ(zfio_Open(missing.c_str(), u"r", &slot), nullptr);
    zerr_ErrorReport* open_report = slot.get();
    ASSERT_NE(open_report, earlier);
    EXPECT_EQ(zerr_ReportPrevious(open_report), earlier);

    // Successful calls of every kind leave the slot exactly as it was.
    veqtest::write_bytes(folder / "present.txt", "x\n");
    const std::u16string present = path16(folder / "present.txt");
    zfio_File* file = zfio_Open(present.c_str(), u"r", &slot);
    ASSERT_NE(file, nullptr);
    char16_t line[8];
    // The file holds only "x\n", which fits in 8 characters, so the first read takes all of it and
    // the second meets the end.
    EXPECT_NE(zfio_Fgets(line, 8, file, &slot), nullptr);
    EXPECT_EQ(zfio_Fgets(line, 8, file, &slot), nullptr);  // the end of the file is no failure
    EXPECT_EQ(zfio_Close(file, &slot), 0);
    EXPECT_NE(zfio_FileExists(present.c_str(), &slot), 0);
    // A missing file is an ordinary answer of 0 here, not a failure, so it adds no report.
    EXPECT_EQ(zfio_FileExists(missing.c_str(), &slot), 0);
    veqtest::OwnedList list(zstr_StringListAppend(nullptr, u"a", &slot));
    EXPECT_EQ(zstr_StringListCount(list.list, &slot), 1);
    // This test stores no such preference, so the default given, 1, is the expected answer.
    EXPECT_EQ(zpmg_GetBooleanPreference(u"view", u"grid", 1, &slot), 1);
    EXPECT_EQ(slot.get(), open_report);

    // Unlinking a missing file is a failure, unlike asking whether it exists, and puts a third
    // report in front of the two already held.
    EXPECT_EQ(zfio_FileUnlink(missing.c_str(), &slot), -1);
    std::vector<veqtest::Report> reports = slot.take();
    ASSERT_EQ(reports.size(), 3u) << veqtest::describe(reports);
    EXPECT_EQ(utf8(reports[0].function), "zfio_FileUnlink");
    EXPECT_EQ(utf8(reports[1].function), "zfio_Open");
    EXPECT_EQ(utf8(reports[2].function), "earlier");
    EXPECT_EQ(utf8(reports[2].message), "kept");
    // Only the two newest reports come from file calls. The oldest was made above with severity 2
    // and no path, so the loop stops before it.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(reports[i].severity, 1);
        EXPECT_NE(reports[i].message.find(u"missing.txt"), std::u16string::npos) << reports[i];
    }
}

TEST_F(Slots, ANullSlotChangesNothingButTheReport) {
    const std::u16string missing = path16(folder / "missing.txt");
    EXPECT_EQ(zfio_Open(missing.c_str(), u"r", nullptr), nullptr);
    EXPECT_EQ(zfio_FileUnlink(missing.c_str(), nullptr), -1);
    EXPECT_EQ(zstr_QuoteString(u"a", 2, nullptr), nullptr);
    const std::u16string created = path16(folder / "created.txt");
    zfio_File* file = zfio_Open(created.c_str(), u"w", nullptr);
    ASSERT_NE(file, nullptr);
    // The result is the number of characters written: 7 formats as one character.
    EXPECT_EQ(zfio_FileWriteFormatted(file, u"%d", nullptr, 7), 1);
    EXPECT_EQ(zfio_Close(file, nullptr), 0);
    EXPECT_EQ(veqtest::read_bytes(folder / "created.txt"), "7");
}

}  // namespace
