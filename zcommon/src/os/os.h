// The operating system behind zCommon: one POSIX and one Windows source per concern (files, and
// the rest of the system), chosen by the build. Paths arrive as UTF-16 and are handed on
// unchanged (UTF-16 to the wide Win32 API, UTF-8 elsewhere), except that on Windows a long one
// goes in its extended form (extended_path.h); the callers have already refused paths holding a
// lone surrogate. Every function returns 0 on success or the system's error code.
#ifndef ZCOMMON_OS_H
#define ZCOMMON_OS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "os/error_codes.h"
#include "zcommon.h"

namespace zc::os {

using Handle = intptr_t;

enum class Access {
    read,            // existing regular file, read only
    write_truncate,  // created when missing, emptied, written from the start
    append,          // created when missing, every write goes to the end
    create_new,      // created owner-only (POSIX 0600), failing when the name exists (a link
                     // there is never followed); written from the start
};

// ---- files (os_files_*.cpp) ----

// Opening a directory fails, in every access mode. No open waits: reading opens a regular file
// only (a FIFO or a device fails with kNotRegularFile, see error_codes.h); writing refuses a block
// device the same way and a FIFO without a reader with the system's reason (POSIX ENXIO), while
// a character device such as /dev/null and a FIFO with a reader take the writes.
ErrorCode open(const std::u16string& path, Access access, Handle& handle);
// got is 0 at the end of the file.
ErrorCode read(Handle handle, void* buffer, size_t size, size_t& got);
// Writes every byte, or fails. A write to a FIFO or a socket waits for its reader to make room,
// and fails with kReaderTakesNothing once the reader has taken no byte for 5 seconds.
ErrorCode write(Handle handle, const void* data, size_t size);
// origin: 0 start, 1 current, 2 end. position receives the new offset from the start.
ErrorCode seek(Handle handle, int64_t offset, int origin, int64_t& position);
// Makes the written data durable before a rename relies on it.
ErrorCode sync(Handle handle);
// Gives target the permission bits (0777) of source less the process's umask, as a file created
// with them would get (POSIX; nothing on Windows). A file system that keeps no permission bits
// leaves target as it is, without an error.
ErrorCode copy_permissions(Handle source, Handle target);
// The handle is released even when the close fails.
ErrorCode close(Handle handle);

enum class Kind { missing, file, directory };
// A name that does not exist (or whose parent is no directory) is missing, with no error.
ErrorCode kind_of(const std::u16string& path, Kind& kind);
ErrorCode unlink(const std::u16string& path);
// One directory; the parent must exist.
ErrorCode make_directory(const std::u16string& path, int mode);
// Never replaces an existing new_path, also when it appears at the last moment.
ErrorCode rename_no_replace(const std::u16string& old_path, const std::u16string& new_path);
// Replaces new_path atomically when it exists.
ErrorCode rename_replace(const std::u16string& old_path, const std::u16string& new_path);

// A folder held open for the names in it, so that they are reached however long the folder's
// path is: POSIX works relative to its descriptor; Windows by its path, which the extended form
// lets be long. The copy makes its temporary file and its new name this way.
struct Folder {
    std::u16string path;  // as named, with its closing separator; empty for the current folder
    Handle handle = -1;   // POSIX: the folder's descriptor
};
ErrorCode open_folder(const std::u16string& path, Folder& folder);
void close_folder(Folder& folder);
// Creates name in folder as create_new does (failing when it exists, a link never followed,
// owner-only) and opens it for writing.
ErrorCode create_new_in(const Folder& folder, const std::u16string& name, Handle& handle);
// Gives from, in folder, the new name to, never replacing an existing to, also one appearing at
// the last moment. Where the file system has neither a no-replace rename nor hard links, from is
// renamed over to only after a check that to is still absent: a moment in which another process
// could make to, whose file the rename would then replace.
ErrorCode move_to_new_name_in(const Folder& folder, const std::u16string& from,
                              const std::u16string& to);
ErrorCode unlink_in(const Folder& folder, const std::u16string& name);
// Makes the names of folder durable (POSIX fsync; Windows moves are written through already).
ErrorCode sync_folder(const Folder& folder);
// The longest name a file in folder may have, in the units the system counts names in.
size_t longest_name_in(const Folder& folder);

bool is_already_exists(ErrorCode error);
// True for the errors of a file system that lacks the operation (rename_no_replace: neither of
// its primitives), not for those of a call it could make.
bool is_unsupported(ErrorCode error);
bool is_missing_parent(ErrorCode error);
bool is_path_separator(char16_t c);
// The length of a name in the units the system counts names in (POSIX: bytes of UTF-8; Windows:
// UTF-16 units).
size_t name_length(std::u16string_view name);
// True when text-mode writing turns a line feed into carriage return and line feed.
bool text_mode_writes_crlf();

// The lock of a file open for appending, which keeps other appenders (of zCommon) out until the
// holder's close, so that no writer looks at the file's end while another's write is arriving.
// Taken without waiting: fails with kLockHeld while another handle holds it, with kNotRegularFile
// for a FIFO or a device (never locked), and with the system's error where the file system has
// no locks. It is advisory and keeps no read or write of the data from any handle (Windows locks
// one byte far past any end a file reaches). A close releases it too.
ErrorCode try_lock_appending(Handle handle);
ErrorCode unlock_appending(Handle handle);

// ---- the rest of the system (os_system_*.cpp) ----

// The system's wording of the error, without a trailing full stop or line end.
std::u16string error_text(ErrorCode error);
// The variable's value; empty when it is not set or set to the empty text. Fails with kNotUtf8
// (POSIX) when the value is not UTF-8, for no UTF-16 name would stand for its bytes.
ErrorCode environment(const char* name, std::u16string& value);
// The user's configuration folder (%APPDATA%, an absolute $XDG_CONFIG_HOME, or ~/.config); empty
// when unknown. Fails as environment() does for a variable it reads, which refused then names.
ErrorCode configuration_directory(std::u16string& folder, const char*& refused);
ErrorCode current_time(int64_t& seconds);
ErrorCode local_time(int64_t seconds, ztim_Fields& fields);

// ---- replacing a file in place, for the preference store (os_system_*.cpp) ----

// What a file's replacement keeps of it.
struct Protection {
    uint32_t mode = 0666;  // the permission bits; on Windows 0444 for a read-only file, else 0666
    int64_t owner = -1;    // the owning user and group (POSIX); -1 where there is none
    int64_t group = -1;
};

// The name path leads to once every symbolic link in its last component is followed (a relative
// link from the link's folder): path itself when it is no link or does not exist; a link to a
// missing file gives that file's name. A link is followed only as the kernel's protected-symlinks
// rule would (POSIX), whatever the system's setting: one in a sticky, world-writable folder that
// neither this user (the effective one) nor the folder's owner owns fails with kForeignLink, and
// target is then that link's name. Likewise, as the kernel's protected-regular rule, a regular
// file there that neither owns fails with kForeignFile, target then naming it.
ErrorCode final_target(const std::u16string& path, std::u16string& target);
// The protection of the existing file at path. Fails with the system's "permission denied" when
// the file is kept from writing: its owner write bit is clear (Windows: it is read-only), even
// for a user the system would let write anyway, or this process may not write it.
ErrorCode writable_protection(const std::u16string& path, Protection& protection);
// Creates a file at path and opens it for writing, failing when the name exists in any form: a
// link there is never followed. No other user may open it (POSIX: mode 0600, or the mode of
// protection where that is narrower), not even for a moment: protect() widens it once written.
ErrorCode create_exclusive(const std::u16string& path, const Protection* protection,
                           Handle& handle);
// Gives the file its protection: the mode exactly (no umask) and, where this process may give a
// file away, the owner and group (POSIX; nothing on Windows).
ErrorCode protect(Handle handle, const Protection& protection);
// Makes a rename onto path durable: POSIX syncs the folder that holds path; on Windows the
// renames are written through already (MOVEFILE_WRITE_THROUGH). A file system that cannot sync
// a folder (EINVAL) is no error.
ErrorCode sync_folder_of(const std::u16string& path);
// Opens the lock file at path: created when missing, never emptied, a link there not followed.
ErrorCode open_lock_file(const std::u16string& path, Handle& handle);
// Takes the lock file's exclusive lock without waiting; fails with kLockHeld while another
// handle holds the lock (exclusive or shared). unlock() releases it.
ErrorCode try_lock(Handle handle);
// The handle stays open, for close().
ErrorCode unlock(Handle handle);

}  // namespace zc::os

#endif
