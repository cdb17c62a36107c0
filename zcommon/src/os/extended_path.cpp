// The extended form of a long path for the wide Win32 API.
#include "os/extended_path.h"

namespace zc::os {

namespace {

bool is_separator(char16_t c) {
    return c == u'\\' || c == u'/';
}

bool is_letter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// \\?\... or \\.\... in any mix of separators: the system applies no length limit of its own
// to these (or they name a device), and a second prefix would break them.
bool is_extended_or_device(std::u16string_view path) {
    return path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) &&
           (path[2] == u'?' || path[2] == u'.') && is_separator(path[3]);
}

}  // namespace

std::u16string extended_path(std::u16string_view path, std::u16string_view full) {
    if (is_extended_or_device(path) || full.size() < kExtendedFrom) return std::u16string(path);
    if (full.size() >= 3 && is_letter(full[0]) && full[1] == u':' && full[2] == u'\\') {
        return u"\\\\?\\" + std::u16string(full);
    }
    if (full.size() >= 3 && full[0] == u'\\' && full[1] == u'\\' && full[2] != u'\\' &&
        !is_extended_or_device(full)) {
        return u"\\\\?\\UNC" + std::u16string(full.substr(1));
    }
    return std::u16string(path);
}

}  // namespace zc::os
