// What every fuzz target shares: a private folder for its files, the application functions
// called through their exports as the host calls them, and the checks every result must pass.
#ifndef VEQ_FUZZ_SUPPORT_H
#define VEQ_FUZZ_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "veqappfuncs.h"
#include "zcommon.h"

#define VEQ_DECLARE(name)                                                                        \
    extern "C" zstr_StringList* veqappfuncs##name(void*, void*, int32_t, const char16_t* const*, \
                                                  zerr_ErrorReport**);

namespace fuzz {

// A property that does not hold: the input is a finding, so stop with a trace.
#define FUZZ_CHECK(condition)                                                          \
    do {                                                                               \
        if (!(condition)) {                                                            \
            std::fprintf(stderr, "property failed at %s:%d: %s\n", __FILE__, __LINE__, \
                         #condition);                                                  \
            std::abort();                                                              \
        }                                                                              \
    } while (0)

inline void remove_folder();

// A folder of this process's own, removed when the run ends.
inline const std::filesystem::path& folder() {
    static const std::filesystem::path made = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("veqfuzz-" + std::to_string(static_cast<long>(::getpid())));
        std::filesystem::create_directories(path);
        std::atexit(remove_folder);
        return path;
    }();
    return made;
}

inline void remove_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
}

inline std::u16string path16(const std::string& name) {
    return (folder() / name).u16string();
}

inline void write_file(const std::string& name, const uint8_t* data, size_t size) {
    std::ofstream out(folder() / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline std::string read_file(const std::string& name) {
    std::ifstream in(folder() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Outcome {
    std::optional<std::vector<std::u16string>> result;
    std::vector<std::u16string> report_functions;  // the delivered report first
};

// Calls an export with the arguments, checks that a result list never holds a null entry and that
// every report has a function and a message, and releases everything.
template <class Function>
Outcome call(Function function, const std::vector<std::u16string>& arguments) {
    std::vector<const char16_t*> vector;
    for (const auto& argument : arguments) vector.push_back(argument.c_str());
    zerr_ErrorReport* report = nullptr;
    zstr_StringList* list = function(nullptr, nullptr, static_cast<int32_t>(vector.size()),
                                     vector.empty() ? nullptr : vector.data(), &report);
    Outcome outcome;
    if (list != nullptr) {
        FUZZ_CHECK(list->count >= 0);
        outcome.result.emplace();
        for (int32_t i = 0; i < list->count; ++i) {
            FUZZ_CHECK(list->strings[i] != nullptr);
            outcome.result->emplace_back(list->strings[i]);
        }
        zstr_StringListDelete(list, nullptr);
    }
    for (const zerr_ErrorReport* r = report; r != nullptr; r = zerr_ReportPrevious(r)) {
        FUZZ_CHECK(zerr_ReportFunction(r) != nullptr && zerr_ReportMessage(r) != nullptr);
        outcome.report_functions.emplace_back(zerr_ReportFunction(r));
    }
    zerr_ReleaseErrorReport(report);
    return outcome;
}

// Reads the fuzz input piece by piece.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return size_ == 0; }
    uint8_t byte() { return size_ == 0 ? 0 : (--size_, *data_++); }
    // A text of up to max_length UTF-16 units (two bytes each), ended early by a zero unit;
    // never holds a zero unit itself.
    std::u16string text(size_t max_length) {
        std::u16string text;
        while (text.size() < max_length && size_ >= 2) {
            const auto unit = static_cast<char16_t>(data_[0] | data_[1] << 8);
            data_ += 2;
            size_ -= 2;
            if (unit == 0) break;
            text.push_back(unit);
        }
        return text;
    }

  private:
    const uint8_t* data_;
    size_t size_;
};

// The UTF-8 form of text as zCommon writes it: an unpaired surrogate as U+FFFD.
inline std::string utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace fuzz

#endif
