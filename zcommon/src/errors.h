// Making reports: every failure an operation reports goes through these.
#ifndef ZCOMMON_ERRORS_H
#define ZCOMMON_ERRORS_H

#include <cstdint>
#include <string>

#include "os/error_codes.h"
#include "testing/faults.h"
#include "zcommon.h"

namespace zc {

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

// The reports made and not yet released, for tests (ztst_ReportsAlive).
int64_t reports_alive() noexcept;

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

}  // namespace zc

#endif
