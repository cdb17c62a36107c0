// The umask as Linux tells it: the "Umask:" line of /proc/self/status (Linux 4.7 on), read
// without the umask() call that would change it for every thread for a moment.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "os/os_posix.h"

namespace zc::os {

std::optional<mode_t> told_umask() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[4096];
    size_t size = 0;
    for (;;) {
        const ssize_t n = ::read(fd, text + size, sizeof text - 1 - size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size += static_cast<size_t>(n);
        if (size == sizeof text - 1) break;
    }
    ::close(fd);
    text[size] = '\0';
    // "Umask:" starts a line of its own, near the top.
    for (const char* line = text; line != nullptr && *line != '\0';) {
        if (::strncmp(line, "Umask:", 6) == 0) {
            const char* digit = line + 6;
            while (*digit == ' ' || *digit == '\t') ++digit;
            mode_t mask = 0;
            bool any = false;
            for (; *digit >= '0' && *digit <= '7'; ++digit, any = true) {
                mask = static_cast<mode_t>(mask * 8 + static_cast<mode_t>(*digit - '0'));
            }
            if (any && (*digit == '\n' || *digit == '\0')) return mask & 0777;
            break;
        }
        line = ::strchr(line, '\n');
        if (line != nullptr) ++line;
    }
    return std::nullopt;
}

}  // namespace zc::os
