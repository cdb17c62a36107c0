// The AVX-512 transcoder (with VBMI2's compress of 16-bit lanes), compiled for it in this file
// alone and chosen at run time only where the processor runs it. Sixty-four bytes are looked at
// together. Plain ASCII is widened at once. Otherwise the block is validated with three nibble
// lookups (each pair of bytes against the rules of zc::decode_utf8, and the third and fourth bytes
// of longer characters); every byte that starts a character gets its unit (a four-byte one its
// high surrogate, and its second byte the low one), and the units are packed with a compress. A
// block that the lookups find fault with is looked at again with every rule as a bit mask, so that
// the whole, valid characters before the fault are still decoded together; the character at a
// fault goes to the one-character decoder. A carriage return right before a line feed is dropped
// in text mode by leaving its lane out.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "lines/line_decoding.h"
#include "lines/utf8_blocks.h"

#if ZCOMMON_VECTOR_TRANSCODERS
#include <immintrin.h>

namespace {

#define ZC_AVX512 \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,bmi2,popcnt,lzcnt")))

// A block is decoded only with this many bytes there: 64, and two more that the last lanes'
// second and third bytes are loaded from.
constexpr size_t kBlockReach = 66;
// And with three before it, which the validation reads (and sets aside).
constexpr size_t kBlockBefore = 3;

// The vectors the loop uses on every block. The empty statements hide their values from the
// compiler, which would otherwise build most of them again in every block.
struct Constants {
    __m512i first_high;
    __m512i first_low;
    __m512i second_high;
    __m512i low_nibbles;
    __m512i third_at;   // 0xE0 - 0x80
    __m512i fourth_at;  // 0xF0 - 0x80
    __m512i high_bit;
    __m512i below_continuation;  // -64: 0x80 to 0xBF are below it as signed bytes
    __m512i byte_e0;
    __m512i byte_f0;
    __m512i line_feed;
    __m512i carriage_return;
    __m512i six_bits;   // 16-bit lanes from here
    __m512i two_lead;   // 0x7C0
    __m512i high_base;  // 0xD7C0
    __m512i ten_bits;   // 0x3FF
    __m512i low_base;   // 0xDC00
    __m512i own[3];     // all ones but the first one, two, three bytes
};

ZC_AVX512 inline Constants make_constants() {
    Constants c{_mm512_load_si512(zc::kLaneTables[0].values),
                _mm512_load_si512(zc::kLaneTables[1].values),
                _mm512_load_si512(zc::kLaneTables[2].values),
                _mm512_set1_epi8(0x0F),
                _mm512_set1_epi8(static_cast<char>(0xE0 - 0x80)),
                _mm512_set1_epi8(static_cast<char>(0xF0 - 0x80)),
                _mm512_set1_epi8(static_cast<char>(0x80)),
                _mm512_set1_epi8(-64),
                _mm512_set1_epi8(static_cast<char>(0xE0)),
                _mm512_set1_epi8(static_cast<char>(0xF0)),
                _mm512_set1_epi8('\n'),
                _mm512_set1_epi8('\r'),
                _mm512_set1_epi16(0x3F),
                _mm512_set1_epi16(0x7C0),
                _mm512_set1_epi16(static_cast<short>(0xD7C0)),
                _mm512_set1_epi16(0x3FF),
                _mm512_set1_epi16(static_cast<short>(0xDC00)),
                {_mm512_maskz_set1_epi8(~uint64_t{1}, -1), _mm512_maskz_set1_epi8(~uint64_t{3}, -1),
                 _mm512_maskz_set1_epi8(~uint64_t{7}, -1)}};
    for (__m512i* vector :
         {&c.low_nibbles, &c.third_at, &c.fourth_at, &c.high_bit, &c.below_continuation, &c.byte_e0,
          &c.byte_f0, &c.line_feed, &c.carriage_return, &c.six_bits, &c.two_lead, &c.high_base,
          &c.ten_bits, &c.low_base}) {
        __asm__("" : "+v"(*vector));
    }
    return c;
}

// The bytes of the block at p that break a rule, as far as the block shows: the bytes before it
// are taken for ASCII (the block starts a character), a character cut by its end is not seen.
ZC_AVX512 inline uint64_t faults(const Constants& k, const unsigned char* p, __m512i block) {
    const __m512i low_nibbles = k.low_nibbles;
    const __m512i before1 = _mm512_and_si512(_mm512_loadu_si512(p - 1), k.own[0]);
    const __m512i before2 = _mm512_and_si512(_mm512_loadu_si512(p - 2), k.own[1]);
    const __m512i before3 = _mm512_and_si512(_mm512_loadu_si512(p - 3), k.own[2]);
    const __m512i first_high = _mm512_shuffle_epi8(
        k.first_high, _mm512_and_si512(_mm512_srli_epi16(before1, 4), low_nibbles));
    const __m512i first_low =
        _mm512_shuffle_epi8(k.first_low, _mm512_and_si512(before1, low_nibbles));
    const __m512i second_high = _mm512_shuffle_epi8(
        k.second_high, _mm512_and_si512(_mm512_srli_epi16(block, 4), low_nibbles));
    const __m512i pair_faults =
        _mm512_and_si512(_mm512_and_si512(first_high, first_low), second_high);
    // A third or fourth byte must be a continuation byte: the bit of kTwoConts, which the pair
    // lookups give two continuation bytes in a row, is turned over there.
    const __m512i third = _mm512_subs_epu8(before2, k.third_at);
    const __m512i fourth = _mm512_subs_epu8(before3, k.fourth_at);
    const __m512i must_continue = _mm512_and_si512(_mm512_or_si512(third, fourth), k.high_bit);
    const __m512i all = _mm512_xor_si512(pair_faults, must_continue);
    return _mm512_test_epi8_mask(all, all);
}

// ---- Decoding --------------------------------------------------------------------------------

ZC_AVX512 inline uint64_t bytes_below(__m512i block, int value) {  // as signed bytes
    return _mm512_cmplt_epi8_mask(block, _mm512_set1_epi8(static_cast<char>(value)));
}

ZC_AVX512 inline uint64_t bytes_equal(__m512i block, int value) {
    return _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8(static_cast<char>(value)));
}

// Bytes in [first, first + count), as unsigned bytes.
ZC_AVX512 inline uint64_t bytes_in(__m512i block, int first, int count) {
    return _mm512_cmplt_epu8_mask(
        _mm512_sub_epi8(block, _mm512_set1_epi8(static_cast<char>(first))),
        _mm512_set1_epi8(static_cast<char>(count)));
}

// The index of the highest set bit of bits below limit (at most 64); 0 where there is none.
inline unsigned last_below(uint64_t bits, unsigned limit) {
    const uint64_t below = limit == 64 ? bits : bits & ((uint64_t{1} << limit) - 1);
    return below == 0 ? 0 : 63 - static_cast<unsigned>(std::countl_zero(below));
}

// The lanes whose unit is computed as a character of two bytes, of three, of four (its high
// surrogate), and the lanes after a four-byte lead (its low surrogate); each later one wins.
struct LeadMasks {
    uint64_t two;
    uint64_t three;
    uint64_t four;
    uint64_t after_four;
};

// The 32 bytes at p, one a 16-bit lane.
ZC_AVX512 inline __m512i widened(const unsigned char* p) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// The units of the 32 lanes at p, each as if a character started there (lanes after a
// four-byte lead: its low surrogate), packed by keep and stored at out (32 units written).
ZC_AVX512 inline void pack_lanes(const Constants& k, const unsigned char* p, LeadMasks leads,
                                 uint32_t keep, char16_t* out) {
    const __m512i b0 = widened(p);
    const __m512i b1 = widened(p + 1);
    const __m512i b2 = widened(p + 2);
    const __m512i six_bits = k.six_bits;
    // Each form from the one before: bits shifted out of a 16-bit lane are those of the lead's
    // length marker.
    const __m512i two =  // (b0 & 0x1F) << 6 | (b1 & 0x3F)
        _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(b0, 6), k.two_lead),
                        _mm512_and_si512(b1, six_bits));
    const __m512i three =  // (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F)
        _mm512_or_si512(_mm512_slli_epi16(two, 6), _mm512_and_si512(b2, six_bits));
    // A four-byte character: 0xD800 + (code point - 0x10000) >> 10 at its lead, where three
    // holds the code point's bits 10 to 20 at 4 to 14 ...
    const __m512i four_high = _mm512_add_epi16(_mm512_srli_epi16(three, 4), k.high_base);
    // ... and 0xDC00 + its low ten bits at its second byte, where three holds them.
    const __m512i four_low = _mm512_or_si512(_mm512_and_si512(three, k.ten_bits), k.low_base);
    __m512i units = _mm512_mask_mov_epi16(b0, static_cast<__mmask32>(leads.two), two);
    units = _mm512_mask_mov_epi16(units, static_cast<__mmask32>(leads.three), three);
    units = _mm512_mask_mov_epi16(units, static_cast<__mmask32>(leads.four), four_high);
    units = _mm512_mask_mov_epi16(units, static_cast<__mmask32>(leads.after_four), four_low);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi16(keep, units));
}

// How a block is decoded: its first `whole` bytes (0: not even its first character), the lanes
// that make units, and how each lane's unit is computed.
struct BlockPlan {
    unsigned whole;
    uint64_t keep;
    LeadMasks leads;
};

// The plan of a block that the lookups find no fault in: every character but one cut by the
// block's end (or a carriage return in its last lane, maybe before a line feed) is decoded.
ZC_AVX512 inline BlockPlan plan_valid(const Constants& k, __m512i block, uint64_t high,
                                      uint64_t dropped, uint64_t last_return) {
    const uint64_t cont = _mm512_cmplt_epi8_mask(block, k.below_continuation);  // 0x80 to 0xBF
    const uint64_t from_c0 = high & ~cont;
    const uint64_t from_e0 = _mm512_cmpge_epu8_mask(block, k.byte_e0);
    const uint64_t from_f0 = _mm512_cmpge_epu8_mask(block, k.byte_f0);
    const auto cut = static_cast<unsigned>((from_c0 >> 63) + ((from_e0 >> 62) & 1) * 2 +
                                           ((from_f0 >> 61) & 1) * 3);
    const unsigned whole = 64 - cut - static_cast<unsigned>(last_return);
    const uint64_t after_four = from_f0 << 1;
    return {whole,
            (~cont | after_four) & _bzhi_u64(~uint64_t{0}, whole) & ~dropped,
            {high, from_e0, from_f0, after_four}};
}

// The plan of a block with a fault: each rule of zc::decode_utf8 as a bit mask, so that the
// whole, valid characters before the first fault are found.
ZC_AVX512 inline BlockPlan plan_faulty(__m512i block, uint64_t high, uint64_t dropped,
                                       uint64_t last_return) {
    const uint64_t cont = bytes_below(block, -64);  // 0x80 to 0xBF
    LeadMasks leads{bytes_in(block, 0xC2, 30), bytes_in(block, 0xE0, 16), bytes_in(block, 0xF0, 5),
                    0};
    leads.after_four = leads.four << 1;
    const uint64_t any_lead = leads.two | leads.three | leads.four;
    const uint64_t expected = any_lead << 1 | (leads.three | leads.four) << 2 | leads.four << 3;
    // The second byte's ranges: no overlong form, no surrogate, nothing above U+10FFFF.
    const uint64_t below_a0 = bytes_below(block, -96);   // 0x80 to 0x9F
    const uint64_t below_90 = bytes_below(block, -112);  // 0x80 to 0x8F
    const uint64_t second_out_of_range = (bytes_equal(block, 0xE0) << 1 & below_a0) |
                                         (bytes_equal(block, 0xED) << 1 & cont & ~below_a0) |
                                         (bytes_equal(block, 0xF0) << 1 & below_90) |
                                         (bytes_equal(block, 0xF4) << 1 & cont & ~below_90);
    const uint64_t problem =
        (high & ~(cont | any_lead)) | (expected ^ cont) | second_out_of_range | last_return << 63;
    // Everything before stop is valid; stop ends a character unless an earlier one claims it
    // (at 64: unless a character goes on past the block).
    const auto stop = static_cast<unsigned>(_tzcnt_u64(problem));
    const bool claimed =
        stop == 64 ? (any_lead >> 63 | (leads.three | leads.four) >> 62 | leads.four >> 61) != 0
                   : ((expected >> stop) & 1) != 0;
    const uint64_t starts = ~cont;
    const unsigned whole = claimed ? last_below(starts, stop) : stop;
    return {whole, (starts | leads.after_four) & _bzhi_u64(~uint64_t{0}, whole) & ~dropped, leads};
}

template <bool kText>
ZC_AVX512 zc::DecodedRange decode(const unsigned char* bytes, size_t from, size_t available,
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
            const __m512i block = _mm512_loadu_si512(p);
            const uint64_t line_feeds = _mm512_cmpeq_epi8_mask(block, k.line_feed);
            const uint64_t high = _mm512_movepi8_mask(block);
            uint64_t returns = 0;
            if constexpr (kText) returns = _mm512_cmpeq_epi8_mask(block, k.carriage_return);
            if ((high | returns) == 0) {
                auto* out = reinterpret_cast<__m512i*>(units + stored);
                _mm512_storeu_si512(out, widened(p));
                _mm512_storeu_si512(out + 1, widened(p + 32));
                zc::record_feeds(line_feeds, ~uint64_t{0}, at, stored, feeds, feed_count);
                at += 64;
                stored += 64;
                continue;
            }
            const uint64_t dropped = returns & line_feeds >> 1;
            const uint64_t last_return = returns >> 63;
            const BlockPlan plan = faults(k, p, block) == 0
                                       ? plan_valid(k, block, high, dropped, last_return)
                                       : plan_faulty(block, high, dropped, last_return);
            if (plan.whole != 0) {
                const auto low_keep = static_cast<uint32_t>(plan.keep);
                pack_lanes(k, p, plan.leads, low_keep, units + stored);
                const LeadMasks high_leads{plan.leads.two >> 32, plan.leads.three >> 32,
                                           plan.leads.four >> 32, plan.leads.after_four >> 32};
                pack_lanes(k, p + 32, high_leads, static_cast<uint32_t>(plan.keep >> 32),
                           units + stored + std::popcount(low_keep));
                zc::record_feeds<uint64_t>(line_feeds & _bzhi_u64(~uint64_t{0}, plan.whole),
                                           plan.keep, at, stored, feeds, feed_count);
                stored += static_cast<size_t>(std::popcount(plan.keep));
                at += plan.whole;
                continue;
            }
        }
        zc::decode_next_character(bytes, available, kText, units, feeds, range);
    }
    return zc::made_of(range);
}

}  // namespace

zc::DecodedRange zc::decode_avx512(const unsigned char* bytes, size_t from, size_t available,
                                   bool final, bool text, char16_t* units, LineFeed* feeds) {
    return text ? decode<true>(bytes, from, available, final, units, feeds)
                : decode<false>(bytes, from, available, final, units, feeds);
}

#endif
