// Sixteen bytes at a time with SSE2, which every x86-64 processor has: the steps that zCommon's
// line reader, its decoding ahead and its searches of wide text, and veqhost's history reading,
// each take on blocks of plain ASCII or of units. VEQ_SSE2_BLOCKS tells whether they are there;
// without them the callers go a byte or a unit at a time.
#ifndef VEQ_SHARED_SSE2_BLOCKS_H
#define VEQ_SHARED_SSE2_BLOCKS_H

#if defined(__SSE2__)
#define VEQ_SSE2_BLOCKS 1
#include <emmintrin.h>

namespace zc::sse2 {

[[gnu::always_inline]] inline __m128i load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// Stores the sixteen bytes as sixteen units at out.
[[gnu::always_inline]] inline void store_widened(__m128i bytes, char16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
}

// The bits (one a byte) of the bytes equal to value.
[[gnu::always_inline]] inline unsigned byte_bits(__m128i bytes, char value) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(value))));
}

// The bits of the bytes that end a run of plain ASCII: a byte above 0x7F or one of kStops.
template <char... kStops>
[[gnu::always_inline]] inline unsigned stop_bits(__m128i bytes) {
    __m128i stops = bytes;
    ((stops = _mm_or_si128(stops, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kStops)))), ...);
    return static_cast<unsigned>(_mm_movemask_epi8(stops));
}

// The bits (two a unit) of the eight 16-bit units equal to those of sought.
[[gnu::always_inline]] inline unsigned unit_bits(__m128i units, __m128i sought) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, sought)));
}

}  // namespace zc::sse2

#else
#define VEQ_SSE2_BLOCKS 0
#endif

#endif
