// What other services take from the file-system operations (filesystem.cpp).
#ifndef ZCOMMON_FILESYSTEM_H
#define ZCOMMON_FILESYSTEM_H

#include <string>

#include "os/error_codes.h"

namespace zc {

// Creates path and every missing parent.
os::ErrorCode make_directories(const std::u16string& path, int mode);

}  // namespace zc

#endif
