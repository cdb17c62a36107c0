// Searches of zero-terminated wide text. Where the build allows it they read the text in aligned
// 16-byte blocks, as C libraries' string functions do: an aligned block never crosses a page, so
// the units it holds past the terminator (or before the text) are read but cannot fault, and they
// never decide a result.
#include <bit>
#include <cstdint>
#include <string>

#include "internal.h"

#if ZC_BLOCK_SEARCH
#include <emmintrin.h>
#endif

namespace zc {
namespace {

#if ZC_BLOCK_SEARCH
// Two bits for each unit of the aligned block that is c or zero.
unsigned unit_or_end_bits(const __m128i* block, __m128i c) noexcept {
    const __m128i units = _mm_load_si128(block);
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi16(units, c), _mm_cmpeq_epi16(units, _mm_setzero_si128()))));
}
#endif

// Whether text continues with sought past its first unit; reads no unit of text past a mismatch.
bool rest_matches(const char16_t* text, const char16_t* sought) noexcept {
    size_t i = 1;
    while (sought[i] != u'\0' && text[i] == sought[i]) ++i;
    return sought[i] == u'\0';
}

// The first unit of text that is c or the terminator.
[[gnu::always_inline]] inline const char16_t* find_unit_or_end(const char16_t* text,
                                                               char16_t c) noexcept {
#if ZC_BLOCK_SEARCH
    const auto address = reinterpret_cast<uintptr_t>(text);
    const __m128i sought = _mm_set1_epi16(static_cast<short>(c));
    const size_t into_block = address % 16;
    const auto* block =
        reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(text) - into_block);
    // The first block may start before the text: the bits of those bytes are shifted out.
    unsigned bits = unit_or_end_bits(block, sought) >> into_block;
    if (bits != 0) return text + std::countr_zero(bits) / 2;
    while (true) {
        ++block;
        bits = unit_or_end_bits(block, sought);
        if (bits != 0) return reinterpret_cast<const char16_t*>(block) + std::countr_zero(bits) / 2;
    }
#else
    while (*text != c && *text != u'\0') ++text;
    return text;
#endif
}

}  // namespace

size_t text_length(const char16_t* text) noexcept {
    if (text == nullptr) return 0;
    return static_cast<size_t>(find_unit_or_end(text, u'\0') - text);
}

// A search first looks for sought's first unit only; the rest is compared where that one stands.
const char16_t* text_find(const char16_t* text, const char16_t* sought) noexcept {
    if (text == nullptr || sought == nullptr) return nullptr;
    const char16_t first = sought[0];
    if (first == u'\0') return text;
    for (;; ++text) {
        text = find_unit_or_end(text, first);
        if (*text == u'\0') return nullptr;
        if (rest_matches(text, sought)) return text;
    }
}

}  // namespace zc

extern "C" {

ZCOMMON_API size_t ztxt_Text_strlen(const char16_t* text) {
    return zc::text_length(text);
}

ZCOMMON_API const char16_t* ztxt_Text_strstr(const char16_t* text, const char16_t* sought) {
    return zc::text_find(text, sought);
}

ZCOMMON_API const char16_t* ztxt_Text_strchr(const char16_t* text, char16_t c) {
    if (text == nullptr) return nullptr;
    const char16_t* found = zc::find_unit_or_end(text, c);
    return *found == c ? found : nullptr;
}

ZCOMMON_API const char16_t* ztxt_Text_strrchr(const char16_t* text, char16_t c) {
    if (text == nullptr) return nullptr;
    if (c == u'\0') return text + zc::text_length(text);
    const char16_t* last = nullptr;
    for (;; ++text) {
        text = zc::find_unit_or_end(text, c);
        if (*text == u'\0') return last;
        last = text;
    }
}

}  // extern "C"
