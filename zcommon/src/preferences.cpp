// Stored preferences: a small UTF-8 file of "category/key=value" lines, values 1 or 0; blank
// lines and lines starting with '#' are the user's own, ignored and kept where they stand.
//
// A store holds the exclusive lock on "<store>.lock" while it reads, changes and replaces the
// file, so parallel stores never lose each other's keys. It writes the one temporary file
// "<store>.new" (a stale one, left by a store that was killed, is removed first; it is created
// exclusively, so a link planted there is never followed) and renames it over the store, so the
// file is never torn. Through a link, the file the link names is stored into, and locked beside.
// A damaged file is never rewritten. Reads take no lock: the rename replaces the file at once.
#include <string>
#include <string_view>
#include <vector>

#include "internal.h"
#include "strict.h"

namespace zc {
namespace {

struct Line {
    std::string text;  // an entry's name; a blank or comment line as it stands
    bool is_entry = false;
    bool value = false;
};

struct Contents {
    std::vector<Line> lines;
    std::string_view byte_order_mark;  // kept when the file began with one
    std::string_view line_end = "\n";  // what the first line ended with, kept for every line
};

std::u16string preference_path() {
    std::u16string path;
    if (os::environment("ZCOMMON_PREFERENCES", path)) return path;
    const std::u16string folder = os::configuration_directory();
    return folder.empty() ? std::u16string() : folder + u"/zcommon/preferences";
}

os::ErrorCode read_file(const std::u16string& path, std::string& bytes) {
    os::Handle handle = 0;
    if (os::ErrorCode error = os::open(path, os::Access::read, handle)) return error;
    char chunk[4096];
    for (;;) {
        size_t got = 0;
        if (os::ErrorCode error = os::read(handle, chunk, sizeof chunk, got)) {
            os::close(handle);
            return error;
        }
        if (got == 0) break;
        bytes.append(chunk, got);
    }
    return os::close(handle);
}

bool is_blank_or_comment(std::string_view line) {
    return line.find_first_not_of(" \t") == line.npos || line.front() == '#';
}

// False when a line that is neither blank nor a comment has no '=' or a value other than 0 or 1.
bool parse(std::string_view bytes, Contents& contents) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (bytes.starts_with(kByteOrderMark)) {
        contents.byte_order_mark = kByteOrderMark;
        bytes.remove_prefix(kByteOrderMark.size());
    }
    for (bool first = true; !bytes.empty(); first = false) {
        const size_t lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        bytes.remove_prefix(lf == bytes.npos ? bytes.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            if (first) contents.line_end = "\r\n";
        }
        if (is_blank_or_comment(line)) {
            contents.lines.push_back({std::string(line)});
            continue;
        }
        const size_t equals = line.rfind('=');
        if (equals == line.npos) return false;
        const std::string_view value = line.substr(equals + 1);
        if (value != "0" && value != "1") return false;
        contents.lines.push_back({std::string(line.substr(0, equals)), true, value == "1"});
    }
    return true;
}

// Reads the store; a store that does not exist yet holds no lines, and exists says which.
os::ErrorCode load(const std::u16string& path, Contents& contents, bool& exists) {
    if (path.empty()) return kNoConfigurationFolder;
    os::Kind kind = os::Kind::missing;
    if (os::ErrorCode error = os::kind_of(path, kind)) return error;
    exists = kind != os::Kind::missing;
    if (!exists) return 0;
    std::string bytes;
    if (os::ErrorCode error = read_file(path, bytes)) return error;
    return parse(bytes, contents) ? 0 : kDamagedFile;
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

// Why a store failed: the step, the file it was working on, the system's reason.
struct StoreFailure {
    const char16_t* what = u"Cannot store preferences in";
    std::u16string path;
    os::ErrorCode error = 0;
};

// The store's lock, held from a successful take() until the value goes away.
class StoreLock {
  public:
    StoreLock() = default;
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    ~StoreLock() {
        if (!held_) return;
        os::unlock(handle_);
        os::close(handle_);
    }
    os::ErrorCode take(const std::u16string& path) {
        const os::ErrorCode error = os::open_locked(path, handle_);
        held_ = error == 0;
        return error;
    }

  private:
    os::Handle handle_ = 0;
    bool held_ = false;
};

os::ErrorCode make_folder_of(const std::u16string& path) {
    size_t end = path.size();
    while (end > 0 && !os::is_path_separator(path[end - 1])) --end;
    if (end <= 1) return 0;
    const std::u16string folder = path.substr(0, end - 1);
    os::Kind kind = os::Kind::missing;
    if (os::kind_of(folder, kind) != 0 || kind != os::Kind::missing) return 0;
    return make_directories(folder, 0777);
}

// Writes bytes to temporary, made durable, and renames it over path.
StoreFailure replace_file(const std::u16string& path, const std::u16string& temporary,
                          const os::Protection* protection, const std::string& bytes) {
    const os::ErrorCode removed = os::unlink(temporary);
    os::Handle handle = 0;
    os::ErrorCode error = os::create_exclusive(temporary, protection, handle);
    // A stale temporary that could not be removed says more than that the name exists.
    if (error != 0 && os::is_already_exists(error) && removed != 0) error = removed;
    if (error != 0) return {u"Cannot write new preferences to", temporary, error};
    error = os::write(handle, bytes.data(), bytes.size());
    if (error == 0) error = os::sync(handle);
    const os::ErrorCode closed = os::close(handle);
    if (error == 0) error = closed;
    if (error != 0) {
        os::unlink(temporary);
        return {u"Cannot write new preferences to", temporary, error};
    }
    error = os::rename_replace(temporary, path);
    if (error != 0) os::unlink(temporary);
    return {.path = path, .error = error};
}

StoreFailure store(const std::u16string& named, const std::string& key, bool value) {
    if (named.empty()) return {.path = named, .error = kNoConfigurationFolder};
    std::u16string path;
    if (os::ErrorCode error = os::final_target(named, path)) return {.path = named, .error = error};
    if (os::ErrorCode error = make_folder_of(path)) return {.path = path, .error = error};
    StoreLock lock;
    const std::u16string lock_path = path + u".lock";
    if (os::ErrorCode error = lock.take(lock_path)) {
        return {u"Cannot lock preferences with", lock_path, error};
    }
    Contents contents;
    bool exists = false;
    if (os::ErrorCode error = load(path, contents, exists)) return {.path = path, .error = error};
    os::Protection protection;
    if (exists) {
        if (os::ErrorCode error = os::writable_protection(path, protection)) {
            return {.path = path, .error = error};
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
    zc::strict::require_slot(slot, kOperation);
    return zc::strict::truth(zc::shielded<int>(slot, kOperation, default_value, [&]() -> int {
        const std::u16string path = zc::preference_path();
        const char16_t* what = u"Cannot read preferences from";
        if (ZC_INJECTED(slot, kOperation, what, &path)) return default_value;
        zc::Contents contents;
        bool exists = false;
        if (zc::os::ErrorCode error = zc::load(path, contents, exists)) {
            ZC_FAIL_REASON(slot, kOperation, what, &path, error);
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
    zc::strict::require_slot(slot, kOperation);
    return zc::strict::status(zc::shielded<int>(slot, kOperation, -1, [&]() -> int {
        const std::u16string path = zc::preference_path();
        if (ZC_INJECTED(slot, kOperation, u"Cannot store preferences in", &path)) return -1;
        const zc::StoreFailure failure = zc::store(path, zc::key_of(category, key), value != 0);
        if (failure.error == 0) return 0;
        ZC_FAIL_REASON(slot, kOperation, failure.what, &failure.path, failure.error);
        return -1;
    }));
}

}  // extern "C"
