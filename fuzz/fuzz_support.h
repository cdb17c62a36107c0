// What every fuzz target shares: a private folder for its files (the test-support core's), the
// application functions called through their exports as the host calls them, and the checks
// every result must pass.
#ifndef VEQ_FUZZ_SUPPORT_H
#define VEQ_FUZZ_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core.h"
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

// A folder of this process's own, removed when the run ends.
inline const std::filesystem::path& folder() {
    static const veqtest::TempFolder made("veqfuzz");
    return made.path();
}

inline std::u16string path16(const std::string& name) {
    return veqtest::path16(folder() / name);
}

inline void write_file(const std::string& name, const uint8_t* data, size_t size) {
    veqtest::write_bytes(folder() / name, {reinterpret_cast<const char*>(data), size});
}

inline std::string read_file(const std::string& name) {
    return veqtest::read_bytes(folder() / name).value_or("");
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
        const int32_t count = zstr_ListEntryCount(list);
        FUZZ_CHECK(count >= 0);
        outcome.result.emplace();
        for (int32_t i = 0; i < count; ++i) {
            FUZZ_CHECK(list->strings[i] != nullptr);
            outcome.result->emplace_back(list->strings[i]);
        }
        zerr_ErrorReport* delete_slot = nullptr;
        zstr_StringListDelete(list, &delete_slot);
        FUZZ_CHECK(delete_slot == nullptr);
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
    return veqtest::utf8_as_written(text);
}

}  // namespace fuzz

#endif
