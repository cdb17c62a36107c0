// Conversions between UTF-16 and UTF-8, needing nothing else of zCommon: the services, the
// operating-system layer and the strict rules all use them.
#ifndef ZCOMMON_UTF_H
#define ZCOMMON_UTF_H

#include <string>
#include <string_view>

namespace zc {

// Appends the UTF-8 form; a lone surrogate becomes U+FFFD.
void append_utf8(std::string& out, std::u16string_view text);
std::string to_utf8(std::u16string_view text);
std::u16string from_utf8(std::string_view bytes);
bool has_lone_surrogate(std::u16string_view text);
// Appends the code point as one or two UTF-16 units.
void append_utf16(std::u16string& out, char32_t code_point);

}  // namespace zc

#endif
