#include "app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>

#include "platform.h"
#include "text.h"

namespace veqtest {

const host::Library& library() {
    static host::Library* loaded = [] {
        auto* library = new host::Library;  // never unloaded, as a host keeps it
        std::string problem;
        if (!library->load(host::default_library_path(), problem)) {
            ADD_FAILURE() << "cannot load the library: " << problem;
        }
        return library;
    }();
    return *loaded;
}

veq_ApplicationFunction function(const std::u16string& name) {
    veq_ApplicationFunction found = library().find(name);
    EXPECT_NE(found, nullptr) << "no export for " << utf8(name);
    return found;
}

std::vector<Report> take_reports(zerr_ErrorReport* report) {
    std::vector<Report> chain;
    for (const zerr_ErrorReport* r = report; r != nullptr; r = zerr_ReportPrevious(r)) {
        const char16_t* function = zerr_ReportFunction(r);
        const char16_t* message = zerr_ReportMessage(r);
        chain.push_back({function == nullptr ? u"" : function, zerr_ReportLine(r),
                         zerr_ReportSeverity(r), message == nullptr ? u"" : message});
    }
    zerr_ReleaseErrorReport(report);
    return chain;
}

CallResult call(const std::u16string& name, const std::vector<std::u16string>& arguments,
                bool with_slot) {
    CallResult outcome;
    veq_ApplicationFunction target = function(name);
    if (target == nullptr) return outcome;
    const host::Outcome raw = host::Library::call(target, arguments, with_slot);
    if (raw.result != nullptr) {
        std::vector<std::u16string> entries;
        for (int32_t i = 0; i < raw.result->count; ++i) {
            const char16_t* entry = raw.result->strings[i];
            EXPECT_NE(entry, nullptr) << "a result list holds a null entry";
            entries.emplace_back(entry == nullptr ? u"" : entry);
        }
        outcome.result = std::move(entries);
        zstr_StringListDelete(raw.result, nullptr);
    }
    outcome.reports = take_reports(raw.report);
    return outcome;
}

std::string utf8(std::u16string_view text) {
    return host::encode_utf8(text);
}

std::u16string utf16(std::string_view text) {
    std::u16string decoded;
    EXPECT_TRUE(host::decode_utf8(text, decoded)) << "not UTF-8: " << text;
    return decoded;
}

std::u16string path16(const std::filesystem::path& path) {
    return path.u16string();
}

std::optional<std::string> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

TempFolder::TempFolder() {
    static std::atomic<int> counter{0};
    static const unsigned run = std::random_device{}();  // tells apart tests run side by side
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("veqtest-" + std::to_string(run) + "-" + std::to_string(stamp) + "-" +
             std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::ostream& operator<<(std::ostream& out, const Report& report) {
    return out << utf8(report.function) << " line " << report.line << " severity "
               << report.severity << ": " << utf8(report.message);
}

void expect_report(const CallResult& outcome, const std::u16string& function,
                   const std::string& message, const std::vector<std::u16string>& causes) {
    EXPECT_FALSE(outcome.result.has_value());
    ::testing::Message chain;
    for (const Report& report : outcome.reports) chain << "\n  " << report;
    ASSERT_EQ(outcome.reports.size(), 1 + causes.size()) << chain;
    EXPECT_EQ(outcome.reports[0].function, function);
    EXPECT_EQ(outcome.reports[0].severity, 1);
    EXPECT_EQ(utf8(outcome.reports[0].message), message);
    for (size_t i = 0; i < causes.size(); ++i) {
        EXPECT_EQ(outcome.reports[i + 1].function, causes[i]);
    }
}

void AppTest::SetUp() {
    library();  // loaded first, so that loading's own zCommon calls never meet a fault plan
    ASSERT_EQ(ztst_SetFailures(""), 0);
    reports_alive_at_start = ztst_ReportsAlive();
}

void AppTest::TearDown() {
    ztst_SetFailures("");
    // Every report a call made was released by the call or handed over and released here.
    EXPECT_EQ(ztst_ReportsAlive(), reports_alive_at_start) << "a report was left unreleased";
}

}  // namespace veqtest
