// Searches of zero-terminated wide text. Where the build allows it they read the text in aligned
// 16-byte blocks, as C libraries' string functions do: an aligned block never crosses a page, so
// the units it holds past the terminator (or before the text) are read but cannot fault, and they
// never decide a result: their bits are shifted or masked away before any test, so Valgrind's
// memcheck, which follows the definedness of every bit, sees no decision on them either.
#include <bit>
#include <cstdint>
#include <string>

#include "sse2_blocks.h"
#include "text_search.h"
#include "zcommon.h"

// Reading 16 bytes at a time. The line reader reads only bytes of its buffer; the searches of
// zero-terminated text read aligned blocks, which may hold bytes past the terminator. A build
// whose checker sees every byte read (AddressSanitizer, the fuzz targets) searches unit by unit.
#if defined(__SANITIZE_ADDRESS__)
#define ZC_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZC_ADDRESS_SANITIZER 1
#endif
#endif
#if VEQ_SSE2_BLOCKS && !defined(ZC_ADDRESS_SANITIZER)
#define ZC_BLOCK_SEARCH 1
#else
#define ZC_BLOCK_SEARCH 0
#endif

namespace zc {
namespace {

// Whether text continues with sought past its first unit; reads no unit of text past a mismatch.
bool rest_matches(const char16_t* text, const char16_t* sought) noexcept {
    size_t i = 1;
    while (sought[i] != u'\0' && text[i] == sought[i]) ++i;
    return sought[i] == u'\0';
}

#if ZC_BLOCK_SEARCH
// The text's aligned blocks one after another, each as two bits for every unit that is the
// sought one and two for every unit that is zero; in the first block, only from text on.
class Blocks {
  public:
    Blocks(const char16_t* text, char16_t c) noexcept
        : sought_(_mm_set1_epi16(static_cast<short>(c))), units_(text) {
        const size_t into_block = reinterpret_cast<uintptr_t>(text) % 16;
        block_ = reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(text) - into_block);
        read();
        sought_bits_ >>= into_block;
        zero_bits_ >>= into_block;
    }
    void next() noexcept {
        ++block_;
        units_ = reinterpret_cast<const char16_t*>(block_);
        read();
    }
    // The places of c in this block before the terminator, and whether the terminator is here.
    // The bits of the units past the terminator are never looked at.
    unsigned sought_before_end(bool& ends) const noexcept {
        ends = zero_bits_ != 0;
        if (!ends) return sought_bits_;
        return sought_bits_ & ((1u << std::countr_zero(zero_bits_)) - 1);
    }
    unsigned zero_bits() const noexcept { return zero_bits_; }
    const char16_t* unit(unsigned bits) const noexcept {
        return units_ + std::countr_zero(bits) / 2;
    }

  private:
    void read() noexcept {
        const __m128i units = _mm_load_si128(block_);
        sought_bits_ = sse2::unit_bits(units, sought_);
        zero_bits_ = sse2::unit_bits(units, _mm_setzero_si128());
    }
    __m128i sought_;
    const char16_t* units_;  // the unit of the lowest two bits
    const __m128i* block_ = nullptr;
    unsigned sought_bits_ = 0;
    unsigned zero_bits_ = 0;
};
#endif

// The first c in text before its terminator, or null; c is not zero.
const char16_t* find_unit(const char16_t* text, char16_t c) noexcept {
#if ZC_BLOCK_SEARCH
    for (Blocks blocks(text, c);; blocks.next()) {
        bool ends = false;
        const unsigned found = blocks.sought_before_end(ends);
        if (found != 0) return blocks.unit(found);
        if (ends) return nullptr;
    }
#else
    for (; *text != c; ++text) {
        if (*text == u'\0') return nullptr;
    }
    return text;
#endif
}

}  // namespace

size_t text_length(const char16_t* text) noexcept {
    if (text == nullptr) return 0;
#if ZC_BLOCK_SEARCH
    for (Blocks blocks(text, u'\0');; blocks.next()) {
        if (blocks.zero_bits() != 0)
            return static_cast<size_t>(blocks.unit(blocks.zero_bits()) - text);
    }
#else
    return std::char_traits<char16_t>::length(text);
#endif
}

// A search first looks for sought's first unit only; the rest is compared where that one stands.
// Every place of the first unit that a block holds is tried before the next block is read.
const char16_t* text_find(const char16_t* text, const char16_t* sought) noexcept {
    if (text == nullptr || sought == nullptr) return nullptr;
    const char16_t first = sought[0];
    if (first == u'\0') return text;
#if ZC_BLOCK_SEARCH
    for (Blocks blocks(text, first);; blocks.next()) {
        bool ends = false;
        for (unsigned candidates = blocks.sought_before_end(ends); candidates != 0;
             candidates &= candidates - 1, candidates &= candidates - 1) {  // two bits a unit
            const char16_t* candidate = blocks.unit(candidates);
            if (rest_matches(candidate, sought)) return candidate;
        }
        if (ends) return nullptr;
    }
#else
    for (; (text = find_unit(text, first)) != nullptr; ++text) {
        if (rest_matches(text, sought)) return text;
    }
    return nullptr;
#endif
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
    if (c == u'\0') return text + zc::text_length(text);  // the terminator is part of the text
    return zc::find_unit(text, c);
}

ZCOMMON_API const char16_t* ztxt_Text_strrchr(const char16_t* text, char16_t c) {
    if (text == nullptr) return nullptr;
    if (c == u'\0') return text + zc::text_length(text);
    const char16_t* last = nullptr;
    for (const char16_t* found = text; (found = zc::find_unit(found, c)) != nullptr; ++found) {
        last = found;
    }
    return last;
}

}  // extern "C"
