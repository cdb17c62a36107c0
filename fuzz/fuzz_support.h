// What every fuzz target shares: a private folder for its files (the test-support core's), the
// application functions called through their exports as the host calls them, and the checks
// every result must pass.
#ifndef VEQ_FUZZ_SUPPORT_H
#define VEQ_FUZZ_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// Calls an export with the arguments as the host does, checks that what it gave is sound (no
// null entry in a result list, every report with a function and a message) and releases it.
inline veqtest::CallResult call(veq_ApplicationFunction function,
                                const std::vector<std::u16string>& arguments) {
    veqtest::CallResult outcome = veqtest::call_and_copy(function, arguments);
    for (const std::string& fault : outcome.faults) std::fprintf(stderr, "%s\n", fault.c_str());
    FUZZ_CHECK(outcome.faults.empty());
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
