// Stored preferences: a small UTF-8 file of "category/key=value" lines, values 1 or 0; blank
// lines and lines starting with '#' are the user's own, ignored and kept where they stand.
//
// A store holds the exclusive lock on "<store>.lock" while it reads, changes and replaces the
// file, so parallel stores never lose each other's keys; it waits at most 5 seconds for the lock.
// It writes the one temporary file "<store>.new" (a stale one, left by a store that was killed,
// is removed first; it is created exclusively, so a link planted there is never followed, and
// owner-only until it is written whole) and renames it over the store, so the file is never
// torn, then syncs the folder, so the rename outlives a crash. Through a link, the file the link
// names is stored into, and locked beside, unless the link is one another user planted in a
// shared folder. A damaged file is never rewritten. Reads take no lock: the rename replaces the
// file at once.
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "errors.h"
#include "filesystem.h"
#include "os/error_codes.h"
#include "os/owned_handle.h"
#include "testing/faults.h"
#include "testing/strict.h"
#include "utf.h"

namespace zc {
namespace {

// The longest a store waits for another process to release the store's lock, trying again after
// each short pause: a fixed bound, so that a process that keeps the lock (stopped, hung or
// hostile) makes a store fail with a report rather than wait for ever.
constexpr std::chrono::seconds kLongestLockWait{5};
constexpr std::chrono::milliseconds kLockRetryPause{5};

constexpr const char16_t* kCannotRead = u"Cannot read preferences from";
constexpr const char16_t* kCannotStore = u"Cannot store preferences in";

struct Line {
    std::string text;  // an entry's name; a blank or comment line as it stands
    bool is_entry = false;
    bool value = false;
};

// The first damaged line of a file: its number, counted from 1 (0: none), and what is wrong.
struct Damage {
    size_t line = 0;
    const char16_t* why = u"";
};

struct Contents {
    std::vector<Line> lines;
    std::string_view byte_order_mark;  // kept when the file began with one
    std::string_view line_end = "\n";  // what the first line ended with, kept for every line
    Damage damage;
};

// Why a read or a store failed: the step, the file it was working on (empty: none to name), and
// the reason: the wording of error, unless reason is given.
struct Failure {
    Failure() = default;
    Failure(const char16_t* step, std::u16string file, os::ErrorCode code,
            std::u16string wording = {})
        : what(step), path(std::move(file)), error(code), reason(std::move(wording)) {}

    const char16_t* what = u"";
    std::u16string path;
    os::ErrorCode error = 0;
    std::u16string reason;
};

void report(zerr_ErrorReport** slot, Op op, const Failure& failure) {
    if (failure.reason.empty()) {
        const std::u16string* path = failure.path.empty() ? nullptr : &failure.path;
        ZC_FAIL_REASON(slot, op, failure.what, path, failure.error);
    } else if (failure.path.empty()) {
        ZC_FAIL(slot, op, u"%s: %s", failure.what, failure.reason.c_str());
    } else {
        ZC_FAIL(slot, op, u"%s %s: %s", failure.what, failure.path.c_str(), failure.reason.c_str());
    }
}

// The store's name: ZCOMMON_PREFERENCES, or else zcommon/preferences in the configuration folder.
// A variable whose value cannot be a name fails, with a reason that names the variable.
os::ErrorCode preference_path(std::u16string& path, std::u16string& reason) {
    const char* variable = "ZCOMMON_PREFERENCES";
    os::ErrorCode error = os::environment(variable, path);
    if (error == 0 && path.empty()) {
        std::u16string folder;
        error = os::configuration_directory(folder, variable);
        if (error == 0 && folder.empty()) return kNoConfigurationFolder;
        if (error == 0) path = folder + u"/zcommon/preferences";
    }
    if (error == 0 && has_lone_surrogate(path)) error = kInvalidPath;
    if (error != 0) {
        reason = u"the environment variable " + from_utf8(variable) + u" cannot be used: " +
                 reason_text(error);
    }
    return error;
}

// The file named leads to (see os::final_target); a failure names the link or the file that is
// refused.
Failure resolve(const std::u16string& named, const char16_t* what, std::u16string& file) {
    const os::ErrorCode error = os::final_target(named, file);
    if (error == 0) return {};
    return {what, error == kForeignLink || error == kForeignFile ? file : named, error};
}

os::ErrorCode read_file(const std::u16string& path, std::string& bytes) {
    OwnedHandle file;
    if (os::ErrorCode error = file.open(os::open, path, os::Access::read)) return error;
    char chunk[4096];
    for (;;) {
        size_t got = 0;
        if (os::ErrorCode error = os::read(file.get(), chunk, sizeof chunk, got)) return error;
        if (got == 0) break;
        bytes.append(chunk, got);
    }
    return file.close();
}

bool is_blank_or_comment(std::string_view line) {
    return line.find_first_not_of(" \t") == line.npos || line.front() == '#';
}

// Adds the line; a line that is neither blank nor a comment must be an entry, "name=0" or
// "name=1", else it is the damage, and nothing is added.
Damage add_line(std::string_view line, size_t number, Contents& contents) {
    if (is_blank_or_comment(line)) {
        contents.lines.push_back({std::string(line)});
        return {};
    }
    const size_t equals = line.rfind('=');
    if (equals == line.npos) return {number, u"has no \"=\""};
    const std::string_view value = line.substr(equals + 1);
    if (value != "0" && value != "1") return {number, u"has a value other than 0 or 1"};
    contents.lines.push_back({std::string(line.substr(0, equals)), true, value == "1"});
    return {};
}

// False when a line is damaged; contents.damage then tells the first.
bool parse(std::string_view bytes, Contents& contents) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (bytes.starts_with(kByteOrderMark)) {
        contents.byte_order_mark = kByteOrderMark;
        bytes.remove_prefix(kByteOrderMark.size());
    }
    for (size_t number = 1; !bytes.empty(); ++number) {
        const size_t lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        bytes.remove_prefix(lf == bytes.npos ? bytes.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            if (number == 1) contents.line_end = "\r\n";
        }
        contents.damage = add_line(line, number, contents);
        if (contents.damage.line != 0) return false;
    }
    return true;
}

// What a damaged file's report says: the first damaged line's number and what is wrong with it,
// never its text, which may be anything; empty when the file is not damaged.
std::u16string damage_reason(const Contents& contents) {
    if (contents.damage.line == 0) return {};
    return reason_text(kDamagedFile) + u": line " +
           from_utf8(std::to_string(contents.damage.line)) + u" " + contents.damage.why;
}

// Reads the store; a store that does not exist yet holds no lines, and exists says which.
os::ErrorCode load(const std::u16string& path, Contents& contents, bool& exists) {
    os::Kind kind = os::Kind::missing;
    if (os::ErrorCode error = os::kind_of(path, kind)) return error;
    exists = kind != os::Kind::missing;
    if (!exists) return 0;
    std::string bytes;
    if (os::ErrorCode error = read_file(path, bytes)) return error;
    return parse(bytes, contents) ? 0 : kDamagedFile;
}

// Reads the store that named leads to.
Failure read_store(const std::u16string& named, Contents& contents) {
    std::u16string file;
    if (Failure failure = resolve(named, kCannotRead, file); failure.error != 0) return failure;
    bool exists = false;
    const os::ErrorCode error = load(file, contents, exists);
    return {kCannotRead, named, error, damage_reason(contents)};
}

std::string key_of(const char16_t* category, const char16_t* key) {
    return to_utf8(category == nullptr ? u"" : category) + "/" +
           to_utf8(key == nullptr ? u"" : key);
}

// Sets every entry named key; a new key goes after the last entry, before trailing comments.
void set_entry(Contents& contents, const std::string& key, bool value) {
    size_t after_last_entry = 0;
    bool found = false;
    for (size_t i = 0; i < contents.lines.size(); ++i) {
        Line& line = contents.lines[i];
        if (!line.is_entry) continue;
        after_last_entry = i + 1;
        if (line.text == key) {
            line.value = value;
            found = true;
        }
    }
    if (found) return;
    if (after_last_entry == 0) after_last_entry = contents.lines.size();
    const auto at = contents.lines.begin() + static_cast<std::ptrdiff_t>(after_last_entry);
    contents.lines.insert(at, Line{key, true, value});
}

std::string bytes_of(const Contents& contents) {
    std::string bytes(contents.byte_order_mark);
    for (const Line& line : contents.lines) {
        bytes += line.text;
        if (line.is_entry) bytes += line.value ? "=1" : "=0";
        bytes += contents.line_end;
    }
    return bytes;
}

// The store's lock, held from a successful take() until the value goes away.
class StoreLock {
  public:
    StoreLock() = default;
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    ~StoreLock() {
        if (held_) os::unlock(lock_file_.get());
    }
    // Tries for the lock until it is free, at most kLongestLockWait.
    os::ErrorCode take(const std::u16string& path) {
        if (os::ErrorCode error = lock_file_.open(os::open_lock_file, path)) return error;
        const auto deadline = std::chrono::steady_clock::now() + kLongestLockWait;
        os::ErrorCode error = os::try_lock(lock_file_.get());
        while (error == kLockHeld && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(kLockRetryPause);
            error = os::try_lock(lock_file_.get());
        }
        held_ = error == 0;
        if (!held_) lock_file_.close();
        return error;
    }

  private:
    OwnedHandle lock_file_;  // closed after the unlock, as the members go
    bool held_ = false;
};

// Makes the folder of path when it is missing, and its missing parents, for this user alone.
os::ErrorCode make_folder_of(const std::u16string& path) {
    size_t end = path.size();
    while (end > 0 && !os::is_path_separator(path[end - 1])) --end;
    if (end <= 1) return 0;
    const std::u16string folder = path.substr(0, end - 1);
    os::Kind kind = os::Kind::missing;
    if (os::kind_of(folder, kind) != 0 || kind != os::Kind::missing) return 0;
    return make_directories(folder, 0700);
}

// Writes bytes to temporary, made durable, and renames it over path.
Failure replace_file(const std::u16string& path, const std::u16string& temporary,
                     const os::Protection* protection, const std::string& bytes) {
    constexpr const char16_t* kCannotWrite = u"Cannot write new preferences to";
    const os::ErrorCode removed = os::unlink(temporary);
    OwnedHandle file;
    os::ErrorCode error = file.open(os::create_exclusive, temporary, protection);
    // A stale temporary that could not be removed says more than that the name exists.
    if (error != 0 && os::is_already_exists(error) && removed != 0) error = removed;
    if (error != 0) return {kCannotWrite, temporary, error};
    error = os::write(file.get(), bytes.data(), bytes.size());
    // The store's own bits only once every byte is written, so whoever they admit reads it whole;
    // before the sync, so that they are as durable as the bytes.
    if (error == 0 && protection != nullptr) error = os::protect(file.get(), *protection);
    if (error == 0) error = os::sync(file.get());
    const os::ErrorCode closed = file.close();
    if (error == 0) error = closed;
    if (error != 0) {
        os::unlink(temporary);
        return {kCannotWrite, temporary, error};
    }
    error = os::rename_replace(temporary, path);
    if (error != 0) {
        os::unlink(temporary);
        return {kCannotStore, path, error};
    }
    // The new file stays in place even when its folder cannot be synced; the report says so.
    return {u"Cannot make the stored preferences durable in", path, os::sync_folder_of(path)};
}

Failure store(const std::u16string& named, const std::string& key, bool value) {
    std::u16string path;
    if (Failure failure = resolve(named, kCannotStore, path); failure.error != 0) return failure;
    if (os::ErrorCode error = make_folder_of(path)) return {kCannotStore, path, error};
    StoreLock lock;
    const std::u16string lock_path = path + u".lock";
    if (os::ErrorCode error = lock.take(lock_path)) {
        return {u"Cannot lock preferences with", lock_path, error};
    }
    Contents contents;
    bool exists = false;
    if (os::ErrorCode error = load(path, contents, exists)) {
        return {kCannotStore, path, error, damage_reason(contents)};
    }
    os::Protection protection;
    if (exists) {
        if (os::ErrorCode error = os::writable_protection(path, protection)) {
            return {kCannotStore, path, error};
        }
    }
    set_entry(contents, key, value);
    return replace_file(path, path + u".new", exists ? &protection : nullptr, bytes_of(contents));
}

}  // namespace
}  // namespace zc

extern "C" {

ZCOMMON_API int zpmg_GetBooleanPreference(const char16_t* category, const char16_t* key,
                                          int default_value, zerr_ErrorReport** slot) {
    constexpr zc::Op kOperation = zc::Op::zpmg_GetBooleanPreference;
    const zc::CountedCall call(kOperation, slot);
    return zc::strict::truth(zc::shielded<int>(slot, kOperation, default_value, [&]() -> int {
        std::u16string path;
        std::u16string reason;
        const zc::os::ErrorCode unusable = zc::preference_path(path, reason);
        if (ZC_INJECTED(slot, call, zc::kCannotRead, &path)) return default_value;
        zc::Contents contents;
        const zc::Failure failure =
            unusable != 0 ? zc::Failure{u"Cannot read preferences", {}, unusable, reason}
                          : zc::read_store(path, contents);
        if (failure.error != 0) {
            zc::report(slot, kOperation, failure);
            return default_value;
        }
        const std::string wanted = zc::key_of(category, key);
        for (const zc::Line& line : contents.lines) {
            if (line.is_entry && line.text == wanted) return line.value ? 1 : 0;
        }
        return default_value;
    }));
}

ZCOMMON_API int zpmg_PutBooleanPreference(const char16_t* category, const char16_t* key, int value,
                                          zerr_ErrorReport** slot) {
    constexpr zc::Op kOperation = zc::Op::zpmg_PutBooleanPreference;
    const zc::CountedCall call(kOperation, slot);
    return zc::strict::status(zc::shielded<int>(slot, kOperation, -1,
                                                [&]() -> int {
                                                    std::u16string path;
                                                    std::u16string reason;
                                                    const zc::os::ErrorCode unusable =
                                                        zc::preference_path(path, reason);
                                                    if (ZC_INJECTED(slot, call, zc::kCannotStore,
                                                                    &path))
                                                        return -1;
                                                    const zc::Failure failure =
            unusable != 0 ? zc::Failure{u"Cannot store preferences", {}, unusable, reason}
                          : zc::store(path, zc::key_of(category, key), value != 0);
                                                    if (failure.error == 0) return 0;
                                                    zc::report(slot, kOperation, failure);
                                                    return -1;
                                                }));
}

}  // extern "C"
