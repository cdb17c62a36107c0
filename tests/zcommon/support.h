// Helpers shared by the zCommon suites: temporary folders, raw file bytes, UTF-16 text shown as
// UTF-8, report chains copied into plain values, and a fixture that starts every test with no
// injected faults and a preferences file of its own.
#ifndef ZCOMMON_TESTS_SUPPORT_H
#define ZCOMMON_TESTS_SUPPORT_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "zcommon.h"

namespace zct {

namespace fs = std::filesystem;

// UTF-8 form of UTF-16 text for messages and comparisons; a lone surrogate shows as <DXXX>, so
// two texts compare equal exactly when their units do.
inline std::string utf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        bool high = c >= 0xD800 && c <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            char shown[16];
            std::snprintf(shown, sizeof shown, "<%04X>", static_cast<unsigned>(c));
            out += shown;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

inline std::string utf8(const char16_t* text) {
    return text == nullptr ? std::string("<null>") : utf8(std::u16string_view(text));
}

// Bytes shown with every byte outside printable ASCII escaped, for messages about raw files.
inline std::string escaped(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
        auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += ch;
        } else {
            char shown[8];
            std::snprintf(shown, sizeof shown, "\\x%02X", byte);
            out += shown;
        }
    }
    return out;
}

inline std::u16string path16(const fs::path& path) {
    return path.u16string();
}

inline std::optional<std::string> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path.string();
}

// A fresh folder, removed with everything in it when the value goes away.
class TempFolder {
  public:
    TempFolder() {
        static std::atomic<unsigned> serial{0};
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        std::ostringstream name;
        name << "zcommon-test-" << stamp << "-" << serial++;
        path_ = fs::temp_directory_path() / name.str();
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view name) const { return path_ / fs::u8path(name); }

  private:
    fs::path path_;
};

struct Report {
    std::u16string function;
    int line = 0;
    int severity = 0;
    std::u16string message;
};

inline std::ostream& operator<<(std::ostream& out, const Report& report) {
    return out << utf8(report.function) << ":" << report.line << " [" << report.severity << "] "
               << utf8(report.message);
}

// Copies a chain, newest first, and releases it.
inline std::vector<Report> take_reports(zerr_ErrorReport* chain) {
    std::vector<Report> reports;
    for (const zerr_ErrorReport* r = chain; r != nullptr; r = zerr_ReportPrevious(r)) {
        const char16_t* function = zerr_ReportFunction(r);
        const char16_t* message = zerr_ReportMessage(r);
        reports.push_back({function ? function : u"", zerr_ReportLine(r), zerr_ReportSeverity(r),
                           message ? message : u""});
    }
    zerr_ReleaseErrorReport(chain);
    return reports;
}

inline std::string describe(const std::vector<Report>& reports) {
    std::ostringstream out;
    for (const Report& report : reports) out << "\n  " << report;
    return out.str();
}

// Releases a slot's chain at the end of a scope and reads it on request.
class Slot {
  public:
    Slot() = default;
    ~Slot() { zerr_ReleaseErrorReport(report_); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    zerr_ErrorReport** operator&() { return &report_; }
    zerr_ErrorReport* get() const { return report_; }
    // Puts a chain into the slot, as an earlier failure would have.
    void hold(zerr_ErrorReport* report) {
        zerr_ReleaseErrorReport(report_);
        report_ = report;
    }
    bool empty() const { return report_ == nullptr; }
    // The chain, newest first; the slot is empty afterwards.
    std::vector<Report> take() {
        zerr_ErrorReport* chain = report_;
        report_ = nullptr;
        return take_reports(chain);
    }

  private:
    zerr_ErrorReport* report_ = nullptr;
};

// The slot holds exactly one report, made by operation, severity 1, whose message contains every
// one of the given pieces; the slot is emptied.
inline void expect_one_report(Slot& slot, std::u16string_view operation,
                              const std::vector<std::u16string>& pieces = {}) {
    std::vector<Report> reports = slot.take();
    ASSERT_EQ(reports.size(), 1u) << describe(reports);
    EXPECT_EQ(utf8(reports[0].function), utf8(operation)) << reports[0];
    EXPECT_EQ(reports[0].severity, 1) << reports[0];
    for (const std::u16string& piece : pieces) {
        EXPECT_NE(reports[0].message.find(piece), std::u16string::npos)
            << "message lacks \"" << utf8(piece) << "\": " << reports[0];
    }
}

// Owns a string handed out by zCommon.
struct OwnedText {
    char16_t* text = nullptr;
    explicit OwnedText(char16_t* t) : text(t) {}
    ~OwnedText() { zmsc_HeapFreeEx(&text); }
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
};

// Owns a list handed out by zCommon.
struct OwnedList {
    zstr_StringList* list = nullptr;
    explicit OwnedList(zstr_StringList* l) : list(l) {}
    ~OwnedList() { zstr_StringListDelete(list, nullptr); }
    OwnedList(const OwnedList&) = delete;
    OwnedList& operator=(const OwnedList&) = delete;
};

// The entries of a list as UTF-8, a null entry shown as "<null>".
inline std::vector<std::string> entries(const zstr_StringList* list) {
    std::vector<std::string> out;
    if (list == nullptr) return out;
    for (int32_t i = 0; i < list->count; ++i) out.push_back(utf8(list->strings[i]));
    return out;
}

inline void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

inline void unset_env(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

// Every test starts with no injected faults and a preferences file of its own, not yet created.
class ZCommonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ztst_SetFailures(""), 0);
        preferences_ = folder_ / "preferences";
        set_env("ZCOMMON_PREFERENCES", preferences_.string());
    }
    void TearDown() override {
        ztst_SetFailures("");
        unset_env("ZCOMMON_PREFERENCES");
    }
    const fs::path& preferences() const { return preferences_; }

    TempFolder folder_;

  private:
    fs::path preferences_;
};

// Reads the whole file through zfio_Fgets with buffers of count units.
inline std::u16string read_all(zfio_File* file, int count) {
    std::u16string text;
    std::vector<char16_t> buffer(static_cast<size_t>(count));
    while (zfio_Fgets(buffer.data(), count, file, nullptr) != nullptr) text += buffer.data();
    return text;
}

// Opens path in mode, reads it all with buffers of count units, closes it.
inline std::u16string read_file(const fs::path& path, const char16_t* mode, int count = 4096) {
    Slot slot;
    zfio_File* file = zfio_Open(path16(path).c_str(), mode, &slot);
    EXPECT_NE(file, nullptr) << describe(slot.take());
    if (file == nullptr) return u"<cannot open>";
    std::u16string text = read_all(file, count);
    EXPECT_EQ(zfio_Close(file, &slot), 0) << describe(slot.take());
    return text;
}

}  // namespace zct

#endif
