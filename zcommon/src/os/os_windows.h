// What the two Windows files of zCommon's system layer share.
#ifndef ZCOMMON_OS_WINDOWS_H
#define ZCOMMON_OS_WINDOWS_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>

#include "os/os.h"

namespace zc::os {

// Not in every SDK's headers; the system's own code for "not supported on a directory", which
// opening a directory as a file answers.
inline constexpr DWORD kDirectoryNotSupported = 336;

// The failure code of the last call, never 0.
inline ErrorCode last_error() {
    const DWORD error = GetLastError();
    return error != 0 ? static_cast<ErrorCode>(error) : ERROR_GEN_FAILURE;
}

// Takes (lock) or releases the exclusive lock of the byte at offset, without waiting: kLockHeld
// while another handle holds it. A range locked so keeps other handles from reading or writing
// it, so a lock beside data lies far past any end.
ErrorCode lock_one_byte(HANDLE file, uint64_t offset, bool lock);

// A path as the wide API is handed it: as it is, or in its extended form once its full form is
// long (see extended_path.h), so that no call meets the system's 260-character limit. Every call
// of this layer that passes a path takes it from here.
class SystemPath {
  public:
    explicit SystemPath(const std::u16string& path);
    const wchar_t* wide() const { return reinterpret_cast<const wchar_t*>(form_.c_str()); }

  private:
    std::u16string form_;
};

}  // namespace zc::os

#endif
