// veqappfuncs: the application functions a host's macro language calls by name.
//
// The library exports, for every name that veqappfuncsInstanceTitleListGet hands out, a function
// veqappfuncs<name> of the type veq_ApplicationFunction. Each returns a string list that belongs
// to the caller, or null; a failure is told only by the report it delivers to the caller's slot.
#ifndef VEQAPPFUNCS_H
#define VEQAPPFUNCS_H

#include <stdint.h>

#include "zcommon.h"

#ifdef __cplusplus
extern "C" {
#endif

// host_value and host_context are the host's own and are never read. arguments holds count
// strings (null when count is 0). slot, when not null, is cleared on entry and receives the
// report of the call's last failure.
typedef zstr_StringList* (*veq_ApplicationFunction)(void* host_value, void* host_context,
                                                    int32_t count, const char16_t* const* arguments,
                                                    zerr_ErrorReport** slot);

// Hands out the function names, in table order: *names receives an array of *count names, each
// the caller's, as is the array (release them with zmsc_HeapFreeEx). Always returns 0; when
// memory runs out the array holds the names copied so far, or is null.
typedef int32_t (*veq_InstanceTitleListGet)(uint32_t* count, char16_t*** names);

#ifdef __cplusplus
}
#endif

#endif
