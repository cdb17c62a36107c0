// What the vector transcoders share: the tables that validate a block of UTF-8 by nibble lookups,
// and the recording of a block's line feeds from a bit mask of them.
#ifndef ZCOMMON_UTF8_BLOCKS_H
#define ZCOMMON_UTF8_BLOCKS_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "lines/line_decoding.h"

namespace zc {

// Each byte and the one before it are looked up by the earlier byte's high and low nibble and the
// later byte's high nibble; a pair that breaks a rule of zc::decode_utf8 has that rule's bit in
// all three. A third or fourth byte of a character is checked apart: it must be a continuation
// byte, and only there may two continuation bytes follow each other (the bit of kTwoConts).
inline constexpr uint8_t kTooShort = 1 << 0;      // a lead not followed by a continuation byte
inline constexpr uint8_t kTooLong = 1 << 1;       // ASCII followed by a continuation byte
inline constexpr uint8_t kOverlong3 = 1 << 2;     // E0 then 80 to 9F
inline constexpr uint8_t kTooLarge = 1 << 3;      // F4 then 90 to BF, or F5 and above
inline constexpr uint8_t kSurrogate = 1 << 4;     // ED then A0 to BF
inline constexpr uint8_t kOverlong2 = 1 << 5;     // C0 or C1
inline constexpr uint8_t kTooLarge1000 = 1 << 6;  // F5 and above then 80 to 8F
inline constexpr uint8_t kOverlong4 = 1 << 6;     // F0 then 80 to 8F
inline constexpr uint8_t kTwoConts =
    1 << 7;  // two continuation bytes: only right in a longer character
inline constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;  // whatever the low nibble

struct NibbleTable {
    uint8_t values[16];
};

inline constexpr NibbleTable kFirstHigh{{
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,  // ASCII
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,                                      // 80 to BF
    kTooShort | kOverlong2,                                                          // C0 to CF
    kTooShort,                                                                       // D0 to DF
    kTooShort | kOverlong3 | kSurrogate,                                             // E0 to EF
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,                              // F0 to FF
}};

inline constexpr uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
inline constexpr NibbleTable kFirstLow{{
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,                   // x0
    kCarry | kOverlong2,                                             // x1
    kCarry, kCarry,                                                  // x2, x3
    kCarry | kTooLarge,                                              // x4
    kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,  // x5 to xC
    kLarge | kSurrogate,                                             // xD
    kLarge, kLarge,                                                  // xE, xF
}};

inline constexpr uint8_t kAfterLead = kTooLong | kOverlong2 | kTwoConts;
inline constexpr NibbleTable kSecondHigh{{
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kAfterLead | kOverlong3 | kTooLarge1000 | kOverlong4,  // 80 to 8F
    kAfterLead | kOverlong3 | kTooLarge,                   // 90 to 9F
    kAfterLead | kSurrogate | kTooLarge,                   // A0 to AF
    kAfterLead | kSurrogate | kTooLarge,                   // B0 to BF
    kTooShort, kTooShort, kTooShort, kTooShort,            // C0 to FF
}};

// A table once in each 128-bit lane, as the byte shuffle looks it up.
struct LaneTables {
    alignas(64) uint8_t values[64];
};

constexpr LaneTables in_every_lane(const NibbleTable& nibbles) {
    LaneTables tables{};
    for (size_t i = 0; i < 64; ++i) tables.values[i] = nibbles.values[i % 16];
    return tables;
}

// The three tables, each in every lane of a 512-bit register (the first 32 bytes: of a 256-bit
// one).
inline constexpr LaneTables kLaneTables[] = {in_every_lane(kFirstHigh), in_every_lane(kFirstLow),
                                             in_every_lane(kSecondHigh)};

// Records the line feeds (bits of line_feeds) of the block at byte at, whose units start at
// stored; keep: the bits of the bytes that make units. The first (of a block of 64: two) are
// written whether they are there or not (the table has room for them), so that the usual block
// costs no branch that the length of its lines decides.
template <typename Mask, int kUnconditional = std::numeric_limits<Mask>::digits / 32>
[[gnu::always_inline]] inline void record_feeds(Mask line_feeds, Mask keep, size_t at,
                                                size_t stored, LineFeed* feeds,
                                                size_t& feed_count) {
    constexpr int kBits = std::numeric_limits<Mask>::digits;
    auto record = [&](int offset) {  // offset < kBits
        const Mask before = keep & static_cast<Mask>((Mask{1} << offset) - 1);
        feeds[feed_count] = {
            static_cast<uint32_t>(at + static_cast<size_t>(offset)),
            static_cast<uint32_t>(stored + static_cast<size_t>(std::popcount(before)))};
    };
#pragma GCC unroll 2
    for (int unconditional = 0; unconditional < kUnconditional; ++unconditional) {
        record(std::countr_zero(line_feeds) & (kBits - 1));
        feed_count += line_feeds != 0;
        line_feeds &= line_feeds - 1;
    }
    for (; line_feeds != 0; line_feeds &= line_feeds - 1) {
        record(std::countr_zero(line_feeds));
        ++feed_count;
    }
}

}  // namespace zc

#endif
