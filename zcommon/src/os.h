// The operating system behind zCommon: one POSIX and one Windows source per concern (files, and
// the rest of the system), chosen by the build. Paths arrive as UTF-16 and are handed on
// unchanged (UTF-16 to the wide Win32 API, UTF-8 elsewhere); the callers have already refused
// paths holding a lone surrogate. Every function returns 0 on success or the system's error code.
#ifndef ZCOMMON_OS_H
#define ZCOMMON_OS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "zcommon.h"

namespace zc::os {

using ErrorCode = int64_t;  // errno, or GetLastError() on Windows; 0 for success
using Handle = intptr_t;

enum class Access {
    read,            // existing file, read only
    write_truncate,  // created when missing, emptied, written from the start
    append,          // created when missing, every write goes to the end
    create_new,      // created, failing when the name exists; written from the start
};

// ---- files (os_files_*.cpp) ----

// Opening a directory fails, in every access mode.
ErrorCode open(const std::u16string& path, Access access, Handle& handle);
// got is 0 at the end of the file.
ErrorCode read(Handle handle, void* buffer, size_t size, size_t& got);
// Writes every byte, or fails.
ErrorCode write(Handle handle, const void* data, size_t size);
// origin: 0 start, 1 current, 2 end. position receives the new offset from the start.
ErrorCode seek(Handle handle, int64_t offset, int origin, int64_t& position);
// Makes the written data durable before a rename relies on it.
ErrorCode sync(Handle handle);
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

bool is_already_exists(ErrorCode error);
bool is_missing_parent(ErrorCode error);
bool is_path_separator(char16_t c);
// True when text-mode writing turns a line feed into carriage return and line feed.
bool text_mode_writes_crlf();

// ---- the rest of the system (os_system_*.cpp) ----

// The system's wording of the error, without a trailing full stop or line end.
std::u16string error_text(ErrorCode error);
// False when the variable is not set.
bool environment(const char* name, std::u16string& value);
// The user's configuration folder (%APPDATA%, $XDG_CONFIG_HOME or ~/.config); empty when unknown.
std::u16string configuration_directory();
ErrorCode current_time(int64_t& seconds);
ErrorCode local_time(int64_t seconds, ztim_Fields& fields);
int64_t process_id();

}  // namespace zc::os

#endif
