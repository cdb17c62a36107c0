// What the library needs of the host's common services library, zCommon: in the host, zCommon is
// the host's own library, not ours, so the library assumes no more of it than the section
// "What the library assumes of the host's zCommon" of docs/developing.md lists, one place for all
// of it (the imports are checked against tests/app/imports.txt, the rest by the strict build).
// Here: the scratch slot for calls whose failure the library does not judge, the storage handed to
// the time operations, and the release of the reports a call made but did not deliver.
#ifndef VEQ_HOST_SERVICES_H
#define VEQ_HOST_SERVICES_H

#include "zcommon.h"

namespace veq {

// Releases a report chain through standin_ReleaseErrorReport of the loaded zCommon, looked up at
// the first call (never when the library is loaded, which runs no code of its own). Without it,
// it does nothing. Null is accepted.
void release_reports(zerr_ErrorReport* report) noexcept;

// A slot for a zCommon call whose failure the library does not report: what the call leaves
// there is released when the slot goes, never delivered.
class ScratchSlot {
  public:
    ScratchSlot() = default;
    ~ScratchSlot() { release_reports(report_); }
    ScratchSlot(const ScratchSlot&) = delete;
    ScratchSlot& operator=(const ScratchSlot&) = delete;
    zerr_ErrorReport** get() noexcept { return &report_; }
    bool failed() const noexcept { return report_ != nullptr; }

  private:
    zerr_ErrorReport* report_ = nullptr;
};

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
