// What the POSIX files of zCommon's system layer share.
#ifndef ZCOMMON_OS_POSIX_H
#define ZCOMMON_OS_POSIX_H

#include <errno.h>
#include <sys/types.h>

#include <optional>

#include "os/os.h"

namespace zc::os {

// The failure code of the last call, never 0.
inline ErrorCode last_error() {
    return errno != 0 ? errno : EIO;
}

// The process's umask where the system tells it without changing it (os_umask_linux.cpp reads
// /proc/self/status); nullopt where it does not tell, as POSIX itself never does
// (os_umask_posix.cpp).
std::optional<mode_t> told_umask();

}  // namespace zc::os

#endif
