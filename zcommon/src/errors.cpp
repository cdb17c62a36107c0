// Error reports: a chain of function, line, severity and message, newest first.
#include <atomic>
#include <cstdlib>

#include "errors.h"
#include "format.h"
#include "heap.h"
#include "os/error_codes.h"
#include "os/os.h"
#include "testing/strict.h"

// Builds and releases chains of failure reports. A failing operation hands the caller's slot to
// fail or fail_with_reason; make_report puts a new report in front of the chain found there, and
// the slot then points to the newest. A report owns its two strings and the chain behind it, so
// releasing the newest frees the older ones too. When memory runs out while reporting, the new
// report is dropped and the older chain stays as it was.
struct zerr_ErrorReport {
    char16_t* function;
    int line;
    int severity;
    char16_t* message;
    zerr_ErrorReport* previous;
};

namespace zc {
namespace {

std::atomic<int64_t> reports_alive_count{0};  // made and not yet released

zerr_ErrorReport* make_report(const char16_t* function, int line, int severity,
                              zerr_ErrorReport* previous, const char16_t* format,
                              va_list arguments) noexcept {
    auto* report = static_cast<zerr_ErrorReport*>(heap_calloc(1, sizeof(zerr_ErrorReport)));
    // Callers store the result in place of the old chain head, so returning null here would lose
    // the reports already made.
    if (report == nullptr) return previous;
    // Formatting allocates and may throw, and this function is noexcept; a null message sends that
    // failure into the same cleanup as a failed heap_string.
    try {
        report->message = heap_string(format == nullptr ? u"" : vformat(format, arguments));
    } catch (...) {
        report->message = nullptr;
    }
    report->function = heap_string(function == nullptr ? u"" : function);
    // Both strings or no report: a report made here has a non-null function and message. A null
    // format or function was turned into an empty string above, so it does not count as a failure.
    if (report->message == nullptr || report->function == nullptr) {
        heap_free(report->message);
        heap_free(report->function);
        heap_free(report);
        return previous;
    }
    report->line = line;
    report->severity = severity;
    report->previous = previous;
    // Counted only once the report is complete, so dropped ones do not show;
    // standin_ReleaseErrorReport subtracts one for each report it frees.
    reports_alive_count.fetch_add(1, std::memory_order_relaxed);
    return report;
}

}  // namespace

// The slot must hold null or a live report, because its old value is read and becomes the new
// report's previous one. Reports made here have severity 1.
void fail(zerr_ErrorReport** slot, const char16_t* operation, int line, const char16_t* message,
          ...) {
    if (slot == nullptr) return;
    va_list arguments;
    va_start(arguments, message);
    *slot = make_report(operation, line, 1, *slot, message, arguments);
    va_end(arguments);
}

std::u16string reason_text(os::ErrorCode error) {
    switch (error) {
        case kInjectedFault: return u"injected fault";
        case kOutOfMemory: return u"out of memory";
        case kInvalidPath: return u"the name holds an unpaired surrogate";
        case kInvalidArgument: return u"invalid argument";
        case kDamagedFile: return u"the file is damaged";
        case kNoConfigurationFolder: return u"no configuration folder is known";
        case kNotRegularFile: return u"not a regular file";
        case kPositionOutOfRange: return u"the position does not fit in 32 bits";
        case kOpenForWriting: return u"the file is open for writing";
        case kEndOffset: return u"a seek from the end takes no offset here";
        case kReaderTakesNothing: return u"the reader took nothing for 5 seconds";
        case kNotUtf8: return u"the text is not valid UTF-8";
        case kForeignLink:
            return u"a link in a shared folder (sticky and writable by all) made by neither this "
                   u"user nor the folder's owner";
        case kLockHeld: return u"another process has held the store's lock for 5 seconds";
        case kNoRandomBits: return u"the system gave no random bits";
        case kForeignFile:
            return u"a file in a shared folder (sticky and writable by all) owned by neither this "
                   u"user nor the folder's owner";
        // A code with no wording above is taken as one of the system's.
        default: return os::error_text(error);
    }
}

void fail_with_reason(zerr_ErrorReport** slot, const char16_t* operation, int line,
                      const char16_t* what, const std::u16string* path, os::ErrorCode error) {
    if (slot == nullptr) return;
    try {
        const std::u16string reason = reason_text(error);
        if (path != nullptr) {
            // The path is an argument and not part of the format, so a percent sign in a file name
            // is printed as it stands. Example: "Cannot open file a.txt: invalid argument".
            fail(slot, operation, line, u"%s %s: %s", what, path->c_str(), reason.c_str());
        } else {
            fail(slot, operation, line, u"%s: %s", what, reason.c_str());
        }
    } catch (...) {
        // Building the reason allocates and may throw; the report then still says what failed,
        // without the path and the reason.
        fail(slot, operation, line, u"%s", what);
    }
}

void report_injected(zerr_ErrorReport** slot, Op op, int line, const char16_t* what,
                     const std::u16string* path) {
    fail_with_reason(slot, name_of(op), line, what, path, kInjectedFault);
}

int64_t reports_alive() noexcept {
    return reports_alive_count.load(std::memory_order_relaxed);
}

}  // namespace zc

extern "C" {

// The new report takes over previous, so the caller goes on with the returned pointer alone. When
// memory runs out that pointer is previous itself.
ZCOMMON_API zerr_ErrorReport* zerr_CreateErrorReport(const char16_t* function, int line,
                                                     int severity, zerr_ErrorReport* previous,
                                                     const char16_t* format, ...) {
    zc::strict::check_format(format, "zerr_CreateErrorReport");
    va_list arguments;
    va_start(arguments, format);
    zerr_ErrorReport* report =
        zc::make_report(function, line, severity, previous, format, arguments);
    va_end(arguments);
    return report;
}

// The text belongs to the report and is freed with it, so a caller that needs it longer must copy
// it.
ZCOMMON_API const char16_t* zerr_ReportFunction(const zerr_ErrorReport* report) {
    return report == nullptr ? nullptr : report->function;
}
ZCOMMON_API int zerr_ReportLine(const zerr_ErrorReport* report) {
    return report == nullptr ? 0 : report->line;
}
ZCOMMON_API int zerr_ReportSeverity(const zerr_ErrorReport* report) {
    return report == nullptr ? 0 : report->severity;
}
ZCOMMON_API const char16_t* zerr_ReportMessage(const zerr_ErrorReport* report) {
    return report == nullptr ? nullptr : report->message;
}
ZCOMMON_API zerr_ErrorReport* zerr_ReportPrevious(const zerr_ErrorReport* report) {
    return report == nullptr ? nullptr : report->previous;
}

ZCOMMON_API void standin_ReleaseErrorReport(zerr_ErrorReport* report) {
    while (report != nullptr) {
        // Read before the report is freed below. Walking the chain in a loop keeps the stack use
        // constant however long the chain is.
        zerr_ErrorReport* previous = report->previous;
        zc::heap_free(report->function);
        zc::heap_free(report->message);
        zc::heap_free(report);
        zc::reports_alive_count.fetch_sub(1, std::memory_order_relaxed);
        report = previous;
    }
}

#if !defined(ZCOMMON_WITHOUT_HOST_RELEASE)
// Defining ZCOMMON_WITHOUT_HOST_RELEASE leaves this name out, while the function it forwards to
// stays defined.
ZCOMMON_API void zerr_ReleaseErrorReport(zerr_ErrorReport* report) {
    standin_ReleaseErrorReport(report);
}
#endif

}  // extern "C"
