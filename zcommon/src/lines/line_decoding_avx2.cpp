// The AVX2 transcoder, compiled for AVX2 in this file alone (the rest of zCommon stays baseline
// x86-64) and chosen at run time only where the processor runs it. Thirty-two bytes are looked at
// together. Plain ASCII is widened at once. Otherwise the block is validated with the nibble
// lookups of utf8_blocks.h; every byte that starts a character gets its unit (a four-byte one its
// high surrogate, and its second byte the low one), and the units are packed eight lanes at a time
// with a shuffle from a table. A block that the lookups find fault with is decoded sixteen bytes
// at a time with every rule of zc::decode_utf8 as a bit mask, so that the whole, valid characters
// before the fault are still decoded together; the character at a fault (and a carriage return
// in text mode) goes to the one-character decoder.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "lines/line_decoding.h"
#include "lines/utf8_blocks.h"

#if ZCOMMON_VECTOR_TRANSCODERS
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
    zc::record_feeds<uint32_t>(bytes_where(block, 0xFF, '\n') & within, keep, at, stored, feeds,
                               feed_count);
    return {whole, low_count + static_cast<size_t>(std::popcount(high_keep)), feed_count};
}

// A block of 32 is decoded only with this many bytes there: 32, and two more that the last
// lanes' second and third bytes are loaded from; and with three before it.
constexpr size_t kBlockReach = 34;
constexpr size_t kBlockBefore = 3;

ZC_AVX2 inline __m256i load_bytes(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The vectors the loop uses on every block. The empty statements hide their values from the
// compiler, which would otherwise build most of them again in every block.
struct Constants {
    __m256i first_high;
    __m256i first_low;
    __m256i second_high;
    __m256i low_nibbles;
    __m256i third_at;   // 0xE0 - 0x80
    __m256i fourth_at;  // 0xF0 - 0x80
    __m256i high_bit;
    __m256i below_continuation;  // -64: 0x80 to 0xBF are below it as signed bytes
    __m256i byte_e0;
    __m256i byte_f0;
    __m256i line_feed;
    __m256i carriage_return;
    __m256i six_bits;   // 16-bit lanes from here
    __m256i two_lead;   // 0x7C0
    __m256i high_base;  // 0xD7C0
    __m256i ten_bits;   // 0x3FF
    __m256i low_base;   // 0xDC00
    __m256i above_7f;
    __m256i above_df;
    __m256i above_ef;
};

ZC_AVX2 inline Constants make_constants() {
    Constants c{load_bytes(zc::kLaneTables[0].values),
                load_bytes(zc::kLaneTables[1].values),
                load_bytes(zc::kLaneTables[2].values),
                _mm256_set1_epi8(0x0F),
                _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)),
                _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)),
                _mm256_set1_epi8(static_cast<char>(0x80)),
                _mm256_set1_epi8(-64),
                _mm256_set1_epi8(static_cast<char>(0xE0)),
                _mm256_set1_epi8(static_cast<char>(0xF0)),
                _mm256_set1_epi8('\n'),
                _mm256_set1_epi8('\r'),
                _mm256_set1_epi16(0x3F),
                _mm256_set1_epi16(0x7C0),
                _mm256_set1_epi16(static_cast<short>(0xD7C0)),
                _mm256_set1_epi16(0x3FF),
                _mm256_set1_epi16(static_cast<short>(0xDC00)),
                _mm256_set1_epi16(0x7F),
                _mm256_set1_epi16(0xDF),
                _mm256_set1_epi16(0xEF)};
    for (__m256i* vector :
         {&c.low_nibbles, &c.third_at, &c.fourth_at, &c.high_bit, &c.below_continuation, &c.byte_e0,
          &c.byte_f0, &c.line_feed, &c.carriage_return, &c.six_bits, &c.two_lead, &c.high_base,
          &c.ten_bits, &c.low_base, &c.above_7f, &c.above_df, &c.above_ef}) {
        __asm__("" : "+v"(*vector));
    }
    return c;
}

ZC_AVX2 inline uint32_t bits(__m256i lanes) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(lanes));
}

// Bytes of at least least's, as unsigned bytes.
ZC_AVX2 inline uint32_t bytes_from(__m256i block, __m256i least) {
    return bits(_mm256_cmpeq_epi8(_mm256_max_epu8(block, least), block));
}

// Three zero bytes, then 32 of all ones: from the fourth byte on less one to three, a mask that
// keeps the bytes of a block and zeroes the one to three before it.
struct OwnBytes {
    unsigned char values[35];
};
constexpr OwnBytes kOwnBytes = [] {
    OwnBytes own{};
    for (size_t i = 3; i < 35; ++i) own.values[i] = 0xFF;
    return own;
}();

// The 32 bytes from p - count (count 1 to 3), those before p zeroed.
ZC_AVX2 inline __m256i bytes_before(const unsigned char* p, size_t count) {
    return _mm256_and_si256(load_bytes(p - count), load_bytes(kOwnBytes.values + 3 - count));
}

// Whether a byte of the 32 at p breaks a rule, as far as the block shows: the bytes before it
// (read, p - 3 at least is in the buffer) are taken for ASCII, as the block starts a character;
// a character cut by its end is not seen.
ZC_AVX2 inline bool has_fault(const Constants& k, const unsigned char* p, __m256i block,
                              __m256i before1) {
    const __m256i low_nibbles = k.low_nibbles;
    const __m256i before2 = bytes_before(p, 2);
    const __m256i before3 = bytes_before(p, 3);
    const __m256i first_high = _mm256_shuffle_epi8(
        k.first_high, _mm256_and_si256(_mm256_srli_epi16(before1, 4), low_nibbles));
    const __m256i first_low =
        _mm256_shuffle_epi8(k.first_low, _mm256_and_si256(before1, low_nibbles));
    const __m256i second_high = _mm256_shuffle_epi8(
        k.second_high, _mm256_and_si256(_mm256_srli_epi16(block, 4), low_nibbles));
    const __m256i pair_faults =
        _mm256_and_si256(_mm256_and_si256(first_high, first_low), second_high);
    const __m256i third = _mm256_subs_epu8(before2, k.third_at);
    const __m256i fourth = _mm256_subs_epu8(before3, k.fourth_at);
    const __m256i must_continue = _mm256_and_si256(_mm256_or_si256(third, fourth), k.high_bit);
    const __m256i all = _mm256_xor_si256(pair_faults, must_continue);
    return _mm256_testz_si256(all, all) == 0;
}

// The 16 bytes at p, one a 16-bit lane.
ZC_AVX2 inline __m256i widened(const unsigned char* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Stores the lanes of eight units that keep (eight bits) names, packed, at out (eight units
// written); returns how many.
ZC_AVX2 inline size_t pack_eight(__m128i units, unsigned keep, char16_t* out) {
    const auto* shuffle = reinterpret_cast<const __m128i*>(kPack.shuffle[keep]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(units, _mm_load_si128(shuffle)));
    return static_cast<size_t>(std::popcount(keep));
}

// The units of the 16 valid lanes at p, each as if a character started there (lanes after a
// four-byte lead: its low surrogate), packed by keep (16 bits) and stored at out; before: the byte
// before each lane, zero before the block. Returns how many.
ZC_AVX2 inline size_t pack_valid_lanes(const Constants& k, const unsigned char* p, __m128i before,
                                       unsigned keep, char16_t* out) {
    const __m256i b0 = widened(p);
    const __m256i b1 = widened(p + 1);
    const __m256i b2 = widened(p + 2);
    const __m256i six_bits = k.six_bits;
    // The forms of line_decoding_avx512.cpp, one from the other.
    const __m256i two = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(b0, 6), k.two_lead),
                                        _mm256_and_si256(b1, six_bits));
    const __m256i three =
        _mm256_or_si256(_mm256_slli_epi16(two, 6), _mm256_and_si256(b2, six_bits));
    const __m256i four_high = _mm256_add_epi16(_mm256_srli_epi16(three, 4), k.high_base);
    const __m256i four_low = _mm256_or_si256(_mm256_and_si256(three, k.ten_bits), k.low_base);
    __m256i units = _mm256_blendv_epi8(b0, two, _mm256_cmpgt_epi16(b0, k.above_7f));
    units = _mm256_blendv_epi8(units, three, _mm256_cmpgt_epi16(b0, k.above_df));
    units = _mm256_blendv_epi8(units, four_high, _mm256_cmpgt_epi16(b0, k.above_ef));
    units = _mm256_blendv_epi8(units, four_low,
                               _mm256_cmpgt_epi16(_mm256_cvtepu8_epi16(before), k.above_ef));
    const size_t low = pack_eight(_mm256_castsi256_si128(units), keep & 0xFF, out);
    return low + pack_eight(_mm256_extracti128_si256(units, 1), keep >> 8, out + low);
}

template <bool kText>
ZC_AVX2 zc::DecodedRange decode(const unsigned char* bytes, size_t from, size_t available,
                                bool final, char16_t* units, zc::LineFeed* feeds) {
    const size_t decodable = final ? available : available - std::min(available, size_t{3});
    const Constants k = make_constants();
    zc::DecodedRange range{from};
    size_t& at = range.end_byte;
    size_t& stored = range.unit_count;
    size_t& feed_count = range.feed_count;
    while (at < decodable) {
        if (at + kBlockReach <= available && at >= kBlockBefore) {
            const unsigned char* p = bytes + at;
            const __m256i block = load_bytes(p);
            const uint32_t line_feeds = bits(_mm256_cmpeq_epi8(block, k.line_feed));
            const uint32_t high = bits(block);
            uint32_t returns = 0;
            if constexpr (kText) returns = bits(_mm256_cmpeq_epi8(block, k.carriage_return));
            if ((high | returns) == 0) {
                auto* out = reinterpret_cast<__m256i*>(units + stored);
                _mm256_storeu_si256(out, widened(p));
                _mm256_storeu_si256(out + 1, widened(p + 16));
                zc::record_feeds<uint32_t>(line_feeds, ~uint32_t{0}, at, stored, feeds, feed_count);
                at += 32;
                stored += 32;
                continue;
            }
            const __m256i before1 = bytes_before(p, 1);
            if (!has_fault(k, p, block, before1)) {
                // Every character but one cut by the block's end (or a carriage return in the
                // last lane, maybe before a line feed) is decoded; a carriage return before a
                // line feed makes no unit.
                const uint32_t cont = bits(_mm256_cmpgt_epi8(k.below_continuation, block));
                const uint32_t from_c0 = high & ~cont;
                const uint32_t from_e0 = bytes_from(block, k.byte_e0);
                const uint32_t from_f0 = bytes_from(block, k.byte_f0);
                const unsigned cut =
                    (from_c0 >> 31) + ((from_e0 >> 30) & 1) * 2 + ((from_f0 >> 29) & 1) * 3;
                const unsigned whole = 32 - cut - (returns >> 31);
                const uint32_t within = whole == 32 ? ~uint32_t{0} : (uint32_t{1} << whole) - 1;
                const uint32_t keep =
                    (~cont | from_f0 << 1) & within & ~(returns & line_feeds >> 1);
                const size_t low = pack_valid_lanes(k, p, _mm256_castsi256_si128(before1),
                                                    keep & 0xFFFF, units + stored);
                pack_valid_lanes(k, p + 16, _mm256_extracti128_si256(before1, 1), keep >> 16,
                                 units + stored + low);
                zc::record_feeds<uint32_t>(line_feeds & within, keep, at, stored, feeds,
                                           feed_count);
                stored += static_cast<size_t>(std::popcount(keep));
                at += whole;
                continue;
            }
        }
        if (at + 18 <= available) {
            const BlockResult block =
                decode_block(bytes, at, stored, kText, units + stored, feeds + feed_count);
            if (block.bytes != 0) {
                at += block.bytes;
                stored += block.units;
                feed_count += block.feeds;
                continue;
            }
        }
        zc::decode_next_character(bytes, available, kText, units, feeds, range);
    }
    return zc::made_of(range);
}

}  // namespace

zc::DecodedRange zc::decode_avx2(const unsigned char* bytes, size_t from, size_t available,
                                 bool final, bool text, char16_t* units, LineFeed* feeds) {
    return text ? decode<true>(bytes, from, available, final, units, feeds)
                : decode<false>(bytes, from, available, final, units, feeds);
}

#endif
