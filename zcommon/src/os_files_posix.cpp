// Files on POSIX systems: paths are UTF-8.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal.h"
#include "os.h"

namespace zc::os {
namespace {

std::string native(const std::u16string& path) {
    return to_utf8(path);
}

// Must run before any other call that may change errno. The fallback to EIO keeps a failure from
// being returned as 0, which callers take for success.
ErrorCode last_error() {
    return errno != 0 ? errno : EIO;
}

}  // namespace

// Sets handle only on success, as OwnedHandle::open expects; on failure nothing stays open.
ErrorCode open(const std::u16string& path, Access access, Handle& handle) {
    int flags = O_CLOEXEC;
    switch (access) {
        case Access::read: flags |= O_RDONLY; break;
        case Access::write_truncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
        case Access::append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
        case Access::create_new: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    }
    const int fd = ::open(native(path).c_str(), flags, 0666);
    if (fd < 0) return last_error();
    // Zeroed so that S_ISDIR is false when fstat itself fails, and the error below is then fstat's
    // own.
    struct stat status {};
    // POSIX lets a directory be opened for reading, so that case is turned into EISDIR here.
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        // Taken before the close, which may overwrite errno.
        const ErrorCode error = S_ISDIR(status.st_mode) ? EISDIR : last_error();
        ::close(fd);
        return error;
    }
    handle = fd;
    return 0;
}

// One successful read may give fewer bytes than asked; got is 0 at the end of the file and
// unchanged on failure.
ErrorCode read(Handle handle, void* buffer, size_t size, size_t& got) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle), buffer, size);
        if (n >= 0) {
            got = static_cast<size_t>(n);
            return 0;
        }
        if (errno != EINTR) return last_error();
    }
}

// Goes on after a short write: of 10 bytes with 4 taken, the next round passes the remaining 6. On
// an error, earlier rounds may already have written part of the data.
ErrorCode write(Handle handle, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(static_cast<int>(handle), bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// origin indexes the table directly, so it must be 0 (start), 1 (current position) or 2 (end).
ErrorCode seek(Handle handle, int64_t offset, int origin, int64_t& position) {
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    const off_t result =
        ::lseek(static_cast<int>(handle), static_cast<off_t>(offset), kWhence[origin]);
    if (result < 0) return last_error();
    position = static_cast<int64_t>(result);
    return 0;
}

ErrorCode sync(Handle handle) {
    return ::fsync(static_cast<int>(handle)) == 0 ? 0 : last_error();
}

ErrorCode close(Handle handle) {
    // POSIX leaves the descriptor closed even when close reports an error; never retry.
    return ::close(static_cast<int>(handle)) == 0 ? 0 : last_error();
}

// stat follows links, so a link whose target is gone counts as missing. Whatever exists and is no
// directory counts as a file, a FIFO or device included.
ErrorCode kind_of(const std::u16string& path, Kind& kind) {
    struct stat status {};
    if (::stat(native(path).c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            kind = Kind::missing;
            return 0;
        }
        return last_error();
    }
    kind = S_ISDIR(status.st_mode) ? Kind::directory : Kind::file;
    return 0;
}

ErrorCode unlink(const std::u16string& path) {
    return ::unlink(native(path).c_str()) == 0 ? 0 : last_error();
}

ErrorCode make_directory(const std::u16string& path, int mode) {
    return ::mkdir(native(path).c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : last_error();
}

ErrorCode rename_no_replace(const std::u16string& old_path, const std::u16string& new_path) {
    const std::string from = native(old_path);
    const std::string to = native(new_path);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only these two mean that the flag or the call is unsupported; others, such as EEXIST, are
    // the final answer.
    if (errno != EINVAL && errno != ENOSYS) return last_error();
    // A file system without RENAME_NOREPLACE: a hard link fails when the target exists.
    if (::link(from.c_str(), to.c_str()) != 0) return last_error();
    // The file has both names until this succeeds; if it fails, the new name is taken back.
    if (::unlink(from.c_str()) != 0) {
        const ErrorCode error = last_error();
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

ErrorCode rename_replace(const std::u16string& old_path, const std::u16string& new_path) {
    return ::rename(native(old_path).c_str(), native(new_path).c_str()) == 0 ? 0 : last_error();
}

bool is_already_exists(ErrorCode error) {
    return error == EEXIST;
}
// ENOENT points to the parent only after a call that creates its last name, such as
// make_directory.
bool is_missing_parent(ErrorCode error) {
    return error == ENOENT;
}
bool is_path_separator(char16_t c) {
    return c == u'/';
}
bool text_mode_writes_crlf() {
    return false;
}

}  // namespace zc::os
