// Stored preferences: a small UTF-8 file of "category/key=value" lines, values 1 or 0. A store
// writes a new file beside the old one and renames it into place, so the file is never torn and
// other keys are kept. A damaged file is never rewritten.
#include <string>
#include <utility>
#include <vector>

#include "internal.h"

namespace zc {
namespace {

using Entries = std::vector<std::pair<std::string, bool>>;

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

// False when a line has no '=' or a value other than 0 or 1.
bool parse(std::string_view bytes, Entries& entries) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    while (!bytes.empty()) {
        const size_t lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        bytes.remove_prefix(lf == bytes.npos ? bytes.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t equals = line.rfind('=');
        if (equals == line.npos) return false;
        const std::string_view value = line.substr(equals + 1);
        if (value != "0" && value != "1") return false;
        entries.emplace_back(std::string(line.substr(0, equals)), value == "1");
    }
    return true;
}

// Reads the store; a store that does not exist yet holds no entries.
os::ErrorCode load(const std::u16string& path, Entries& entries) {
    if (path.empty()) return kNoConfigurationFolder;
    os::Kind kind = os::Kind::missing;
    if (os::ErrorCode error = os::kind_of(path, kind)) return error;
    if (kind == os::Kind::missing) return 0;
    std::string bytes;
    if (os::ErrorCode error = read_file(path, bytes)) return error;
    return parse(bytes, entries) ? 0 : kDamagedFile;
}

std::string key_of(const char16_t* category, const char16_t* key) {
    return to_utf8(category == nullptr ? u"" : category) + "/" +
           to_utf8(key == nullptr ? u"" : key);
}

os::ErrorCode replace_file(const std::u16string& path, const std::string& bytes) {
    size_t end = path.size();
    while (end > 0 && !os::is_path_separator(path[end - 1])) --end;
    if (end > 1) {
        const std::u16string folder = path.substr(0, end - 1);
        os::Kind kind = os::Kind::missing;
        if (os::kind_of(folder, kind) == 0 && kind == os::Kind::missing) {
            if (os::ErrorCode error = make_directories(folder, 0777)) return error;
        }
    }
    std::u16string temporary = path + u".new";
    for (char c : std::to_string(os::process_id())) temporary.push_back(static_cast<char16_t>(c));
    os::Handle handle = 0;
    if (os::ErrorCode error = os::open(temporary, os::Access::write_truncate, handle)) return error;
    os::ErrorCode error = os::write(handle, bytes.data(), bytes.size());
    if (error == 0) error = os::sync(handle);
    const os::ErrorCode closed = os::close(handle);
    if (error == 0) error = closed;
    if (error == 0) error = os::rename_replace(temporary, path);
    if (error != 0) os::unlink(temporary);
    return error;
}

}  // namespace
}  // namespace zc

extern "C" {

ZCOMMON_API int zpmg_GetBooleanPreference(const char16_t* category, const char16_t* key,
                                          int default_value, zerr_ErrorReport** slot) {
    constexpr zc::Op kOperation = zc::Op::zpmg_GetBooleanPreference;
    return zc::shielded<int>(slot, kOperation, default_value, [&]() -> int {
        const std::u16string path = zc::preference_path();
        const char16_t* what = u"Cannot read preferences from";
        if (ZC_INJECTED(slot, kOperation, what, &path)) return default_value;
        zc::Entries entries;
        if (zc::os::ErrorCode error = zc::load(path, entries)) {
            ZC_FAIL_REASON(slot, kOperation, what, &path, error);
            return default_value;
        }
        const std::string wanted = zc::key_of(category, key);
        for (const auto& [name, value] : entries) {
            if (name == wanted) return value ? 1 : 0;
        }
        return default_value;
    });
}

ZCOMMON_API int zpmg_PutBooleanPreference(const char16_t* category, const char16_t* key, int value,
                                          zerr_ErrorReport** slot) {
    constexpr zc::Op kOperation = zc::Op::zpmg_PutBooleanPreference;
    return zc::shielded<int>(slot, kOperation, -1, [&]() -> int {
        const std::u16string path = zc::preference_path();
        const char16_t* what = u"Cannot store preferences in";
        if (ZC_INJECTED(slot, kOperation, what, &path)) return -1;
        zc::Entries entries;
        zc::os::ErrorCode error = zc::load(path, entries);
        if (error == 0) {
            const std::string wanted = zc::key_of(category, key);
            bool found = false;
            for (auto& [name, stored] : entries) {
                if (name == wanted) {
                    stored = value != 0;
                    found = true;
                }
            }
            if (!found) entries.emplace_back(wanted, value != 0);
            std::string bytes;
            for (const auto& [name, stored] : entries) bytes += name + (stored ? "=1\n" : "=0\n");
            error = zc::replace_file(path, bytes);
        }
        if (error != 0) {
            ZC_FAIL_REASON(slot, kOperation, what, &path, error);
            return -1;
        }
        return 0;
    });
}

}  // extern "C"
