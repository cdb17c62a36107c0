// What the library needs of the host's common services library, zCommon.
//
// In the host, zCommon is the host's own library, not ours, so the library assumes no more of it
// than this:
// - It imports exactly the operations listed in tests/app/imports.txt, with the behaviour
//   zcommon.h gives them; the build checks the import table against that list. A DLL importing a
//   name the host's zCommon does not export would not load at all.
// - Releasing a report chain has no operation of that list: the frame finds zCommon's
//   zerr_ReleaseErrorReport when it first needs it (release_reports below). Where the loaded
//   zCommon has none, the reports a call made but did not deliver are left to the host.
// - The time value of ztim_Time and the broken-down fields of ztim_Localtime and ztim_Strftime
//   have the host's layout, which the library never reads: it hands zCommon zeroed, aligned
//   storage far larger than any plausible layout (TimeValue, TimeFields).
// - A position told by zfio_Tell is only stored, compared with another told position and passed
//   back to zfio_CompatibleFseek; nothing is computed from it. So a host whose positions are
//   32-bit serves files under 2 GiB.
#ifndef VEQ_HOST_SERVICES_H
#define VEQ_HOST_SERVICES_H

#include "zcommon.h"

namespace veq {

// Releases a report chain through the loaded zCommon's release operation, looked up at the first
// call (never when the library is loaded, which runs no code of its own). Without such an
// operation it does nothing. Null is accepted.
void release_reports(zerr_ErrorReport* report) noexcept;

// Storage for one time value and for one set of broken-down time fields, in the host's layout.
struct alignas(16) TimeValue {
    unsigned char bytes[64] = {};
    int64_t* get() noexcept { return reinterpret_cast<int64_t*>(bytes); }
};
struct alignas(16) TimeFields {
    unsigned char bytes[256] = {};
    ztim_Fields* get() noexcept { return reinterpret_cast<ztim_Fields*>(bytes); }
};

}  // namespace veq

#endif
