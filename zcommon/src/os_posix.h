// What the two POSIX files of zCommon's system layer share.
#ifndef ZCOMMON_OS_POSIX_H
#define ZCOMMON_OS_POSIX_H

#include <errno.h>

#include "os.h"

namespace zc::os {

// The failure code of the last call, never 0.
inline ErrorCode last_error() {
    return errno != 0 ? errno : EIO;
}

}  // namespace zc::os

#endif
