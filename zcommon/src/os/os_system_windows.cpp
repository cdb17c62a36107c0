// The rest of the system on Windows: error wording, environment, time, and replacing a file in
// place under a lock.
#include <cstdint>
#include <limits>
#include <string>

#include "os/error_codes.h"
#include "os/os_windows.h"
#include "utf.h"

namespace zc::os {

namespace {

// FILETIME counts 100 ns ticks since 1601-01-01 UTC.
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicksPerMinute = 60 * kTicksPerSecond;
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;

uint64_t ticks_of(const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME filetime_of(uint64_t ticks) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

bool is_trimmed(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

void trim_end(std::u16string& text) {
    while (!text.empty() && is_trimmed(text.back())) text.pop_back();
}

int32_t day_of_year(const SYSTEMTIME& date) {
    static constexpr int32_t kDaysBeforeMonth[12] = {0,   31,  59,  90,  120, 151,
                                                     181, 212, 243, 273, 304, 334};
    const int year = date.wYear;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int32_t days = kDaysBeforeMonth[(date.wMonth - 1) % 12] + date.wDay - 1;
    return days + (leap && date.wMonth > 2 ? 1 : 0);
}

// The sharing every zCommon handle allows, so that a reader never stands in a store's way.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

ErrorCode lock_one_byte(HANDLE file, uint64_t offset, bool lock) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
    const BOOL done =
        lock ? LockFileEx(file, flags, 0, 1, 0, &at) : UnlockFileEx(file, 0, 1, 0, &at);
    if (done) return 0;
    return lock && GetLastError() == ERROR_LOCK_VIOLATION ? kLockHeld : last_error();
}

std::u16string error_text(ErrorCode error) {
    if (error > 0 && error <= std::numeric_limits<DWORD>::max()) {
        // MAX_WIDTH_MASK turns the message's own line breaks into blanks: one line of text.
        wchar_t buffer[1024];
        const DWORD length =
            FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_MAX_WIDTH_MASK,
                           nullptr, static_cast<DWORD>(error), 0, buffer,
                           sizeof buffer / sizeof buffer[0], nullptr);
        std::u16string text(reinterpret_cast<const char16_t*>(buffer), length);
        for (char16_t& c : text) {
            if (c == u'\r' || c == u'\n') c = u' ';
        }
        trim_end(text);
        if (!text.empty() && text.back() == u'.') text.pop_back();
        trim_end(text);
        if (!text.empty()) return text;
    }
    // Some systems (Wine among them) have no wording for this one.
    if (error == kDirectoryNotSupported) return u"An operation is not supported on a directory";
    std::u16string text = u"Windows error ";
    for (const char c : std::to_string(error)) text.push_back(static_cast<char16_t>(c));
    return text;
}

ErrorCode environment(const char* name, std::u16string& value) {
    value.clear();
    if (name == nullptr) return 0;
    const std::u16string wide_name = from_utf8(name);
    const auto* key = reinterpret_cast<const wchar_t*>(wide_name.c_str());
    std::u16string buffer(128, u'\0');
    // The first call may find the buffer too small and tell the size needed; the value may
    // also change between calls, hence the loop.
    for (;;) {
        const DWORD length = GetEnvironmentVariableW(key, reinterpret_cast<wchar_t*>(buffer.data()),
                                                     static_cast<DWORD>(buffer.size()));
        // 0: a variable that is not set, or set to the empty text.
        if (length == 0) return 0;
        if (length < buffer.size()) {
            buffer.resize(length);
            value = std::move(buffer);
            return 0;
        }
        buffer.resize(length);  // the size needed, terminator included
    }
}

ErrorCode configuration_directory(std::u16string& folder, const char*& refused) {
    refused = "APPDATA";
    return environment(refused, folder);
}

ErrorCode current_time(int64_t& seconds) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    seconds = static_cast<int64_t>(ticks_of(now) / kTicksPerSecond) - kSecondsFrom1601To1970;
    return 0;
}

ErrorCode local_time(int64_t seconds, ztim_Fields& fields) {
    // FILETIME reaches from 1601 to the tick count 2^63 (the year 30828).
    if (seconds < -kSecondsFrom1601To1970 ||
        seconds > std::numeric_limits<int64_t>::max() / kTicksPerSecond - kSecondsFrom1601To1970) {
        return ERROR_INVALID_PARAMETER;
    }
    const auto utc_ticks = static_cast<int64_t>(seconds + kSecondsFrom1601To1970) * kTicksPerSecond;
    const FILETIME utc_file = filetime_of(static_cast<uint64_t>(utc_ticks));
    SYSTEMTIME utc;
    if (!FileTimeToSystemTime(&utc_file, &utc)) return last_error();
    // The zone's rules for the year converted (its dynamic daylight saving included), not today's.
    TIME_ZONE_INFORMATION zone;
    if (!GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone)) return last_error();
    SYSTEMTIME local;
    if (!SystemTimeToTzSpecificLocalTime(&zone, &utc, &local)) return last_error();
    FILETIME local_file;
    if (!SystemTimeToFileTime(&local, &local_file)) return last_error();

    // Daylight saving time is in force when the offset applied is the zone's daylight one.
    const int64_t bias = (utc_ticks - static_cast<int64_t>(ticks_of(local_file))) / kTicksPerMinute;
    const bool has_daylight =
        zone.DaylightDate.wMonth != 0 && zone.DaylightBias != zone.StandardBias;
    const int32_t is_dst = has_daylight && bias == zone.Bias + zone.DaylightBias ? 1 : 0;

    fields.second = local.wSecond;
    fields.minute = local.wMinute;
    fields.hour = local.wHour;
    fields.day_of_month = local.wDay;
    fields.month = local.wMonth - 1;
    fields.year = local.wYear - 1900;
    fields.day_of_week = local.wDayOfWeek;
    fields.day_of_year = day_of_year(local);
    fields.is_dst = is_dst;
    return 0;
}

ErrorCode final_target(const std::u16string& path, std::u16string& target) {
    const SystemPath name(path);
    const DWORD attributes = GetFileAttributesW(name.wide());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        target = path;
        return 0;
    }
    // The system follows the whole chain when it opens the name; the handle tells where it ended.
    const HANDLE file = CreateFileW(name.wide(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    std::u16string buffer(MAX_PATH, u'\0');
    ErrorCode error = 0;
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(file, reinterpret_cast<wchar_t*>(buffer.data()),
                                      static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
        if (length == 0) {
            error = last_error();
            break;
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            target = std::move(buffer);
            break;
        }
        buffer.resize(length);  // the size needed, terminator included
    }
    CloseHandle(file);
    return error;
}

ErrorCode writable_protection(const std::u16string& path, Protection& protection) {
    const SystemPath name(path);
    const DWORD attributes = GetFileAttributesW(name.wide());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return ERROR_ACCESS_DENIED;
    protection.mode = 0666;
    return 0;
}

ErrorCode create_exclusive(const std::u16string& path, const Protection* /*protection*/,
                           Handle& handle) {
    // CREATE_NEW fails for any name that exists, a link included, so none is ever followed. The
    // file inherits its folder's access control, as the store it replaces did.
    const HANDLE file = CreateFileW(SystemPath(path).wide(), GENERIC_WRITE, kShareAll, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    handle = reinterpret_cast<Handle>(file);
    return 0;
}

ErrorCode protect(Handle /*handle*/, const Protection& /*protection*/) {
    return 0;  // a read-only store is never replaced, so there is nothing to give
}

ErrorCode sync_folder_of(const std::u16string& /*path*/) {
    return 0;  // rename_replace moves with MOVEFILE_WRITE_THROUGH
}

ErrorCode open_lock_file(const std::u16string& path, Handle& handle) {
    // OPEN_ALWAYS never empties the file; a link there is opened as itself.
    const HANDLE file =
        CreateFileW(SystemPath(path).wide(), GENERIC_READ, kShareAll, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    handle = reinterpret_cast<Handle>(file);
    return 0;
}

// The whole of the lock file is its lock: one byte at offset 0.
ErrorCode try_lock(Handle handle) {
    return lock_one_byte(reinterpret_cast<HANDLE>(handle), 0, true);
}

ErrorCode unlock(Handle handle) {
    return lock_one_byte(reinterpret_cast<HANDLE>(handle), 0, false);
}

}  // namespace zc::os
