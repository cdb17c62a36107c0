// The umask on a POSIX system that has no way to tell it but umask(), which changes it.
#include "os/os_posix.h"

namespace zc::os {

std::optional<mode_t> told_umask() {
    return std::nullopt;
}

}  // namespace zc::os
