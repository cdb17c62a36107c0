// The AVX-512 transcoder: the steps of vector_decoding.h on blocks of 64 bytes, with F, BW, VL
// and VBMI2, whose compress of 16-bit lanes packs the kept units; compiled for it in this file
// alone and chosen at run time only where the processor runs it. Comparisons give masks at once.
#include <cstdint>

#include "lines/line_decoding.h"

#if ZCOMMON_VECTOR_TRANSCODERS
#include <immintrin.h>

// Stands before the include so that vector_decoding.h sees it. The run-time choice has to cover
// the whole list, not AVX-512F alone: bmi2 gives _bzhi_u64, bmi gives _tzcnt_u64, and avx512vbmi2
// the compress in store_kept.
#define ZC_VECTOR_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,bmi2,popcnt,lzcnt")))
#include "lines/vector_decoding.h"

namespace {

// Offers decode_as the same step names as Avx2, so a step added or changed in one has to keep the
// same meaning in the other. A Mask has one bit per byte of the block, a LaneMask one per 16-bit
// lane.
struct Avx512 {
    using Vector = __m512i;
    using Mask = uint64_t;
    using LaneMask = uint32_t;
    static constexpr unsigned kBlock = 64;

    ZC_VECTOR_STEP static Vector load(const unsigned char* p) { return _mm512_loadu_si512(p); }
    ZC_VECTOR_STEP static Vector widen(const unsigned char* p) {
        return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    ZC_VECTOR_STEP static Vector bytes_of(int value) {
        return _mm512_set1_epi8(static_cast<char>(value));
    }
    ZC_VECTOR_STEP static Vector lanes_of(int value) {
        return _mm512_set1_epi16(static_cast<short>(value));
    }
    // An aligned load: values must lie on a 64-byte boundary, twice what the AVX2 step asks.
    ZC_VECTOR_STEP static Vector table(const uint8_t* values) { return _mm512_load_si512(values); }

    // A count of 64 clears nothing and gives all ones, where building the mask by shifting a
    // 64-bit one would be undefined.
    ZC_VECTOR_STEP static Mask low_bits(unsigned count) { return _bzhi_u64(~uint64_t{0}, count); }
    ZC_VECTOR_STEP static unsigned first_bit(Mask mask) {
        // An empty mask gives 64, the block size.
        return static_cast<unsigned>(_tzcnt_u64(mask));
    }
    ZC_VECTOR_STEP static Mask equal(Vector a, Vector b) { return _mm512_cmpeq_epi8_mask(a, b); }
    ZC_VECTOR_STEP static Mask high_bits(Vector bytes) { return _mm512_movepi8_mask(bytes); }
    ZC_VECTOR_STEP static Mask below(Vector bytes, Vector limit) {
        // Signed, as in the AVX2 step, while at_least compares unsigned.
        return _mm512_cmplt_epi8_mask(bytes, limit);
    }
    ZC_VECTOR_STEP static Mask at_least(Vector bytes, Vector least) {
        return _mm512_cmpge_epu8_mask(bytes, least);
    }
    ZC_VECTOR_STEP static Mask nonzero(Vector bytes) { return _mm512_test_epi8_mask(bytes, bytes); }
    ZC_VECTOR_STEP static Vector lookup(Vector table, Vector index) {
        // Looks up within each 128-bit quarter, so a table of 16 entries has to stand there four
        // times.
        return _mm512_shuffle_epi8(table, index);
    }
    ZC_VECTOR_STEP static Vector shift_nibble(Vector bytes) { return _mm512_srli_epi16(bytes, 4); }
    ZC_VECTOR_STEP static Vector subtract_saturated(Vector a, Vector b) {
        return _mm512_subs_epu8(a, b);
    }

    template <unsigned kBits>
    ZC_VECTOR_STEP static Vector shift_left(Vector lanes) {
        return _mm512_slli_epi16(lanes, kBits);
    }
    template <unsigned kBits>
    ZC_VECTOR_STEP static Vector shift_right(Vector lanes) {
        return _mm512_srli_epi16(lanes, kBits);
    }
    ZC_VECTOR_STEP static Vector add(Vector a, Vector b) { return _mm512_add_epi16(a, b); }
    ZC_VECTOR_STEP static Vector bit_and(Vector a, Vector b) { return _mm512_and_si512(a, b); }
    ZC_VECTOR_STEP static Vector bit_or(Vector a, Vector b) { return _mm512_or_si512(a, b); }
    ZC_VECTOR_STEP static Vector bit_xor(Vector a, Vector b) { return _mm512_xor_si512(a, b); }

    // The lane mask as it is, saving a compare.
    ZC_VECTOR_STEP static Vector where_lead(Vector otherwise, Vector /*first*/, Vector /*limit*/,
                                            LaneMask lanes, Vector form) {
        // Here lanes alone decides, while Avx2 goes by first and limit alone; a caller must pass a
        // mask that marks just the lanes where first is greater than limit, or the two transcoders
        // differ.
        return _mm512_mask_mov_epi16(otherwise, lanes, form);
    }
    ZC_VECTOR_STEP static Vector where_bits(Vector otherwise, LaneMask lanes, Vector form) {
        return _mm512_mask_mov_epi16(otherwise, lanes, form);
    }
    ZC_VECTOR_STEP static void store(Vector lanes, char16_t* out) {
        _mm512_storeu_si512(out, lanes);
    }
    ZC_VECTOR_STEP static void store_kept(Vector lanes, LaneMask keep, char16_t* out) {
        // Packs in the register, then stores all 32 units whatever keep holds, so out needs that
        // room even for an empty mask. For keep 0x15, lanes 0, 2 and 4 land in out[0..2] and
        // out[3..31] become zero; the next store is expected to start after the kept units.
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi16(keep, lanes));
    }
};

}  // namespace

zc::DecodedRange zc::decode_avx512(const unsigned char* bytes, size_t from, size_t available,
                                   bool final, bool text, char16_t* units, LineFeed* feeds) {
    return vector_decoding::decode_as<Avx512>(bytes, from, available, final, text, units, feeds);
}

#endif
