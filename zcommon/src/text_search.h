// Searches of zero-terminated wide text, behind ztxt_Text_strlen, strstr, strchr and strrchr.
#ifndef ZCOMMON_TEXT_SEARCH_H
#define ZCOMMON_TEXT_SEARCH_H

#include <cstddef>

namespace zc {

size_t text_length(const char16_t* text) noexcept;
// The first occurrence of sought in text (text itself for an empty sought), or null.
const char16_t* text_find(const char16_t* text, const char16_t* sought) noexcept;

}  // namespace zc

#endif
