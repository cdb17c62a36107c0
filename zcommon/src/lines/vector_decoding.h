// The steps of the vector transcoders, written once for every width. A transcoder's source
// defines its width W in an unnamed namespace (thin wrappers around its instructions, listed
// below), defines ZC_VECTOR_TARGET as the target attribute of those instructions and includes
// this header. Everything here is a template on W, so that each source's instances are its own,
// compiled for its instructions only, and the rest of zCommon stays baseline x86-64.
//
// A block is the W::kBlock bytes at a character boundary. Plain ASCII is widened at once.
// Otherwise three steps decode it:
//  - validate: the nibble lookups of utf8_blocks.h give the bytes that break a rule of
//    zc::decode_utf8, the bytes before the block taken for ASCII;
//  - plan: the whole, valid characters before the first such byte (without one: before a
//    character that the block's end cuts), and the lanes that make units: each character's first
//    byte, and a four-byte character's second byte for its low surrogate; in text mode not a
//    carriage return right before a line feed, nor one in the last lane, whose line feed the block
//    cannot see;
//  - pack: each lane's unit computed as if a character started there, the planned lanes packed.
// A block whose first character is not valid, and the bytes too near either end of the buffer for
// a block, go to the one-character decoder, which reads invalid bytes as Windows-1252.
//
// W has Vector (kBlock bytes, or kBlock / 2 16-bit lanes), Mask (a bit per byte) and LaneMask (a
// bit per lane), and these static functions:
//   load(p), widen(p) (kBlock / 2 bytes, a lane each), bytes_of(value), lanes_of(value),
//   table(values) (64 aligned bytes);
//   low_bits(count) (count up to kBlock), first_bit(mask) (kBlock for none: without a branch,
//   which a block cut anywhere would mispredict);
//   on bytes: equal, high_bits, below (signed), at_least (unsigned) and nonzero, each a Mask;
//   lookup (a byte shuffle in each 128-bit lane), shift_nibble (16-bit lanes shifted right by
//   four), subtract_saturated (unsigned);
//   on lanes: shift_left<n>, shift_right<n>, add;
//   on both: bit_and, bit_or, bit_xor;
//   where_lead(otherwise, first, limit, lanes, form): form in the lanes of leads of a length, which
//   are those whose first byte is above limit and those that lanes names (each width tests
//   whichever it tests faster);
//   where_bits(otherwise, lanes, form): form in the lanes that lanes names;
//   store(lanes, out), store_kept(lanes, keep, out): the lanes keep names, packed at out
//   (kBlock / 2 units written either way).
#ifndef ZCOMMON_LINES_VECTOR_DECODING_H
#define ZCOMMON_LINES_VECTOR_DECODING_H

#ifndef ZC_VECTOR_TARGET
#error "a transcoder defines ZC_VECTOR_TARGET before including vector_decoding.h"
#endif

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "lines/line_decoding.h"
#include "lines/utf8_blocks.h"

// A step, the widths' wrappers among them: inlined even where nothing else is (a debug or coverage
// build), as the intrinsics themselves are.
#define ZC_VECTOR_STEP [[gnu::always_inline]] ZC_VECTOR_TARGET inline

namespace zc::vector_decoding {

// The vectors every block uses. The empty statements hide their values from the compiler, which
// would otherwise build most of them again in every block.
template <class W>
struct Constants {
    using Vector = typename W::Vector;
    Vector first_high, first_low, second_high;  // the tables of utf8_blocks.h
    Vector low_nibbles;
    Vector third_at;            // 0xE0 - 0x80
    Vector fourth_at;           // 0xF0 - 0x80
    Vector high_bit;            // 0x80
    Vector below_continuation;  // 0xC0, -64: 0x80 to 0xBF are below it as signed bytes
    Vector byte_e0, byte_f0, line_feed, carriage_return;
    Vector six_bits, two_lead, high_base, ten_bits, low_base;  // 16-bit lanes from here
    Vector above_7f, above_df, above_ef;
};

template <class W>
ZC_VECTOR_STEP Constants<W> make_constants() {
    Constants<W> c{.first_high = W::table(kLaneTables[0].values),
                   .first_low = W::table(kLaneTables[1].values),
                   .second_high = W::table(kLaneTables[2].values),
                   .low_nibbles = W::bytes_of(0x0F),
                   .third_at = W::bytes_of(0xE0 - 0x80),
                   .fourth_at = W::bytes_of(0xF0 - 0x80),
                   .high_bit = W::bytes_of(0x80),
                   .below_continuation = W::bytes_of(0xC0),
                   .byte_e0 = W::bytes_of(0xE0),
                   .byte_f0 = W::bytes_of(0xF0),
                   .line_feed = W::bytes_of('\n'),
                   .carriage_return = W::bytes_of('\r'),
                   .six_bits = W::lanes_of(0x3F),
                   .two_lead = W::lanes_of(0x7C0),
                   .high_base = W::lanes_of(0xD7C0),
                   .ten_bits = W::lanes_of(0x3FF),
                   .low_base = W::lanes_of(0xDC00),
                   .above_7f = W::lanes_of(0x7F),
                   .above_df = W::lanes_of(0xDF),
                   .above_ef = W::lanes_of(0xEF)};
    for (typename W::Vector* vector :
         {&c.low_nibbles, &c.third_at, &c.fourth_at, &c.high_bit, &c.below_continuation, &c.byte_e0,
          &c.byte_f0, &c.line_feed, &c.carriage_return, &c.six_bits, &c.two_lead, &c.high_base,
          &c.ten_bits, &c.low_base, &c.above_7f, &c.above_df, &c.above_ef}) {
        __asm__("" : "+v"(*vector));
    }
    return c;
}

// ---- validate ----

// Three zero bytes, then kBlock of all ones: from the fourth byte less n on, the mask that keeps
// the bytes of a block and zeroes the n before it.
template <unsigned kBlock>
struct OwnBytes {
    unsigned char values[3 + kBlock];
};
template <unsigned kBlock>
inline constexpr OwnBytes<kBlock> kOwnBytes = [] {
    OwnBytes<kBlock> own{};
    for (unsigned i = 3; i < 3 + kBlock; ++i) own.values[i] = 0xFF;
    return own;
}();

// The kBlock bytes from p - n (n 1 to 3), those before p zero.
template <class W>
ZC_VECTOR_STEP typename W::Vector before(const unsigned char* p, size_t n) {
    return W::bit_and(W::load(p - n), W::load(kOwnBytes<W::kBlock>.values + 3 - n));
}

// The bytes of the block at p that break a rule of zc::decode_utf8, as far as the block shows: a
// character that its end cuts is not seen.
template <class W>
ZC_VECTOR_STEP typename W::Mask faults(const Constants<W>& k, const unsigned char* p,
                                       typename W::Vector block) {
    const auto before1 = before<W>(p, 1);
    const auto first_high =
        W::lookup(k.first_high, W::bit_and(W::shift_nibble(before1), k.low_nibbles));
    const auto first_low = W::lookup(k.first_low, W::bit_and(before1, k.low_nibbles));
    const auto second_high =
        W::lookup(k.second_high, W::bit_and(W::shift_nibble(block), k.low_nibbles));
    const auto pair_faults = W::bit_and(W::bit_and(first_high, first_low), second_high);
    // A third or fourth byte must be a continuation byte: the bit of kTwoConts, which the pair
    // lookups give two continuation bytes in a row, is turned over there.
    const auto third = W::subtract_saturated(before<W>(p, 2), k.third_at);
    const auto fourth = W::subtract_saturated(before<W>(p, 3), k.fourth_at);
    const auto must_continue = W::bit_and(W::bit_or(third, fourth), k.high_bit);
    return W::nonzero(W::bit_xor(pair_faults, must_continue));
}

// ---- plan ----

// How a block is decoded: its first `whole` bytes (0: not even its first character), and the
// lanes that make units.
template <class W>
struct Plan {
    unsigned whole;
    typename W::Mask keep;
};

// What a block's plan is made of, a bit a byte.
template <class W>
struct BlockBytes {
    typename W::Mask starts;   // all but the continuation bytes (0x80 to 0xBF)
    typename W::Mask high;     // 0x80 and above
    typename W::Mask from_e0;  // 0xE0 and above
    typename W::Mask from_f0;  // 0xF0 and above
    typename W::Mask line_feeds;
    typename W::Mask returns;  // carriage returns in text mode, else none
};

template <class W>
ZC_VECTOR_STEP BlockBytes<W> block_bytes(const Constants<W>& k, typename W::Vector block,
                                         typename W::Mask high, typename W::Mask line_feeds,
                                         typename W::Mask returns) {
    return {~W::below(block, k.below_continuation), high,       W::at_least(block, k.byte_e0),
            W::at_least(block, k.byte_f0),          line_feeds, returns};
}

// The plan of a block whose bytes at faulty break a rule (none: 0).
template <class W>
ZC_VECTOR_STEP Plan<W> make_plan(const BlockBytes<W>& b, typename W::Mask faulty) {
    using Mask = typename W::Mask;
    constexpr unsigned kLast = W::kBlock - 1;
    const Mask leads = b.high & b.starts;  // C0 and above
    // The block stops at the first byte that breaks a rule, at the first byte of a character
    // that its end cuts, or at a carriage return in its last lane; at kBlock without any.
    const Mask cut = (leads & Mask{1} << kLast) | (b.from_e0 & Mask{3} << (kLast - 1)) |
                     (b.from_f0 & Mask{7} << (kLast - 2));
    const unsigned stop = W::first_bit(faulty | cut | (b.returns >> kLast) << kLast);
    // Everything before stop is valid. Where the byte at stop continues a character started
    // before it, that character is not whole. (At kBlock: bit 0, which no character continues.)
    const Mask continued = leads << 1 | b.from_e0 << 2 | b.from_f0 << 3;
    const bool claimed = ((continued >> (stop % W::kBlock)) & 1) != 0;
    // (A claimed stop has its character's first byte before it; bit 0 keeps the count defined.)
    const Mask starts_before = (b.starts & W::low_bits(stop)) | 1;
    const auto last_start = static_cast<unsigned>(std::numeric_limits<Mask>::digits - 1 -
                                                  std::countl_zero(starts_before));
    // Without a fault, stop is a character's first byte (or kBlock).
    const unsigned whole = faulty != 0 && claimed ? last_start : stop;
    const Mask after_four = b.from_f0 << 1;              // the low surrogate's lane
    const Mask dropped = b.returns & b.line_feeds >> 1;  // CR before LF: no unit
    return {whole, (b.starts | after_four) & W::low_bits(whole) & ~dropped};
}

// ---- pack ----

// The lanes of half a block by their bytes: 0x80 and above, 0xE0 and above, 0xF0 and above, and
// a four-byte character's second byte.
template <class W>
struct LaneLeads {
    typename W::LaneMask high, from_e0, from_f0, after_four;
};

template <class W>
ZC_VECTOR_STEP LaneLeads<W> lane_leads(const BlockBytes<W>& b, unsigned first_lane) {
    using LaneMask = typename W::LaneMask;
    return {static_cast<LaneMask>(b.high >> first_lane),
            static_cast<LaneMask>(b.from_e0 >> first_lane),
            static_cast<LaneMask>(b.from_f0 >> first_lane),
            static_cast<LaneMask>(b.from_f0 << 1 >> first_lane)};
}

// The units of the kBlock / 2 lanes at p, each as if a character started there, the lanes of keep
// packed and stored at out.
template <class W>
ZC_VECTOR_STEP void pack(const Constants<W>& k, const unsigned char* p, const LaneLeads<W>& leads,
                         typename W::LaneMask keep, char16_t* out) {
    const auto b0 = W::widen(p);
    const auto b1 = W::widen(p + 1);
    const auto b2 = W::widen(p + 2);
    // Each form from the one before: bits shifted out of a 16-bit lane are those of the lead's
    // length marker.
    const auto two =  // (b0 & 0x1F) << 6 | (b1 & 0x3F)
        W::bit_or(W::bit_and(W::template shift_left<6>(b0), k.two_lead),
                  W::bit_and(b1, k.six_bits));
    const auto three =  // (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F)
        W::bit_or(W::template shift_left<6>(two), W::bit_and(b2, k.six_bits));
    // A four-byte character: 0xD800 + (code point - 0x10000) >> 10 at its lead, where three
    // holds the code point's bits 10 to 20 at 4 to 14 ...
    const auto four_high = W::add(W::template shift_right<4>(three), k.high_base);
    // ... and 0xDC00 + its low ten bits at its second byte, where three holds them.
    const auto four_low = W::bit_or(W::bit_and(three, k.ten_bits), k.low_base);
    auto units = W::where_lead(b0, b0, k.above_7f, leads.high, two);
    units = W::where_lead(units, b0, k.above_df, leads.from_e0, three);
    units = W::where_lead(units, b0, k.above_ef, leads.from_f0, four_high);
    units = W::where_bits(units, leads.after_four, four_low);
    W::store_kept(units, keep, out);
}

// ---- the loop ----

template <class W, bool kText>
ZC_VECTOR_TARGET DecodedRange decode(const unsigned char* bytes, size_t from, size_t available,
                                     bool final, char16_t* units, LineFeed* feeds) {
    using Mask = typename W::Mask;
    using LaneMask = typename W::LaneMask;
    constexpr size_t kBlock = W::kBlock;
    constexpr size_t kLanes = kBlock / 2;
    // A block is decoded only with kBlock bytes there and two more, which the last lanes' second
    // and third bytes are loaded from; and with three before it, which validation reads.
    constexpr size_t kReach = kBlock + 2;
    constexpr size_t kBefore = 3;
    const size_t decodable = final ? available : available - std::min(available, size_t{3});
    const Constants<W> k = make_constants<W>();
    DecodedRange range{from};
    size_t& at = range.end_byte;
    size_t& stored = range.unit_count;
    size_t& feed_count = range.feed_count;
    while (at < decodable) {
        if (at + kReach <= available && at >= kBefore) {
            const unsigned char* p = bytes + at;
            const auto block = W::load(p);
            const Mask line_feeds = W::equal(block, k.line_feed);
            const Mask high = W::high_bits(block);
            Mask returns = 0;
            if constexpr (kText) returns = W::equal(block, k.carriage_return);
            if ((high | returns) == 0) {
                W::store(W::widen(p), units + stored);
                W::store(W::widen(p + kLanes), units + stored + kLanes);
                record_feeds<Mask>(line_feeds, ~Mask{0}, at, stored, feeds, feed_count);
                at += kBlock;
                stored += kBlock;
                continue;
            }
            const BlockBytes<W> block_masks = block_bytes<W>(k, block, high, line_feeds, returns);
            // A branch on the validation, rather than its mask in the plan alone, lets the next
            // block start before the validation is done: most blocks have no fault.
            const Mask faulty = faults<W>(k, p, block);
            const Plan<W> plan = faulty == 0 ? make_plan<W>(block_masks, Mask{0})
                                             : make_plan<W>(block_masks, faulty);
            if (plan.whole != 0) {
                const auto low_keep = static_cast<LaneMask>(plan.keep);
                pack<W>(k, p, lane_leads<W>(block_masks, 0), low_keep, units + stored);
                pack<W>(k, p + kLanes, lane_leads<W>(block_masks, kLanes),
                        static_cast<LaneMask>(plan.keep >> kLanes),
                        units + stored + static_cast<size_t>(std::popcount(low_keep)));
                record_feeds<Mask>(line_feeds & W::low_bits(plan.whole), plan.keep, at, stored,
                                   feeds, feed_count);
                stored += static_cast<size_t>(std::popcount(plan.keep));
                at += plan.whole;
                continue;
            }
        }
        decode_next_character(bytes, available, kText, units, feeds, range);
    }
    return made_of(range);
}

template <class W>
ZC_VECTOR_TARGET DecodedRange decode_as(const unsigned char* bytes, size_t from, size_t available,
                                        bool final, bool text, char16_t* units, LineFeed* feeds) {
    return text ? decode<W, true>(bytes, from, available, final, units, feeds)
                : decode<W, false>(bytes, from, available, final, units, feeds);
}

}  // namespace zc::vector_decoding

#endif
