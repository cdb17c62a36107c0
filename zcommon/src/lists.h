// String lists as zCommon makes them (strings.cpp).
#ifndef ZCOMMON_LISTS_H
#define ZCOMMON_LISTS_H

#include <string_view>

#include "zcommon.h"

namespace zc {

zstr_StringList* list_new() noexcept;
// False when memory runs out; the list is then unchanged.
bool list_append(zstr_StringList* list, std::u16string_view text) noexcept;
void list_delete(zstr_StringList* list) noexcept;

}  // namespace zc

#endif
