// The AVX2 transcoder, compiled for AVX2 in this file alone (the rest of zCommon stays baseline
// x86-64) and chosen at run time only where the processor runs it. Thirty-two plain ASCII bytes
// are widened at once; otherwise sixteen bytes are decoded together: every byte that starts a
// valid sequence of one to four bytes gets its unit (a four-byte one its high surrogate, and its
// second byte the low one), the checks of zc::decode_utf8 are made on bit masks of the block, and
// the units of the characters that are whole and valid are packed with a shuffle from a table.
// Where the block's first character is not one of those (an invalid byte, a carriage return in
// text mode, a character cut by the block's end), that character goes to the one-character decoder.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "line_decoding.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace {

// For each mask of the eight 16-bit lanes to keep, the shuffle that packs them to the front.
struct PackTable {
    alignas(16) uint8_t shuffle[256][16];
};

constexpr PackTable make_pack_table() {
    PackTable table{};
    for (unsigned keep = 0; keep < 256; ++keep) {
        unsigned packed = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if (((keep >> lane) & 1) == 0) continue;
            table.shuffle[keep][size_t{2} * packed] = static_cast<uint8_t>(2 * lane);
            table.shuffle[keep][size_t{2} * packed + 1] = static_cast<uint8_t>(2 * lane + 1);
            ++packed;
        }
        for (; packed < 8; ++packed) {
            table.shuffle[keep][size_t{2} * packed] = table.shuffle[keep][size_t{2} * packed + 1] =
                0x80;
        }
    }
    return table;
}

constexpr PackTable kPack = make_pack_table();

#define ZC_AVX2 __attribute__((target("avx2,bmi,popcnt")))

ZC_AVX2 inline uint32_t bits(__m128i lanes) {
    return static_cast<uint32_t>(_mm_movemask_epi8(lanes));
}

ZC_AVX2 inline uint32_t bytes_where(__m128i block, int mask, int value) {
    return bits(_mm_cmpeq_epi8(_mm_and_si128(block, _mm_set1_epi8(static_cast<char>(mask))),
                               _mm_set1_epi8(static_cast<char>(value))));
}

struct BlockResult {
    size_t bytes;  // 0: the first character is not the block's to decode
    size_t units;
    size_t feeds;
};

// Decodes the whole, valid characters at the start of the 16 bytes at bytes[at] (18 may be read)
// into out, their line feeds into feeds (places counted from at and stored).
ZC_AVX2 BlockResult decode_block(const unsigned char* bytes, size_t at, size_t stored, bool text,
                                 char16_t* out, zc::LineFeed* feeds) {
    const unsigned char* p = bytes + at;
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const uint32_t high = bits(block);
    const uint32_t cont = bytes_where(block, 0xC0, 0x80);
    const uint32_t cont_below_90 = bytes_where(block, 0xF0, 0x80);
    const uint32_t cont_below_a0 = bytes_where(block, 0xE0, 0x80);
    const uint32_t lead2 = bytes_where(block, 0xE0, 0xC0) & ~bytes_where(block, 0xFE, 0xC0);
    const uint32_t lead3 = bytes_where(block, 0xF0, 0xE0);
    const uint32_t f5_to_f7 = bytes_where(block, 0xFC, 0xF4) & ~bytes_where(block, 0xFF, 0xF4);
    const uint32_t lead4 = bytes_where(block, 0xF8, 0xF0) & ~f5_to_f7;
    const uint32_t expected =
        (lead2 << 1) | (lead3 << 1) | (lead3 << 2) | (lead4 << 1) | (lead4 << 2) | (lead4 << 3);
    // The second byte's ranges: no overlong form, no surrogate, nothing above U+10FFFF.
    const uint32_t second_out_of_range =
        ((bytes_where(block, 0xFF, 0xE0) << 1) & cont_below_a0) |
        ((bytes_where(block, 0xFF, 0xED) << 1) & cont & ~cont_below_a0) |
        ((bytes_where(block, 0xFF, 0xF0) << 1) & cont_below_90) |
        ((bytes_where(block, 0xFF, 0xF4) << 1) & cont & ~cont_below_90);
    uint32_t problem = (high & ~(cont | lead2 | lead3 | lead4)) | ((expected ^ cont) & 0xFFFF) |
                       second_out_of_range;
    if (text) problem |= bytes_where(block, 0xFF, '\r');
    const unsigned stop = problem == 0 ? 16 : static_cast<unsigned>(std::countr_zero(problem));
    // Everything before stop is valid; stop ends a character unless an earlier one claims it
    // (at 16: a character goes on past the block).
    const uint32_t starts = ~cont & 0xFFFF;
    unsigned whole = stop;
    if (((expected >> stop) & 1) != 0) {
        const uint32_t earlier = starts & ((1u << stop) - 1);
        whole = earlier == 0 ? 0 : 31 - static_cast<unsigned>(std::countl_zero(earlier));
    }
    if (whole == 0) return {0, 0, 0};

    const __m256i b0 = _mm256_cvtepu8_epi16(block);
    const __m256i b1 =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)));
    const __m256i b2 =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)));
    const __m256i c1 = _mm256_and_si256(b1, _mm256_set1_epi16(0x3F));
    const __m256i c2 = _mm256_and_si256(b2, _mm256_set1_epi16(0x3F));
    const __m256i two =
        _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(0x1F)), 6), c1);
    const __m256i three =
        _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(b0, 12), _mm256_slli_epi16(c1, 6)), c2);
    // A four-byte character: the high surrogate at its lead, 0xD800 | (plane - 1) << 6 | the
    // next six bits; plane - 1 (the planes 1 to 16) looked up from the plane's low four bits ...
    const __m256i plane =
        _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(0x07)), 2),
                        _mm256_srli_epi16(c1, 4));
    const __m256i plane_before =
        _mm256_setr_epi8(15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5,
                         6, 7, 8, 9, 10, 11, 12, 13, 14);
    const __m256i plane_less_one = _mm256_shuffle_epi8(
        plane_before, _mm256_or_si256(_mm256_and_si256(plane, _mm256_set1_epi16(0x0F)),
                                      _mm256_set1_epi16(static_cast<short>(0x8000))));
    const __m256i four_high = _mm256_or_si256(
        _mm256_or_si256(_mm256_set1_epi16(static_cast<short>(0xD800)),
                        _mm256_slli_epi16(plane_less_one, 6)),
        _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(c1, _mm256_set1_epi16(0x0F)), 2),
                        _mm256_srli_epi16(c2, 4)));
    // ... and the low one at its second byte, from the third and fourth.
    const __m256i four_low = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b1, _mm256_set1_epi16(0x0F)), 6), c2),
        _mm256_set1_epi16(static_cast<short>(0xDC00)));
    __m256i units = _mm256_blendv_epi8(b0, two, _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0x7F)));
    units = _mm256_blendv_epi8(units, three, _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0xDF)));
    units = _mm256_blendv_epi8(units, four_high, _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0xEF)));
    const __m256i lane_bits = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048,
                                                4096, 8192, 16384, static_cast<short>(0x8000));
    const __m256i low_lanes = _mm256_cmpeq_epi16(
        _mm256_and_si256(_mm256_set1_epi16(static_cast<short>(lead4 << 1)), lane_bits), lane_bits);
    units = _mm256_blendv_epi8(units, four_low, low_lanes);

    const uint32_t within = (1u << whole) - 1;
    const uint32_t keep = (starts | (lead4 << 1)) & within;
    const unsigned low_keep = keep & 0xFF;
    const unsigned high_keep = keep >> 8;
    const auto* low_shuffle = reinterpret_cast<const __m128i*>(kPack.shuffle[low_keep]);
    const auto* high_shuffle = reinterpret_cast<const __m128i*>(kPack.shuffle[high_keep]);
    const auto low_count = static_cast<size_t>(std::popcount(low_keep));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(_mm256_castsi256_si128(units), _mm_load_si128(low_shuffle)));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + low_count),
        _mm_shuffle_epi8(_mm256_extracti128_si256(units, 1), _mm_load_si128(high_shuffle)));

    size_t feed_count = 0;
    for (uint32_t line_feeds = bytes_where(block, 0xFF, '\n') & within; line_feeds != 0;
         line_feeds &= line_feeds - 1) {
        const auto offset = static_cast<unsigned>(std::countr_zero(line_feeds));
        const auto before = static_cast<size_t>(std::popcount(keep & ((1u << offset) - 1)));
        feeds[feed_count++] = {static_cast<uint32_t>(at + offset),
                               static_cast<uint32_t>(stored + before)};
    }
    return {whole, low_count + static_cast<size_t>(std::popcount(high_keep)), feed_count};
}

ZC_AVX2 zc::DecodedRange decode(const unsigned char* bytes, size_t from, size_t available,
                                bool final, bool text, char16_t* units, zc::LineFeed* feeds) {
    const size_t decodable = final ? available : available - std::min(available, size_t{3});
    size_t at = from;
    size_t stored = 0;
    size_t feed_count = 0;
    while (at < decodable) {
        if (at + 32 <= available) {
            const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
            __m256i stops = chunk;
            if (text)
                stops = _mm256_or_si256(stops, _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('\r')));
            if (_mm256_movemask_epi8(stops) == 0) {
                auto* out = reinterpret_cast<__m256i*>(units + stored);
                _mm256_storeu_si256(out, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(chunk)));
                _mm256_storeu_si256(out + 1,
                                    _mm256_cvtepu8_epi16(_mm256_extracti128_si256(chunk, 1)));
                auto line_feeds = static_cast<uint32_t>(
                    _mm256_movemask_epi8(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('\n'))));
                for (; line_feeds != 0; line_feeds &= line_feeds - 1) {
                    const auto offset = static_cast<size_t>(std::countr_zero(line_feeds));
                    feeds[feed_count++] = {static_cast<uint32_t>(at + offset),
                                           static_cast<uint32_t>(stored + offset)};
                }
                at += 32;
                stored += 32;
                continue;
            }
        }
        if (at + 18 <= available) {
            const BlockResult block =
                decode_block(bytes, at, stored, text, units + stored, feeds + feed_count);
            if (block.bytes != 0) {
                at += block.bytes;
                stored += block.units;
                feed_count += block.feeds;
                continue;
            }
        }
        if (bytes[at] == '\n') {
            feeds[feed_count++] = {static_cast<uint32_t>(at), static_cast<uint32_t>(stored)};
        }
        size_t made = 0;
        at += zc::decode_character(bytes, at, available, text, units + stored, made);
        stored += made;
    }
    return {at, stored, feed_count};
}

}  // namespace

zc::DecodedRange zc::decode_avx2(const unsigned char* bytes, size_t from, size_t available,
                                 bool final, bool text, char16_t* units, LineFeed* feeds) {
    return decode(bytes, from, available, final, text, units, feeds);
}

#else

// Without x86-64 there is no AVX2: line_decoding_available never offers it.
zc::DecodedRange zc::decode_avx2(const unsigned char* bytes, size_t from, size_t available,
                                 bool final, bool text, char16_t* units, LineFeed* feeds) {
    return decode_one_character(bytes, from, available, final, text, units, feeds);
}

#endif
