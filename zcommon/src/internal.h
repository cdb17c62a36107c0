// What the modules of zCommon share: fault injection, report making, UTF conversion, the heap
// and the formatter. Code inside zCommon calls these, never the exported operations, so that the
// call counts of fault injection see only calls from outside.
#ifndef ZCOMMON_INTERNAL_H
#define ZCOMMON_INTERNAL_H

#include <cstdarg>
#include <cstdint>
#include <iterator>
#include <new>
#include <string>
#include <string_view>

#include "os/os.h"
#include "zcommon.h"

// Reading 16 bytes at a time. The line reader reads only bytes of its buffer; the searches of
// zero-terminated text read aligned blocks, which may hold bytes past the terminator. A build
// whose checker sees every byte read (AddressSanitizer, the fuzz targets) searches unit by unit.
#if defined(__SANITIZE_ADDRESS__)
#define ZC_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZC_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SSE2__) && !defined(ZC_ADDRESS_SANITIZER)
#define ZC_BLOCK_SEARCH 1
#else
#define ZC_BLOCK_SEARCH 0
#endif

namespace zc {

// ---- fault injection (faults.cpp) ----

// The operations that ZCOMMON_FAIL can make fail: every operation but the releasing ones, the
// ztxt_ functions and the making of reports.
// clang-format off
#define ZC_FAILABLE_OPERATIONS(X) \
    X(zfio_Open) \
    X(zfio_Close) \
    X(zfio_FileWriteFormatted) \
    X(zfio_Fgets) \
    X(zfio_Seek) \
    X(zfio_Tell) \
    X(zfio_CompatibleFseek) \
    X(zfio_FileExists) \
    X(zfio_FileNameExistAsFileOrDir) \
    X(zfio_FileUnlink) \
    X(zfio_FileCopy) \
    X(zfio_MakeDir) \
    X(zfio_Frename) \
    X(zstr_StringListAppend) \
    X(zstr_StringToStringList) \
    X(zstr_LongToStringList) \
    X(zstr_SplitString) \
    X(zstr_StringListCount) \
    X(zstr_Duplicate) \
    X(zstr_QuoteString) \
    X(zstr_SubString) \
    X(zmsc_HeapCalloc) \
    X(ztim_Time) \
    X(ztim_Localtime) \
    X(ztim_Strftime) \
    X(zpmg_GetBooleanPreference) \
    X(zpmg_PutBooleanPreference)
// clang-format on

enum class Op {
#define ZC_OPERATION_ENUM(name) name,
    ZC_FAILABLE_OPERATIONS(ZC_OPERATION_ENUM)
#undef ZC_OPERATION_ENUM
};

inline constexpr const char* kOperationNames[] = {
#define ZC_OPERATION_NAME(name) #name,
    ZC_FAILABLE_OPERATIONS(ZC_OPERATION_NAME)
#undef ZC_OPERATION_NAME
};
inline constexpr const char16_t* kOperationNames16[] = {
#define ZC_OPERATION_NAME16(name) u"" #name,
    ZC_FAILABLE_OPERATIONS(ZC_OPERATION_NAME16)
#undef ZC_OPERATION_NAME16
};

// The operation's name, as its reports and ZCOMMON_FAIL spell it.
constexpr const char16_t* name_of(Op op) {
    return kOperationNames16[static_cast<size_t>(op)];
}

// Counts one call of op from outside zCommon; true when fault injection makes this call fail.
// Only CountedCall calls it.
#if defined(ZCOMMON_FAULT_INJECTION)
struct FaultCounts {
    int64_t calls[std::size(kOperationNames)] = {};
    // Until ZCOMMON_FAIL is read, and while any failure is planned: each call asks the plan.
    bool consult_plan = true;
};
extern constinit FaultCounts fault_counts;
bool planned_failure(Op op);

inline bool injected_failure(Op op) {
    ++fault_counts.calls[static_cast<size_t>(op)];
    if (fault_counts.consult_plan) [[unlikely]]
        return planned_failure(op);
    return false;
}
#else
constexpr bool injected_failure(Op) {
    return false;
}
#endif

// The opening of every failable operation, its first statement: counts the call before any
// argument is looked at, so that "op@N" names the N-th call whatever it was given, and keeps
// whether fault injection makes this call fail. The operation tests injected() where its failure
// belongs (ZC_INJECTED below also reports it): at once, or once its handle or path is known to be
// usable. With nothing planned it costs one increment and one predictable branch, and nothing at
// all where fault injection is not compiled in.
#if defined(ZCOMMON_STRICT)
// The strict build's end of an operation given a null slot (testing/faults.cpp).
[[noreturn]] void refuse_null_slot(Op op);
#endif

class CountedCall {
  public:
    explicit CountedCall(Op op) : op_(op), injected_(injected_failure(op)) {}
    // The opening of an operation that takes a slot and needs a real one (every one but zfio_Seek
    // and zfio_Tell): the strict build refuses a null slot, so that no operation can forget to.
    CountedCall(Op op, zerr_ErrorReport** slot) : CountedCall(op) {
#if defined(ZCOMMON_STRICT)
        if (slot == nullptr) refuse_null_slot(op);
#else
        static_cast<void>(slot);
#endif
    }
    CountedCall(const CountedCall&) = delete;
    CountedCall& operator=(const CountedCall&) = delete;

    Op op() const noexcept {
        return op_;
    }
    bool injected() const noexcept {
        return injected_;
    }

  private:
    Op op_;
    bool injected_;
};

// The error code under which an injected failure is reported.
inline constexpr os::ErrorCode kInjectedFault = -1;
// Failures of zCommon's own, reported with their own wording.
inline constexpr os::ErrorCode kOutOfMemory = -2;
inline constexpr os::ErrorCode kInvalidPath = -3;
inline constexpr os::ErrorCode kInvalidArgument = -4;
inline constexpr os::ErrorCode kDamagedFile = -5;
inline constexpr os::ErrorCode kNoConfigurationFolder = -6;
// What os::open gives for a FIFO or a device opened for reading, or a block device for writing.
inline constexpr os::ErrorCode kNotRegularFile = -7;
// A position that the strict build cannot tell in 32 bits.
inline constexpr os::ErrorCode kPositionOutOfRange = -8;
// What the strict build refuses under its settings for some test runs (strict.h).
inline constexpr os::ErrorCode kOpenForWriting = -9;
inline constexpr os::ErrorCode kEndOffset = -10;
// A FIFO's or a socket's reader made no room for a write in the time a write may wait.
inline constexpr os::ErrorCode kReaderTakesNothing = -20;
// Text from the system (an environment variable's value) that is not UTF-8.
inline constexpr os::ErrorCode kNotUtf8 = -21;
// A link that the kernel's protected-symlinks rule would not follow (os::final_target).
inline constexpr os::ErrorCode kForeignLink = -22;
// Another process holds a lock file's lock (os::try_lock); reported once a store gave up waiting.
inline constexpr os::ErrorCode kLockHeld = -23;
// A regular file that the kernel's protected-regular rule covers (os::final_target).
inline constexpr os::ErrorCode kForeignFile = -24;
// The system's source of random bits gave none (a copy's temporary name needs them).
inline constexpr os::ErrorCode kNoRandomBits = -25;

// ---- reports (errors.cpp) ----

// Stores a new report of operation in slot (when there is one), holding the slot's report as its
// previous one. message is a format of the formatter below.
void fail(zerr_ErrorReport** slot, const char16_t* operation, int line, const char16_t* message,
          ...);
// "<what> <path>: <reason>", or "<what>: <reason>" without a path.
void fail_with_reason(zerr_ErrorReport** slot, const char16_t* operation, int line,
                      const char16_t* what, const std::u16string* path, os::ErrorCode error);
// The wording of an error code, the system's or zCommon's own.
std::u16string reason_text(os::ErrorCode error);

#define ZC_FAIL(slot, op, ...) ::zc::fail(slot, ::zc::name_of(op), __LINE__, __VA_ARGS__)
#define ZC_FAIL_REASON(slot, op, what, path, error) \
    ::zc::fail_with_reason(slot, ::zc::name_of(op), __LINE__, what, path, error)

// Where an operation that reports fails on purpose: when fault injection makes the counted call
// fail, reports "<what> <path>: injected fault" (no path: "<what>: injected fault") in slot and is
// true; the operation then returns its failure result at once.
#define ZC_INJECTED(slot, call, what, path) \
    ((call).injected() && (::zc::report_injected(slot, (call).op(), __LINE__, what, path), true))
// Reports an injected failure of op.
void report_injected(zerr_ErrorReport** slot, Op op, int line, const char16_t* what,
                     const std::u16string* path);

// Runs body; an exception (memory running out) becomes a report of op and the failure value, so
// none leaves zCommon.
template <class Result, class Body>
Result shielded(zerr_ErrorReport** slot, Op op, Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        ZC_FAIL_REASON(slot, op, u"Cannot complete the operation", nullptr, kOutOfMemory);
        return failure;
    }
}

// ---- UTF-8 and UTF-16 (utf.cpp; decoding one character: shared/utf8_decoding.h) ----

// Appends the UTF-8 form; a lone surrogate becomes U+FFFD.
void append_utf8(std::string& out, std::u16string_view text);
std::string to_utf8(std::u16string_view text);
std::u16string from_utf8(std::string_view bytes);
bool has_lone_surrogate(std::u16string_view text);
// Appends the code point as one or two UTF-16 units.
void append_utf16(std::u16string& out, char32_t code_point);

// ---- heap (heap.cpp) ----

// Blocks that callers release with zmsc_HeapFreeEx. Null when memory runs out.
void* heap_calloc(size_t count, size_t size) noexcept;
void heap_free(void* block) noexcept;
char16_t* heap_string(std::u16string_view text) noexcept;

// ---- formatted text (format.cpp) ----

// Applies a UTF-16 format (the conversions of ztxt_Text_sprintf) to its arguments.
std::u16string vformat(const char16_t* format, va_list arguments);

// ---- searches of wide text (text_search.cpp, with ztxt_Text_strlen, strstr, strchr, strrchr) ----

size_t text_length(const char16_t* text) noexcept;
// The first occurrence of sought in text (text itself for an empty sought), or null.
const char16_t* text_find(const char16_t* text, const char16_t* sought) noexcept;

// ---- lists (strings.cpp) ----

zstr_StringList* list_new() noexcept;
// False when memory runs out; the list is then unchanged.
bool list_append(zstr_StringList* list, std::u16string_view text) noexcept;
void list_delete(zstr_StringList* list) noexcept;

// ---- file system (filesystem.cpp) ----

// Creates path and every missing parent.
os::ErrorCode make_directories(const std::u16string& path, int mode);

}  // namespace zc

#endif
