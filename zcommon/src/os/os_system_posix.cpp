// The rest of the system on POSIX: error wording, environment, clock and local time, and
// replacing a file in place under a lock. The build says which strerror_r the C library has:
// the GNU one returning the text, or the XSI one returning a status.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "os/error_codes.h"
#include "os/os_posix.h"
#include "utf.h"

#ifndef ZCOMMON_STRERROR_R_RETURNS_TEXT
#error "the build defines ZCOMMON_STRERROR_R_RETURNS_TEXT as 1 or 0"
#endif

namespace zc::os {
namespace {

// As many links as the system itself follows in one name before it gives up with ELOOP.
constexpr int kMaxLinks = 40;

// The text of the link at path.
ErrorCode read_link(const std::string& path, std::string& text) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) return last_error();
        if (static_cast<size_t>(length) < buffer.size()) {
            text.assign(buffer.data(), static_cast<size_t>(length));
            return 0;
        }
        buffer.resize(buffer.size() * 2);  // perhaps cut short: try again with more room
    }
}

// The folder that holds the entry name: "." for a name without one.
std::string folder_of(const std::string& name) {
    const size_t slash = name.rfind('/');
    if (slash == name.npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

// refusal when name, owned by owner, lies in a sticky, world-writable folder and neither this user
// nor the folder's owner owns it, else 0: the kernel's protected-symlinks rule for a link, its
// protected-regular rule for a regular file, whatever the system's settings, so that no other
// user's entry in a shared folder leads a store to a file of their choosing or steers what it
// reads and keeps.
ErrorCode refuse_strangers(const std::string& name, uid_t owner, ErrorCode refusal) {
    if (owner == ::geteuid()) return 0;
    struct stat folder {};
    if (::stat(folder_of(name).c_str(), &folder) != 0) return last_error();
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return shared && folder.st_uid != owner ? refusal : 0;
}

}  // namespace

std::u16string error_text(ErrorCode error) {
    char buffer[256];
    const int code = static_cast<int>(error);
#if ZCOMMON_STRERROR_R_RETURNS_TEXT
    // The GNU strerror_r returns the text, which may or may not be in buffer.
    const char* text = ::strerror_r(code, buffer, sizeof buffer);
#else
    // The XSI strerror_r writes the text into buffer; some C libraries fail for a code they do
    // not know instead of wording it.
    if (::strerror_r(code, buffer, sizeof buffer) != 0) {
        ::snprintf(buffer, sizeof buffer, "Unknown error %d", code);
    }
    const char* text = buffer;
#endif
    return from_utf8(text);
}

ErrorCode environment(const char* name, std::u16string& value) {
    value.clear();
    const char* text = ::getenv(name);
    if (text == nullptr) return 0;
    std::u16string decoded = from_utf8(text);
    // Decoding maps a byte that is not UTF-8 to some character, which would name another file.
    if (to_utf8(decoded) != text) return kNotUtf8;
    value = std::move(decoded);
    return 0;
}

ErrorCode configuration_directory(std::u16string& folder, const char*& refused) {
    folder.clear();
    std::u16string value;
    refused = "XDG_CONFIG_HOME";
    if (ErrorCode error = environment(refused, value)) return error;
    // A relative XDG_CONFIG_HOME is to be ignored: it would depend on the current folder.
    if (value.starts_with(u'/')) {
        folder = std::move(value);
        return 0;
    }
    refused = "HOME";
    if (ErrorCode error = environment(refused, value)) return error;
    if (!value.empty()) folder = value + u"/.config";
    return 0;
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

ErrorCode final_target(const std::u16string& path, std::u16string& target) {
    std::string current = to_utf8(path);
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) break;
            return last_error();
        }
        if (!S_ISLNK(status.st_mode)) {
            if (!S_ISREG(status.st_mode)) break;
            if (ErrorCode error = refuse_strangers(current, status.st_uid, kForeignFile)) {
                if (error == kForeignFile) target = from_utf8(current);
                return error;
            }
            break;
        }
        if (links == kMaxLinks) return ELOOP;
        if (ErrorCode error = refuse_strangers(current, status.st_uid, kForeignLink)) {
            if (error == kForeignLink) target = from_utf8(current);
            return error;
        }
        std::string text;
        if (ErrorCode error = read_link(current, text)) return error;
        if (text.empty()) return ENOENT;
        // A name that is not UTF-8 would not survive the way back to it through UTF-16.
        if (to_utf8(from_utf8(text)) != text) return EILSEQ;
        if (text.front() != '/') {
            const size_t slash = current.rfind('/');
            text.insert(0, slash == current.npos ? std::string() : current.substr(0, slash + 1));
        }
        current = std::move(text);
    }
    target = from_utf8(current);
    return 0;
}

ErrorCode writable_protection(const std::u16string& path, Protection& protection) {
    const std::string name = to_utf8(path);
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0) return last_error();
    if ((status.st_mode & S_IWUSR) == 0) return EACCES;
    if (::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) return last_error();
    protection.mode = static_cast<uint32_t>(status.st_mode & 07777);
    protection.owner = static_cast<int64_t>(status.st_uid);
    protection.group = static_cast<int64_t>(status.st_gid);
    return 0;
}

ErrorCode create_exclusive(const std::u16string& path, const Protection* protection,
                           Handle& handle) {
    const std::string name = to_utf8(path);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    // The umask may narrow the mode further, never widen it.
    const mode_t mode = protection == nullptr ? 0600 : (protection->mode & 0600);
    const int fd = ::open(name.c_str(), flags, mode);
    if (fd < 0) return last_error();
    handle = fd;
    return 0;
}

ErrorCode protect(Handle handle, const Protection& protection) {
    const int fd = static_cast<int>(handle);
    const auto owner = static_cast<uid_t>(protection.owner);
    const auto group = static_cast<gid_t>(protection.group);
    // Only a privileged process may give the file away; anyone else keeps it as its own.
    if (owner != ::geteuid() || group != ::getegid()) {
        [[maybe_unused]] const int given = ::fchown(fd, owner, group);
    }
    // After fchown, which may clear the set-user-ID and set-group-ID bits.
    return ::fchmod(fd, static_cast<mode_t>(protection.mode)) == 0 ? 0 : last_error();
}

ErrorCode sync_folder_of(const std::u16string& path) {
    const int fd = ::open(folder_of(to_utf8(path)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    // EINVAL: a file system that keeps nothing to sync for a folder.
    const ErrorCode error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : last_error();
    ::close(fd);
    return error;
}

ErrorCode open_lock_file(const std::u16string& path, Handle& handle) {
    // Read access is all flock needs, so a lock file another user made serves every user who may
    // read it. O_NONBLOCK keeps a FIFO planted there from blocking the open.
    const int flags = O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::open(to_utf8(path).c_str(), flags, 0644);
    if (fd < 0) return last_error();
    struct stat status {};
    ErrorCode error = ::fstat(fd, &status) != 0 ? last_error() : 0;
    if (error == 0 && !S_ISREG(status.st_mode)) error = kNotRegularFile;
    if (error != 0) {
        ::close(fd);
        return error;
    }
    handle = fd;
    return 0;
}

ErrorCode try_lock(Handle handle) {
    while (::flock(static_cast<int>(handle), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return kLockHeld;
        if (errno != EINTR) return last_error();
    }
    return 0;
}

ErrorCode unlock(Handle handle) {
    return ::flock(static_cast<int>(handle), LOCK_UN) == 0 ? 0 : last_error();
}

}  // namespace zc::os
