// The AVX2 transcoder: the steps of vector_decoding.h on blocks of 32 bytes, compiled for AVX2
// in this file alone and chosen at run time only where the processor runs it. AVX2 has no
// compress: the kept units are packed eight lanes at a time by a shuffle from a table.
#include <bit>
#include <cstdint>

#include "lines/line_decoding.h"

#if ZCOMMON_VECTOR_TRANSCODERS
#include <immintrin.h>

// Stands before the include so that vector_decoding.h sees it. The run-time choice has to cover
// bmi (for _tzcnt_u32) and popcnt (for std::popcount) as well as AVX2.
#define ZC_VECTOR_TARGET __attribute__((target("avx2,bmi,popcnt")))
#include "lines/vector_decoding.h"

namespace {

// For each mask of the eight 16-bit lanes to keep, the shuffle that packs them to the front.
struct PackTable {
    // Aligned because pack_eight loads a row with _mm_load_si128, which faults on an address that
    // is not a multiple of 16.
    alignas(16) uint8_t shuffle[256][16];
};

// Filled at compile time. For keep 0b101, lanes 0 and 2 stay: the row starts 0, 1, 4, 5 and its
// other twelve entries are 0x80.
constexpr PackTable kPack = [] {
    PackTable table{};
    for (unsigned keep = 0; keep < 256; ++keep) {
        unsigned packed = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if (((keep >> lane) & 1) == 0) continue;
            table.shuffle[keep][size_t{2} * packed] = static_cast<uint8_t>(2 * lane);
            table.shuffle[keep][size_t{2} * packed + 1] = static_cast<uint8_t>(2 * lane + 1);
            ++packed;
        }
        // An index with its high bit set makes the shuffle write a zero byte, so lanes past the
        // kept ones come out as zero.
        for (unsigned unit = 2 * packed; unit < 16; ++unit) table.shuffle[keep][unit] = 0x80;
    }
    return table;
}();

// Each lane's own bit, to spread a LaneMask over the lanes.
alignas(32) constexpr uint16_t kLaneBits[16] = {1,   2,   4,    8,    16,   32,   64,    128,
                                                256, 512, 1024, 2048, 4096, 8192, 16384, 32768};

struct Avx2 {
    using Vector = __m256i;
    using Mask = uint32_t;
    using LaneMask = uint16_t;
    static constexpr unsigned kBlock = 32;

    ZC_VECTOR_STEP static Vector load(const unsigned char* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    ZC_VECTOR_STEP static Vector widen(const unsigned char* p) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    ZC_VECTOR_STEP static Vector bytes_of(int value) {
        return _mm256_set1_epi8(static_cast<char>(value));
    }
    ZC_VECTOR_STEP static Vector lanes_of(int value) {
        return _mm256_set1_epi16(static_cast<short>(value));
    }
    ZC_VECTOR_STEP static Vector table(const uint8_t* values) {
        // An aligned load: values must lie on a 32-byte boundary.
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(values));
    }

    ZC_VECTOR_STEP static Mask bits(Vector bytes) {
        return static_cast<Mask>(_mm256_movemask_epi8(bytes));
    }
    ZC_VECTOR_STEP static Mask low_bits(unsigned count) {
        // Shifted in 64 bits so that a count of 32 gives all ones; a 32-bit shift by 32 would be
        // undefined.
        return static_cast<Mask>((uint64_t{1} << count) - 1);
    }
    // An empty mask gives 32, one past the last byte of the block.
    ZC_VECTOR_STEP static unsigned first_bit(Mask mask) { return _tzcnt_u32(mask); }
    ZC_VECTOR_STEP static Mask equal(Vector a, Vector b) { return bits(_mm256_cmpeq_epi8(a, b)); }
    ZC_VECTOR_STEP static Mask high_bits(Vector bytes) { return bits(bytes); }
    ZC_VECTOR_STEP static Mask below(Vector bytes, Vector limit) {
        // A signed compare, where bytes from 0x80 up are negative: a limit of 0xC0 (-64) marks
        // just the continuation bytes 0x80 to 0xBF (-128 to -65).
        return bits(_mm256_cmpgt_epi8(limit, bytes));
    }
    ZC_VECTOR_STEP static Mask at_least(Vector bytes, Vector least) {
        // AVX2 orders bytes only as signed; the unsigned maximum equals the byte just where the
        // byte is not less than least.
        return equal(_mm256_max_epu8(bytes, least), bytes);
    }
    // Most blocks have no byte set: one test tells.
    ZC_VECTOR_STEP static Mask nonzero(Vector bytes) {
        if (_mm256_testz_si256(bytes, bytes) != 0) return 0;
        return ~equal(bytes, _mm256_setzero_si256());
    }
    ZC_VECTOR_STEP static Vector lookup(Vector table, Vector index) {
        // Works within each 128-bit half, so a table of 16 entries has to be repeated in both; an
        // index with its high bit set gives 0.
        return _mm256_shuffle_epi8(table, index);
    }
    // Bits cross between the two bytes of a 16-bit lane: 0xE3A5 becomes 0x0E3A, so the lower byte
    // holds 0x3A and needs a mask of 0x0F to leave the nibble alone.
    ZC_VECTOR_STEP static Vector shift_nibble(Vector bytes) { return _mm256_srli_epi16(bytes, 4); }
    ZC_VECTOR_STEP static Vector subtract_saturated(Vector a, Vector b) {
        return _mm256_subs_epu8(a, b);
    }

    template <int kBits>
    ZC_VECTOR_STEP static Vector shift_left(Vector lanes) {
        return _mm256_slli_epi16(lanes, kBits);
    }
    template <int kBits>
    ZC_VECTOR_STEP static Vector shift_right(Vector lanes) {
        return _mm256_srli_epi16(lanes, kBits);
    }
    ZC_VECTOR_STEP static Vector add(Vector a, Vector b) { return _mm256_add_epi16(a, b); }
    ZC_VECTOR_STEP static Vector bit_and(Vector a, Vector b) { return _mm256_and_si256(a, b); }
    ZC_VECTOR_STEP static Vector bit_or(Vector a, Vector b) { return _mm256_or_si256(a, b); }
    ZC_VECTOR_STEP static Vector bit_xor(Vector a, Vector b) { return _mm256_xor_si256(a, b); }

    // One compare, where the lane mask would need three instructions to spread.
    ZC_VECTOR_STEP static Vector where_lead(Vector otherwise, Vector first, Vector limit,
                                            LaneMask /*lanes*/, Vector form) {
        // A lane equal to limit keeps otherwise. The compare fills both bytes of a lane, so the
        // bytewise blend cannot split one.
        return _mm256_blendv_epi8(otherwise, form, _mm256_cmpgt_epi16(first, limit));
    }
    ZC_VECTOR_STEP static Vector where_bits(Vector otherwise, LaneMask lanes, Vector form) {
        const __m256i lane_bits = _mm256_load_si256(reinterpret_cast<const __m256i*>(kLaneBits));
        // With lanes 0x0005, lane 0 finds its bit 1 and lane 2 its bit 4, so both become all ones;
        // lane 1 gets 0 where it wants 2 and stays clear.
        const __m256i chosen =
            _mm256_cmpeq_epi16(_mm256_and_si256(lanes_of(lanes), lane_bits), lane_bits);
        return _mm256_blendv_epi8(otherwise, form, chosen);
    }
    ZC_VECTOR_STEP static void store(Vector lanes, char16_t* out) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), lanes);
    }
    ZC_VECTOR_STEP static void store_kept(Vector lanes, LaneMask keep, char16_t* out) {
        const unsigned low = keep & 0xFFu;
        // The low half goes first: its store writes eight units whatever it keeps, and the high
        // half then overwrites the zeros. For keep 0x0307, three units land in out[0..2], two in
        // out[3..4], and zeros reach out[10]. With all low lanes kept the stores reach out[15], so
        // out needs room for 16 units.
        pack_eight(_mm256_castsi256_si128(lanes), low, out);
        pack_eight(_mm256_extracti128_si256(lanes, 1), unsigned{keep} >> 8,
                   out + std::popcount(low));
    }
    ZC_VECTOR_STEP static void pack_eight(__m128i lanes, unsigned keep, char16_t* out) {
        const auto* shuffle = reinterpret_cast<const __m128i*>(kPack.shuffle[keep]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(lanes, _mm_load_si128(shuffle)));
    }
};

}  // namespace

zc::DecodedRange zc::decode_avx2(const unsigned char* bytes, size_t from, size_t available,
                                 bool final, bool text, char16_t* units, LineFeed* feeds) {
    return vector_decoding::decode_as<Avx2>(bytes, from, available, final, text, units, feeds);
}

#endif
