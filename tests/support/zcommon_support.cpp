/*
 * Backs the tests that call zCommon: the fixture clears injected failures around each test, and
 * helpers turn what zCommon hands out into standard strings and vectors. Calls report into a Slot,
 * whose chain is either taken for checking or released with the slot. Reading a file opens it,
 * drains it and closes it, and a leftover report fails the test.
 */
#include "zcommon_support.h"

namespace veqtest {

void ZCommonTest::SetUp() {
    // A fatal failure here makes GoogleTest skip the test body.
    ASSERT_EQ(ztst_SetFailures(""), 0);
}

void ZCommonTest::TearDown() {
    ztst_SetFailures("");
    ztst_SetLineDecoding(nullptr);
}

std::string line_decoding_name(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    for (char& c : name) {
        // GoogleTest allows no hyphens in parameter names: "avx2" stays, "line-by-line" becomes
        // "line_by_line".
        if (c == '-') c = '_';
    }
    return name;
}

void Slot::hold(zerr_ErrorReport* report) {
    standin_ReleaseErrorReport(report_);
    report_ = report;
}

std::vector<Report> Slot::take() {
    zerr_ErrorReport* chain = report_;
    // Detached first, so the destructor cannot release the same chain again.
    report_ = nullptr;
    return take_reports(chain);
}

void expect_one_report(Slot& slot, std::u16string_view operation,
                       const std::vector<std::u16string>& pieces) {
    std::vector<Report> reports = slot.take();
    // Returns from this helper only, before reports[0] is touched; the caller's test continues.
    ASSERT_EQ(reports.size(), 1u) << describe(reports);
    EXPECT_EQ(utf8(reports[0].function), utf8(operation)) << reports[0];
    EXPECT_EQ(reports[0].severity, 1) << reports[0];
    for (const std::u16string& piece : pieces) {
        EXPECT_NE(reports[0].message.find(piece), std::u16string::npos)
            << "message lacks \"" << utf8(piece) << "\": " << reports[0];
    }
}

void delete_list(zstr_StringList* list) {
    if (list == nullptr) return;
    Slot slot;
    zstr_StringListDelete(list, &slot);
}

std::vector<std::string> entries(const zstr_StringList* list) {
    std::vector<std::string> out;
    if (list == nullptr) return out;
    for (int32_t i = 0; i < zstr_ListEntryCount(list); ++i) out.push_back(utf8(list->strings[i]));
    return out;
}

std::u16string read_all(zfio_File* file, int count) {
    std::u16string text;
    std::vector<char16_t> buffer(static_cast<size_t>(count));
    Slot slot;
    while (zfio_Fgets(buffer.data(), count, file, &slot) != nullptr) text += buffer.data();
    // Null ends the loop at end of file and on failure alike; only the slot tells them apart.
    EXPECT_TRUE(slot.empty()) << describe(slot.take());
    return text;
}

std::u16string read_file(const fs::path& path, const char16_t* mode, int count) {
    Slot slot;
    zfio_File* file = zfio_Open(path16(path).c_str(), mode, &slot);
    EXPECT_NE(file, nullptr) << describe(slot.take());
    // ASSERT_NE needs a void function, hence the explicit return.
    if (file == nullptr) return u"<cannot open>";
    std::u16string text = read_all(file, count);
    zfio_Close(file, &slot);  // judged by its slot: a host's zCommon gives no return value
    EXPECT_TRUE(slot.empty()) << describe(slot.take());
    return text;
}

}  // namespace veqtest
