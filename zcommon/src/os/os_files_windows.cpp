// Files on Windows, through the wide Win32 API.
#include <algorithm>

#include "os/error_codes.h"
#include "os/extended_path.h"
#include "os/os_windows.h"

namespace zc::os {

namespace {

// The largest transfer handed to one ReadFile or WriteFile call.
constexpr DWORD kMaxTransfer = 1u << 30;

HANDLE to_handle(Handle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// A path with an embedded NUL would name some other file: it is refused.
bool usable(const std::u16string& path) {
    return path.find(u'\0') == std::u16string::npos;
}

// GetFullPathNameW's form of path; empty when the system makes none, and the path is then
// passed as it is, for the call to fail with the system's reason.
std::u16string full_path(const std::u16string& path) {
    const auto* name = reinterpret_cast<const wchar_t*>(path.c_str());
    std::u16string buffer(MAX_PATH, u'\0');
    // A buffer too small gets the size needed, terminator included; the current directory, on
    // which a relative path depends, may change between calls, hence the loop.
    for (;;) {
        const DWORD length = GetFullPathNameW(name, static_cast<DWORD>(buffer.size()),
                                              reinterpret_cast<wchar_t*>(buffer.data()), nullptr);
        if (length == 0) return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length);
    }
}

ErrorCode move_file(const std::u16string& old_path, const std::u16string& new_path, DWORD flags) {
    if (!usable(old_path) || !usable(new_path)) return ERROR_INVALID_NAME;
    const SystemPath from(old_path);
    const SystemPath to(new_path);
    return MoveFileExW(from.wide(), to.wide(), flags) ? 0 : last_error();
}

}  // namespace

SystemPath::SystemPath(const std::u16string& path) : form_(extended_path(path, full_path(path))) {}

ErrorCode open(const std::u16string& path, Access access, Handle& handle) {
    if (!usable(path)) return ERROR_INVALID_NAME;
    // CreateFileW refuses a directory anyway (access denied); saying why reads better. For
    // create_new the name simply exists, as it does for the POSIX exclusive create.
    const SystemPath name(path);
    const DWORD attributes = GetFileAttributesW(name.wide());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return access == Access::create_new ? ERROR_FILE_EXISTS : kDirectoryNotSupported;
    }
    DWORD desired = GENERIC_WRITE;
    DWORD disposition = OPEN_ALWAYS;
    switch (access) {
        case Access::read:
            desired = GENERIC_READ;
            disposition = OPEN_EXISTING;
            break;
        case Access::write_truncate:
            // Emptied after opening rather than CREATE_ALWAYS, which refuses hidden files.
            break;
        case Access::append:
            // Append-only access: the system puts every write at the end, whatever the position.
            // Reading access too, which the append lock needs (LockFileEx takes a handle that
            // may read or write data); a file this user may not read is opened without it.
            desired = FILE_APPEND_DATA | FILE_READ_DATA;
            break;
        case Access::create_new: disposition = CREATE_NEW; break;
    }
    constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileW(name.wide(), desired, kSharing, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && access == Access::append &&
        GetLastError() == ERROR_ACCESS_DENIED) {
        file = CreateFileW(name.wide(), FILE_APPEND_DATA, kSharing, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) return last_error();
    // A pipe, a console or NUL would make a read wait or never end: reading takes files only.
    if (access == Access::read && GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return kNotRegularFile;
    }
    if (access == Access::write_truncate && !SetEndOfFile(file)) {
        const ErrorCode error = last_error();
        CloseHandle(file);
        return error;
    }
    handle = reinterpret_cast<Handle>(file);
    return 0;
}

// The append lock's byte: far past any end a file reaches, so that no read or write of the data
// meets it, and below the largest offset a lock may start at.
constexpr uint64_t kAppendLockOffset = 0x7FFF'FFFF'FFFF'FFF0u;

ErrorCode try_lock_appending(Handle handle) {
    if (GetFileType(to_handle(handle)) != FILE_TYPE_DISK) return kNotRegularFile;
    return lock_one_byte(to_handle(handle), kAppendLockOffset, true);
}

ErrorCode unlock_appending(Handle handle) {
    return lock_one_byte(to_handle(handle), kAppendLockOffset, false);
}

ErrorCode read(Handle handle, void* buffer, size_t size, size_t& got) {
    got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, kMaxTransfer));
    DWORD done = 0;
    if (!ReadFile(to_handle(handle), buffer, wanted, &done, nullptr)) {
        // A pipe whose writer has gone is at its end.
        if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
        return last_error();
    }
    got = done;
    return 0;
}

ErrorCode write(Handle handle, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, kMaxTransfer));
        DWORD done = 0;
        if (!WriteFile(to_handle(handle), bytes, wanted, &done, nullptr)) return last_error();
        // A write that reports success but moves nothing would loop for ever.
        if (done == 0) return ERROR_WRITE_FAULT;
        bytes += done;
        size -= done;
    }
    return 0;
}

ErrorCode seek(Handle handle, int64_t offset, int origin, int64_t& position) {
    DWORD method = 0;
    switch (origin) {
        case 0: method = FILE_BEGIN; break;
        case 1: method = FILE_CURRENT; break;
        case 2: method = FILE_END; break;
        default: return ERROR_INVALID_PARAMETER;
    }
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER result;
    if (!SetFilePointerEx(to_handle(handle), distance, &result, method)) return last_error();
    position = result.QuadPart;
    return 0;
}

ErrorCode sync(Handle handle) {
    return FlushFileBuffers(to_handle(handle)) ? 0 : last_error();
}

ErrorCode copy_permissions(Handle /*source*/, Handle /*target*/) {
    return 0;  // the copy has the folder's inherited access control, as a new file has
}

ErrorCode close(Handle handle) {
    return CloseHandle(to_handle(handle)) ? 0 : last_error();
}

ErrorCode kind_of(const std::u16string& path, Kind& kind) {
    kind = Kind::missing;
    if (!usable(path)) return 0;
    // Named, so that nothing runs between the call and reading its error.
    const SystemPath name(path);
    const DWORD attributes = GetFileAttributesW(name.wide());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // Names that cannot exist: missing ones, and those whose parent is missing or no directory.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
            error == ERROR_INVALID_NAME || error == ERROR_INVALID_DRIVE ||
            error == ERROR_DIRECTORY) {
            return 0;
        }
        return last_error();
    }
    kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::directory : Kind::file;
    return 0;
}

ErrorCode unlink(const std::u16string& path) {
    if (!usable(path)) return ERROR_INVALID_NAME;
    return DeleteFileW(SystemPath(path).wide()) ? 0 : last_error();
}

ErrorCode make_directory(const std::u16string& path, int /*mode*/) {
    if (!usable(path)) return ERROR_INVALID_NAME;
    return CreateDirectoryW(SystemPath(path).wide(), nullptr) ? 0 : last_error();
}

ErrorCode rename_no_replace(const std::u16string& old_path, const std::u16string& new_path) {
    // Without MOVEFILE_REPLACE_EXISTING the system itself refuses an existing target; with
    // MOVEFILE_WRITE_THROUGH the new name is on the disk when the move returns.
    return move_file(old_path, new_path, MOVEFILE_WRITE_THROUGH);
}

ErrorCode rename_replace(const std::u16string& old_path, const std::u16string& new_path) {
    return move_file(old_path, new_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool is_already_exists(ErrorCode error) {
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

bool is_unsupported(ErrorCode error) {
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

bool is_missing_parent(ErrorCode error) {
    return error == ERROR_PATH_NOT_FOUND;
}

bool is_path_separator(char16_t c) {
    return c == u'/' || c == u'\\';
}
// A folder is held by its path: the names in it are reached by the folder's path and theirs,
// which the extended form lets be long.
ErrorCode open_folder(const std::u16string& path, Folder& folder) {
    Kind kind = Kind::missing;
    if (ErrorCode error = kind_of(path.empty() ? u"." : path, kind)) return error;
    if (kind != Kind::directory) return ERROR_DIRECTORY;
    folder.path = path;
    return 0;
}

void close_folder(Folder& /*folder*/) {}

ErrorCode create_new_in(const Folder& folder, const std::u16string& name, Handle& handle) {
    return open(folder.path + name, Access::create_new, handle);
}

ErrorCode move_to_new_name_in(const Folder& folder, const std::u16string& from,
                              const std::u16string& to) {
    return rename_no_replace(folder.path + from, folder.path + to);
}

ErrorCode unlink_in(const Folder& folder, const std::u16string& name) {
    return unlink(folder.path + name);
}

ErrorCode sync_folder(const Folder& /*folder*/) {
    return 0;  // the moves are written through
}

size_t longest_name_in(const Folder& /*folder*/) {
    return 255;  // NTFS, FAT32's long names and exFAT alike
}
size_t name_length(std::u16string_view name) {
    return name.size();
}

bool text_mode_writes_crlf() {
    return true;
}

}  // namespace zc::os
