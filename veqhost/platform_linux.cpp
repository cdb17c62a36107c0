// What POSIX leaves to each system, on Linux: the program's own file is the link
// /proc/self/exe.
#include <limits.h>
#include <unistd.h>

#include "platform.h"
#include "text.h"

namespace veqhost {

std::u16string program_folder() {
    char self[PATH_MAX + 1] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, PATH_MAX);
    std::string folder = length > 0 ? std::string(self, static_cast<size_t>(length)) : "";
    folder.resize(folder.rfind('/') + 1);  // npos + 1 is 0: no folder
    std::u16string decoded;
    decode_utf8(folder, decoded);
    return decoded;
}

}  // namespace veqhost
