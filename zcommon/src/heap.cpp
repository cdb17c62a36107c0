// The heap every block zCommon hands out comes from, and goes back to.
#include <cstdlib>
#include <cstring>

#include "errors.h"
#include "heap.h"
#include "testing/faults.h"
#include "testing/strict.h"

namespace zc {

// Gives out zeroed blocks and takes them back. Both directions choose their allocator by the same
// compile-time switch, so a block from heap_calloc must return through heap_free and not through
// plain free. A request for zero bytes becomes one byte, so null means failure only.
void* heap_calloc(size_t count, size_t size) noexcept {
    if (count == 0 || size == 0) count = size = 1;
    if constexpr (strict::kStrict) {
        return strict::misaligned_calloc(count, size);
    } else {
        return std::calloc(count, size);  // calloc refuses a product that overflows
    }
}

void heap_free(void* block) noexcept {
    if constexpr (strict::kStrict) {
        strict::misaligned_free(block);
    } else {
        std::free(block);
    }
}

char16_t* heap_string(std::u16string_view text) noexcept {
    // The extra unit stays zero from the allocation and is the terminator.
    auto* copy = static_cast<char16_t*>(heap_calloc(text.size() + 1, sizeof(char16_t)));
    if (copy != nullptr && !text.empty()) {
        std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    }
    return copy;
}

}  // namespace zc

extern "C" {

ZCOMMON_API void* zmsc_HeapCalloc(size_t count, size_t size) {
    const zc::CountedCall call(zc::Op::zmsc_HeapCalloc);
    if (call.injected()) return nullptr;
    return zc::heap_calloc(count, size);
}

ZCOMMON_API void zmsc_HeapFreeEx(void* address) {
    if (address == nullptr) return;
    // address is that of the caller's pointer variable, not of the block itself.
    void** pointer = static_cast<void**>(address);
    zc::heap_free(*pointer);
    if constexpr (zc::strict::kFreeClearsPointer) *pointer = nullptr;
}

}  // extern "C"
