// The heap every block zCommon hands out comes from.
#ifndef ZCOMMON_HEAP_H
#define ZCOMMON_HEAP_H

#include <cstddef>
#include <string_view>

namespace zc {

// Blocks that callers release with zmsc_HeapFreeEx. Null when memory runs out.
void* heap_calloc(size_t count, size_t size) noexcept;
void heap_free(void* block) noexcept;
char16_t* heap_string(std::u16string_view text) noexcept;

}  // namespace zc

#endif
