// Files on POSIX systems: paths are UTF-8. The build says whether the C library has renameat2
// with RENAME_NOREPLACE (Linux); without it the no-replace rename is a link and an unlink.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "os/error_codes.h"
#include "os/os_posix.h"
#include "utf.h"

#ifndef ZCOMMON_HAVE_RENAMEAT2
#error "the build defines ZCOMMON_HAVE_RENAMEAT2 as 1 or 0"
#endif

namespace zc::os {
namespace {

std::string native(const std::u16string& path) {
    return to_utf8(path);
}

// Why a file of this mode may not be opened so: a directory never; for reading anything but a
// regular file (a FIFO or a device would wait or never end); for writing a block device.
ErrorCode refusal(Access access, mode_t mode) {
    if (S_ISDIR(mode)) return EISDIR;
    if (access == Access::read ? !S_ISREG(mode) : S_ISBLK(mode)) return kNotRegularFile;
    return 0;
}

// The process's umask. Where the system does not tell it (told_umask), umask() is set and put
// back at once, to 077 for that moment, so that a file another thread creates then is only ever
// more private than it asked for.
mode_t process_umask() {
    if (const std::optional<mode_t> told = told_umask()) return *told;
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

// The longest a write to a FIFO or a socket waits for its reader to take a byte.
constexpr std::chrono::milliseconds kLongestWriteWait{5000};

// Waits until fd takes more bytes, at most until deadline.
ErrorCode wait_for_room(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return kReaderTakesNothing;
        pollfd room{fd, POLLOUT, 0};
        const int ready = ::poll(&room, 1, static_cast<int>(left.count()));
        if (ready > 0) return 0;  // room, or an error that the next write reports
        if (ready < 0 && errno != EINTR) return last_error();
    }
}

}  // namespace

ErrorCode open(const std::u16string& path, Access access, Handle& handle) {
    // O_NONBLOCK: a FIFO without its other end and a device never make the open wait (a FIFO
    // without a reader fails with ENXIO); it is cleared once the file is known to be usable,
    // except for writing to a FIFO or a socket, whose writes then wait for room with a bound.
    int flags = O_CLOEXEC | O_NONBLOCK;
    mode_t mode = 0666;
    switch (access) {
        case Access::read: flags |= O_RDONLY; break;
        case Access::write_truncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
        case Access::append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
        case Access::create_new:
            flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
            mode = 0600;
            break;
    }
    const std::string name = native(path);
    if (access == Access::read) {
        // A name that is no regular file already is refused unopened, so that the open does not
        // release a FIFO's waiting writer or wake a device; the fstat below decides.
        struct stat before {};
        if (::stat(name.c_str(), &before) == 0) {
            if (const ErrorCode error = refusal(access, before.st_mode)) return error;
        }
    }
    const int fd = ::open(name.c_str(), flags, mode);
    if (fd < 0) return last_error();
    struct stat status {};
    ErrorCode error = ::fstat(fd, &status) != 0 ? last_error() : refusal(access, status.st_mode);
    const bool waits_for_a_reader =
        access != Access::read && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
    const int kept = (flags & O_APPEND) | (waits_for_a_reader ? O_NONBLOCK : 0);
    if (error == 0 && ::fcntl(fd, F_SETFL, kept) != 0) error = last_error();
    if (error != 0) {
        ::close(fd);
        return error;
    }
    handle = fd;
    return 0;
}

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

ErrorCode write(Handle handle, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    // A reader that keeps taking bytes, however slowly, gets them all.
    auto deadline = std::chrono::steady_clock::now() + kLongestWriteWait;
    while (size > 0) {
        const ssize_t n = ::write(static_cast<int>(handle), bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Only a FIFO or a socket is left non-blocking: its reader has not made room yet.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (const ErrorCode error = wait_for_room(static_cast<int>(handle), deadline)) {
                    return error;
                }
                continue;
            }
            return last_error();
        }
        bytes += n;
        size -= static_cast<size_t>(n);
        deadline = std::chrono::steady_clock::now() + kLongestWriteWait;
    }
    return 0;
}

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

ErrorCode copy_permissions(Handle source, Handle target) {
    struct stat status {};
    if (::fstat(static_cast<int>(source), &status) != 0) return last_error();
    const mode_t mode = status.st_mode & 0777 & ~process_umask();
    if (::fchmod(static_cast<int>(target), mode) == 0) return 0;
    // A file system without permission bits (FAT, some network ones) refuses to keep them.
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOTSUP) return 0;
    return last_error();
}

ErrorCode close(Handle handle) {
    // POSIX leaves the descriptor closed even when close reports an error; never retry.
    return ::close(static_cast<int>(handle)) == 0 ? 0 : last_error();
}

ErrorCode try_lock_appending(Handle handle) {
    struct stat status {};
    if (::fstat(static_cast<int>(handle), &status) != 0) return last_error();
    if (!S_ISREG(status.st_mode)) return kNotRegularFile;
    return try_lock(handle);  // flock, as the preference store's lock file
}

ErrorCode unlock_appending(Handle handle) {
    return unlock(handle);
}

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
#if ZCOMMON_HAVE_RENAMEAT2
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // A file system without RENAME_NOREPLACE takes the way of a system without renameat2.
    if (errno != EINVAL && errno != ENOSYS) return last_error();
#endif
    // A hard link fails when the target exists; then the old name goes.
    if (::link(from.c_str(), to.c_str()) != 0) return last_error();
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
bool is_unsupported(ErrorCode error) {
    // EPERM is link's answer on a file system without hard links (FAT); EINVAL and ENOSYS that
    // of renameat2 without RENAME_NOREPLACE.
    return error == EINVAL || error == ENOSYS || error == EPERM || error == EOPNOTSUPP ||
           error == ENOTSUP;
}
bool is_missing_parent(ErrorCode error) {
    return error == ENOENT;
}
bool is_path_separator(char16_t c) {
    return c == u'/';
}
ErrorCode open_folder(const std::u16string& path, Folder& folder) {
    const int fd =
        ::open(path.empty() ? "." : native(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    folder.path = path;
    folder.handle = fd;
    return 0;
}

void close_folder(Folder& folder) {
    if (folder.handle >= 0) ::close(static_cast<int>(folder.handle));
    folder.handle = -1;
}

ErrorCode create_new_in(const Folder& folder, const std::u16string& name, Handle& handle) {
    const int fd = ::openat(static_cast<int>(folder.handle), native(name).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return last_error();
    handle = fd;
    return 0;
}

ErrorCode move_to_new_name_in(const Folder& folder, const std::u16string& from,
                              const std::u16string& to) {
    const int at = static_cast<int>(folder.handle);
    const std::string old_name = native(from);
    const std::string new_name = native(to);
#if ZCOMMON_HAVE_RENAMEAT2
    if (::renameat2(at, old_name.c_str(), at, new_name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return last_error();
#endif
    // A hard link fails when the new name exists; then the old name goes.
    if (::linkat(at, old_name.c_str(), at, new_name.c_str(), 0) == 0) {
        if (::unlinkat(at, old_name.c_str(), 0) == 0) return 0;
        const ErrorCode error = last_error();
        ::unlinkat(at, new_name.c_str(), 0);
        return error;
    }
    if (!is_unsupported(errno)) return last_error();
    // Neither primitive: a check that the name is still free, then a plain rename.
    struct stat status {};
    if (::fstatat(at, new_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return last_error();
    return ::renameat(at, old_name.c_str(), at, new_name.c_str()) == 0 ? 0 : last_error();
}

ErrorCode unlink_in(const Folder& folder, const std::u16string& name) {
    return ::unlinkat(static_cast<int>(folder.handle), native(name).c_str(), 0) == 0 ? 0
                                                                                     : last_error();
}

ErrorCode sync_folder(const Folder& folder) {
    if (::fsync(static_cast<int>(folder.handle)) == 0) return 0;
    // A file system that cannot sync a folder is no error.
    return errno == EINVAL ? 0 : last_error();
}

size_t longest_name_in(const Folder& folder) {
    constexpr size_t kUsual = 255;  // what nearly every file system allows
    const long longest = ::fpathconf(static_cast<int>(folder.handle), _PC_NAME_MAX);
    return longest > 0 ? static_cast<size_t>(longest) : kUsual;
}
size_t name_length(std::u16string_view name) {
    return to_utf8(name).size();
}
bool text_mode_writes_crlf() {
    return false;
}

}  // namespace zc::os
