// What the library needs of the host's common services library, zCommon.
//
// In the host, zCommon is the host's own library, not ours, so the library assumes no more of it
// than this:
// - It imports exactly the operations listed in tests/app/imports.txt, with the behaviour
//   zcommon.h gives them; the build checks the import table against that list. A DLL importing a
//   name the host's zCommon does not export would not load at all.
// - Releasing a report chain has no operation of that list, and the library calls no operation
//   outside it under a guessed name and signature. Only our stand-in zCommon's own extension,
//   standin_ReleaseErrorReport, is looked up when first needed (release_reports below), so that
//   veqhost and the leak checks see every report released; against a zCommon without it (the
//   host's) the reports a call made but did not deliver are left to the host.
// - The time value of ztim_Time and the broken-down fields of ztim_Localtime and ztim_Strftime
//   have the host's layout, which the library never reads: it hands zCommon zeroed, aligned
//   storage far larger than any plausible layout (TimeValue, TimeFields).
// - A position told by zfio_Tell is opaque: it is kept in the type zfio_Tell returns, only to be
//   passed back to zfio_CompatibleFseek after a seek to the start, never compared or computed
//   with. Which of two lines came later is told by the order of the reads. So a host whose
//   positions are 32-bit serves files under 2 GiB; where its positions are 64-bit, larger ones.
// - A slot is given to every operation that takes one, and no operation is given a null it does
//   not accept: where the library does not judge a call's failure, it passes a scratch slot
//   (ScratchSlot below) whose report is released, never delivered.
// - zfio_Seek is judged by its slot, zpmg_PutBooleanPreference too; neither's return value is
//   read. A list's count comes from zstr_StringListCount, its entries from its second member.
// - Formats hold only %s (a wide string), %c, %d with flags and width, and %%.
// - zfio_FileExists may count directories. veqdcreate does not use it: only a directory exists
//   also with "/" after its name. veqfdelete's test does, and on such a zCommon its unlink of a
//   directory fails and is reported, and nothing is lost (veqfmove renames a directory whole).
// - Beyond these, one property zCommon does not promise in so many words: %s in a format is a
//   wide string (every report format relies on it).
// - The history writers' looks (appending.h) read nothing of a buffer past a read's terminator,
//   open the file before the writer does and again beside it (and alone where that is refused),
//   and seek two bytes before the end or, where that is refused, read the file from its start.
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
