// The strict build (ZCOMMON_STRICT): for tests only. In production the library runs against a
// host's zCommon that keeps only a short list of promises; the strict build keeps exactly those
// and fails deterministically, by aborting or with another allowed value, on every use beyond
// them, so that the library's tests catch any reliance on more. Everything that differs lives
// here; each operation calls these helpers, which cost nothing in the ordinary build. kStrict is a
// constant rather than a macro test so that both branches compile in every build.
#ifndef ZCOMMON_STRICT_H
#define ZCOMMON_STRICT_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>

#include "utf.h"
#include "zcommon.h"

namespace zc::strict {

#if defined(ZCOMMON_STRICT)
inline constexpr bool kStrict = true;
#else
inline constexpr bool kStrict = false;
#endif

// Says on standard error which operation was misused and how, then aborts.
[[noreturn, gnu::cold]] inline void refuse(const char* operation, const std::string& problem) {
    std::fprintf(stderr, "zCommon (strict): %s: %s\n", operation, problem.c_str());
    std::abort();
}

// ---- null where none is accepted ----

// Every operation that takes a slot, but zfio_Seek and zfio_Tell, needs a real one: the counted
// ones refuse a null slot in their opening (CountedCall), the releasing ones here.
inline void require_slot(zerr_ErrorReport** slot, const char* operation) {
    if constexpr (kStrict) {
        if (slot == nullptr) refuse(operation, "null slot");
    }
}

inline void require_list(const zstr_StringList* list, const char* operation) {
    if constexpr (kStrict) {
        if (list == nullptr) refuse(operation, "null list");
    }
}

// ---- answers and results ----

// Strict: true answers are 2 and -1 by turns across the process, so that a caller comparing with
// 1 is caught; false stays 0. Ordinary: the answer as it is.
inline constinit std::atomic<uint32_t> true_answers{0};
inline int truth(int answer) noexcept {
    if constexpr (kStrict) {
        if (answer == 0) return 0;
        return true_answers.fetch_add(1, std::memory_order_relaxed) % 2 == 0 ? 2 : -1;
    } else {
        return answer;
    }
}

// The result of an operation that returns 0 on success and -1 on failure; strict: 1 and 0.
inline int status(int result) noexcept {
    if constexpr (kStrict) {
        return result == 0 ? 1 : 0;
    } else {
        return result;
    }
}

// The result of an operation whose return value is given to nobody: its slot alone tells a
// failure (zfio_CompatibleFseek has none; its effect tells). Strict: 0, 1, -1 and 7 by turns
// across the process, success or not. Ordinary: the result as it is.
inline constinit std::atomic<uint32_t> unpromised_results{0};
inline int unpromised(int result) noexcept {
    if constexpr (kStrict) {
        constexpr int kTurns[] = {0, 1, -1, 7};
        return kTurns[unpromised_results.fetch_add(1, std::memory_order_relaxed) % 4];
    } else {
        return result;
    }
}

// Strict: whether a file test counts a directory as existing. The promise is only "non-zero if
// it exists", so a directory is counted as a file too, as a test built on stat would.
inline constexpr bool kFileTestCountsDirectories = kStrict;

// ---- list layout ----

// The entry count: the list's first member, which the strict build names apart so that code
// outside zCommon cannot read it by name.
inline int32_t& entry_count(zstr_StringList& list) noexcept {
#if defined(ZCOMMON_STRICT)
    return list.entry_count;
#else
    return list.count;
#endif
}
inline int32_t entry_count(const zstr_StringList& list) noexcept {
    return entry_count(const_cast<zstr_StringList&>(list));
}

// ---- positions ----

// Strict: a told position is INT32_MAX minus the byte offset, so told values fall as the file
// advances and are never 0 or -1. zfio_CompatibleFseek takes back a value its handle told; any
// other value aborts, but for kFailedTell where a tell given no slot failed: that caller could
// not see the failure, so the seek fails without effect.
inline constexpr zfio_Position kFailedTell = -1;
struct ToldPositions {
    std::unordered_set<zfio_Position> values;  // told by calls that succeeded
    bool unseen_failure = false;               // a call given no slot failed
};

// The value told for a byte offset; -1 where it does not fit.
constexpr zfio_Position told_value(int64_t offset) noexcept {
    return offset >= 0 && offset < INT32_MAX ? static_cast<zfio_Position>(INT32_MAX - offset) : -1;
}
constexpr int64_t offset_of_told(zfio_Position value) noexcept {
    return int64_t{INT32_MAX} - value;
}

// ---- reading ----

// Strict: zfio_Fgets writes zeros, line feeds and letters into every unit after the terminator
// up to count, so that a caller reading past the terminator is caught.
inline void scribble_past_terminator(char16_t* buffer, size_t terminator, size_t count) noexcept {
    if constexpr (kStrict) {
        constexpr char16_t kScribble[] = {u'\0', u'\n', u'Q', u'\0', u'x'};
        for (size_t i = terminator + 1; i < count; ++i) {
            buffer[i] = kScribble[i % std::size(kScribble)];
        }
    }
}

// ---- settings for some test runs ----
// Two further freedoms of a host's zCommon, each switched on by an environment variable (any
// value but empty or "0") for test runs made in addition, so that the ordinary path is still run
// strictly too.

inline bool setting(const char* name) noexcept {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}
// A second open of a file that is open for writing is refused, as a Windows zCommon opening with
// a narrow share mode would refuse it.
inline bool refuses_open_beside_writer() noexcept {
    return kStrict && setting("ZCOMMON_STRICT_EXCLUSIVE_WRITERS");
}
// zfio_Seek from the end (origin 2) fails for any offset but 0.
inline bool refuses_end_offsets() noexcept {
    return kStrict && setting("ZCOMMON_STRICT_NO_END_OFFSETS");
}

// The files open for writing, by the name their path leads to; a handle registers while open.
class OpenWriters {
  public:
    // The name a file is known by here, or empty when it cannot be told.
    static std::filesystem::path identity(const std::u16string& path) noexcept {
        try {
            return std::filesystem::weakly_canonical(std::filesystem::path(path));
        } catch (...) {
            return {};
        }
    }
    static bool holds(const std::filesystem::path& name) {
        const std::lock_guard lock(mutex());
        return !name.empty() && names().contains(name);
    }
    static void add(const std::filesystem::path& name) {
        const std::lock_guard lock(mutex());
        if (!name.empty()) names().insert(name);
    }
    static void remove(const std::filesystem::path& name) noexcept {
        const std::lock_guard lock(mutex());
        if (const auto found = names().find(name); found != names().end()) names().erase(found);
    }

  private:
    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    static std::multiset<std::filesystem::path>& names() {
        static std::multiset<std::filesystem::path> instance;
        return instance;
    }
};

// Kept by a handle open for writing while refuses_open_beside_writer() holds.
class WriterRegistration {
  public:
    WriterRegistration() = default;
    WriterRegistration(const WriterRegistration&) = delete;
    WriterRegistration& operator=(const WriterRegistration&) = delete;
    ~WriterRegistration() {
        if (!name_.empty()) OpenWriters::remove(name_);
    }
    void hold(std::filesystem::path name) {
        OpenWriters::add(name);
        name_ = std::move(name);
    }

  private:
    std::filesystem::path name_;
};

// ---- text ----

// Strict: text mode keeps the carriage return before a line feed on reading.
inline constexpr bool kReadingDropsCarriageReturn = !kStrict;

// Strict: aborts on any conversion of format other than %s, %c, %d with flags and a decimal width
// (no precision, no '*', no length), and %%.
inline void check_format(const char16_t* format, const char* operation) {
    if constexpr (kStrict) {
        if (format == nullptr) return;
        for (const char16_t* p = format; *p != u'\0'; ++p) {
            if (*p != u'%') continue;
            const char16_t* start = p++;
            if (*p == u'%') continue;
            while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'0' || *p == u'#') ++p;
            while (*p >= u'0' && *p <= u'9') ++p;
            if (*p == u'd' || ((*p == u's' || *p == u'c') && p == start + 1)) continue;
            // Shown up to its conversion letter, past any precision, '*' or length.
            while (*p == u'.' || *p == u'*' || (*p >= u'0' && *p <= u'9') || *p == u'h' ||
                   *p == u'l' || *p == u'L' || *p == u'j' || *p == u'z' || *p == u't') {
                ++p;
            }
            const size_t length = static_cast<size_t>(p - start) + (*p == u'\0' ? 0 : 1);
            refuse(operation,
                   "unsupported conversion \"" + to_utf8({start, length}) + "\" in a format");
        }
    }
}

// ---- heap ----

// Strict: a block starts 8 bytes past a 16-byte boundary, so that a caller relying on more
// alignment is caught; the start of the allocation is kept in the 8 bytes before the block.
inline constexpr size_t kBlockRoom = 24;  // to reach such an address and keep the start

// count and size are not 0.
inline void* misaligned_calloc(size_t count, size_t size) noexcept {
    if (count > (SIZE_MAX - kBlockRoom) / size) return nullptr;
    void* allocation = std::calloc(count * size + kBlockRoom, 1);
    if (allocation == nullptr) return nullptr;
    const size_t misalignment = reinterpret_cast<uintptr_t>(allocation) % 16;
    // 8 to 23 bytes past the start, 8 past a 16-byte boundary.
    unsigned char* block = static_cast<unsigned char*>(allocation) + 8 + (16 - misalignment) % 16;
    std::memcpy(block - 8, &allocation, sizeof allocation);
    return block;
}

inline void misaligned_free(void* block) noexcept {
    if (block == nullptr) return;
    void* allocation = nullptr;
    std::memcpy(&allocation, static_cast<unsigned char*>(block) - 8, sizeof allocation);
    std::free(allocation);
}

// Strict: zmsc_HeapFreeEx releases the block and leaves the pointer as it was.
inline constexpr bool kFreeClearsPointer = !kStrict;

}  // namespace zc::strict

#endif
