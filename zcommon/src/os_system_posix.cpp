// The rest of the system on POSIX: error wording, environment, clock and local time.
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "internal.h"
#include "os.h"

namespace zc::os {

std::u16string error_text(ErrorCode error) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in buffer.
    const char* text = ::strerror_r(static_cast<int>(error), buffer, sizeof buffer);
    return from_utf8(text);
}

bool environment(const char* name, std::u16string& value) {
    const char* text = ::getenv(name);
    if (text == nullptr) return false;
    value = from_utf8(text);
    return true;
}

std::u16string configuration_directory() {
    std::u16string folder;
    if (environment("XDG_CONFIG_HOME", folder) && !folder.empty()) return folder;
    if (environment("HOME", folder) && !folder.empty()) return folder + u"/.config";
    return {};
}

ErrorCode current_time(int64_t& seconds) {
    const time_t now = ::time(nullptr);
    if (now == static_cast<time_t>(-1)) return errno != 0 ? errno : EINVAL;
    seconds = static_cast<int64_t>(now);
    return 0;
}

ErrorCode local_time(int64_t seconds, ztim_Fields& fields) {
    const time_t time = static_cast<time_t>(seconds);
    struct tm local {};
    if (::localtime_r(&time, &local) == nullptr) return errno != 0 ? errno : EOVERFLOW;
    fields = {local.tm_sec,  local.tm_min,  local.tm_hour, local.tm_mday, local.tm_mon,
              local.tm_year, local.tm_wday, local.tm_yday, local.tm_isdst};
    return 0;
}

int64_t process_id() {
    return static_cast<int64_t>(::getpid());
}

}  // namespace zc::os
