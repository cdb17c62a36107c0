// The one-character decoder, which every decoding falls back to, decoding ahead a character at a
// time (with plain ASCII widened sixteen bytes at once), and the counts that place a piece of a
// decoded buffer in its bytes.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "lines/line_decoding.h"
#include "lines/utf8_blocks.h"
#include "sse2_blocks.h"

namespace {

// Plain ASCII bytes, all sixteen at bytes without a high bit and (in text mode) no carriage return.
#if VEQ_SSE2_BLOCKS
inline bool plain_block(const unsigned char* bytes, bool text, __m128i& chunk, unsigned& feeds) {
    chunk = zc::sse2::load(bytes);
    if ((text ? zc::sse2::stop_bits<'\r'>(chunk) : zc::sse2::stop_bits<>(chunk)) != 0) return false;
    feeds = zc::sse2::byte_bits(chunk, '\n');
    return true;
}
#endif

}  // namespace

zc::DecodedRange zc::decode_one_character(const unsigned char* bytes, size_t from, size_t available,
                                          bool final, bool text, char16_t* units, LineFeed* feeds) {
    // A character starting later might need bytes that are not there yet.
    const size_t decodable = final ? available : available - std::min(available, size_t{3});
    zc::DecodedRange range{from};
    size_t& at = range.end_byte;
    size_t& stored = range.unit_count;
    size_t& feed_count = range.feed_count;
    size_t ascii_run = 0;
    while (at < decodable) {
#if VEQ_SSE2_BLOCKS
        // After a few plain bytes in a row, whole blocks of them are widened at once.
        if (ascii_run >= 8) {
            __m128i chunk;
            unsigned block_feeds = 0;
            while (at + 16 <= decodable && plain_block(bytes + at, text, chunk, block_feeds)) {
                zc::sse2::store_widened(chunk, units + stored);
                record_feeds<uint32_t>(block_feeds, ~uint32_t{0}, at, stored, feeds, feed_count);
                at += 16;
                stored += 16;
            }
            ascii_run = 0;
            if (at >= decodable) break;
        }
#endif
        ascii_run = bytes[at] < 0x80 ? ascii_run + 1 : 0;
        decode_next_character(bytes, available, text, units, feeds, range);
    }
    return made_of(range);
}

size_t zc::byte_after_units(const unsigned char* bytes, size_t from, size_t available, bool text,
                            size_t units) {
    char16_t scratch[2];
    size_t at = from;
    for (size_t counted = 0; counted < units;) {
#if VEQ_SSE2_BLOCKS
        // A long line is mostly plain ASCII: sixteen bytes that are, sixteen units at once.
        __m128i chunk;
        unsigned feeds = 0;
        if (units - counted >= 16 && available - at >= 16 &&
            plain_block(bytes + at, text, chunk, feeds)) {
            at += 16;
            counted += 16;
            continue;
        }
#endif
        size_t made = 0;
        at += decode_character(bytes, at, available, text, scratch, made);
        counted += made;
    }
    return at;
}

size_t zc::utf8_length(const char16_t* units, size_t count) {
    size_t length = count;
    size_t i = 0;
#if VEQ_SSE2_BLOCKS
    // One and two more bytes for the units from U+0080 and from U+0800 (but for surrogates, two
    // bytes each), counted in 16-bit lanes, summed before a lane could overflow.
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));  // for unsigned compares
    while (count - i >= 8) {
        __m128i extra = _mm_setzero_si128();
        for (const size_t stop = std::min(count - 7, i + 16384); i < stop; i += 8) {
            const __m128i unit = zc::sse2::load(units + i);
            const __m128i biased = _mm_xor_si128(unit, bias);
            const __m128i from_80 = _mm_cmpgt_epi16(biased, _mm_set1_epi16(0x7F - 0x8000));
            const __m128i from_800 = _mm_cmpgt_epi16(biased, _mm_set1_epi16(0x7FF - 0x8000));
            const __m128i surrogate =
                _mm_cmpeq_epi16(_mm_and_si128(unit, _mm_set1_epi16(static_cast<short>(0xF800))),
                                _mm_set1_epi16(static_cast<short>(0xD800)));
            extra = _mm_sub_epi16(extra, from_80);
            extra = _mm_sub_epi16(extra, _mm_andnot_si128(surrogate, from_800));
        }
        alignas(16) uint16_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), extra);
        for (const uint16_t lane : lanes) length += lane;
    }
#endif
    for (; i < count; ++i) {
        const char16_t unit = units[i];
        length += size_t{unit >= 0x80} + size_t{unit >= 0x800 && (unit & 0xF800) != 0xD800};
    }
    return length;
}

size_t zc::units_before_byte(const unsigned char* bytes, size_t from, size_t available, bool text,
                             size_t target) {
    char16_t scratch[2];
    size_t at = from;
    size_t counted = 0;
    while (at < target) {
        size_t made = 0;
        at += decode_character(bytes, at, available, text, scratch, made);
        counted += made;
    }
    return at == target ? counted : SIZE_MAX;
}
