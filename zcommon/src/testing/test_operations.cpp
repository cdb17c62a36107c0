// The operations only tests call, beside fault injection's own (faults.cpp): they set and read
// what the services keep for them.
#include "append_lock.h"
#include "errors.h"
#include "lines/line_decoding.h"
#include "zcommon.h"

extern "C" {

// Passes a test's settings on to the zc services that keep them and reads their values back,
// holding no state here. The setters return 0 once the value is handed on.
ZCOMMON_API int ztst_SetAppendLockWait(int64_t milliseconds) {
    zc::set_longest_lock_wait(milliseconds);
    return 0;
}

ZCOMMON_API int64_t ztst_AppendLockWaitsGivenUp(void) {
    return zc::lock_waits_given_up();
}

ZCOMMON_API int64_t ztst_ReportsAlive(void) {
    return zc::reports_alive();
}

ZCOMMON_API int ztst_SetLineDecoding(const char* name) {
    zc::LineDecoding decoding = zc::LineDecoding::automatic;
    if (name == nullptr) {
        zc::set_line_decoding(zc::line_decoding_from_environment());
        return 0;
    }
    // The lookup runs first because it fills decoding. An unknown or unavailable name returns
    // before the setter, so the earlier choice stands.
    if (!zc::line_decoding_named(name, decoding) || !zc::line_decoding_available(decoding))
        return -1;
    zc::set_line_decoding(decoding);
    return 0;
}

ZCOMMON_API const char* ztst_LineDecoding(void) {
    const zc::LineDecoding decoding = zc::line_decoding();
    // A choice of automatic is answered with the widest transcoder's name instead.
    return zc::line_decoding_name(decoding == zc::LineDecoding::automatic ? zc::widest_transcoder()
                                                                          : decoding);
}

}  // extern "C"
