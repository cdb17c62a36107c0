// The choice of the decoding and its transcoder: once, from what the processor has and the
// operating system saves, unless a test or ZCOMMON_LINE_DECODING names one.
#include "lines/line_decoding.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if ZCOMMON_VECTOR_TRANSCODERS
#include <cpuid.h>
#endif

namespace {

using zc::LineDecoding;

struct DecodingName {
    const char* name;
    LineDecoding decoding;
};
constexpr DecodingName kDecodingNames[] = {
    {"automatic", LineDecoding::automatic},
    {"line-by-line", LineDecoding::line_by_line},
    {"one-character", LineDecoding::one_character},
    {"avx2", LineDecoding::avx2},
    {"avx512", LineDecoding::avx512},
};

}  // namespace

bool zc::line_decoding_named(const char* name, LineDecoding& decoding) {
    for (const DecodingName& entry : kDecodingNames) {
        if (std::strcmp(entry.name, name) == 0) {
            decoding = entry.decoding;
            return true;
        }
    }
    return false;
}

const char* zc::line_decoding_name(LineDecoding decoding) {
    for (const DecodingName& entry : kDecodingNames) {
        if (entry.decoding == decoding) return entry.name;
    }
    return "";
}

namespace {

// What the processor offers and the operating system saves the registers of (OSXSAVE, then
// XCR0: bits 1 and 2 for the YMM registers, 5 to 7 for the ZMM and mask registers).
struct VectorSupport {
    bool avx2 = false;    // with the bit instructions of its transcoder
    bool avx512 = false;  // F, BW, VL and VBMI2, with BMI1, BMI2 and LZCNT
};

VectorSupport vector_support() {
    VectorSupport support;
#if ZCOMMON_VECTOR_TRANSCODERS
    auto bit = [](unsigned value, int index) { return ((value >> index) & 1) != 0; };
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    if (__get_cpuid(0x80000001, &a, &b, &c, &d) == 0) return support;
    const bool lzcnt = bit(c, 5);
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return support;
    if (!bit(c, 27) || !bit(c, 28) || !bit(c, 23)) return support;  // OSXSAVE, AVX, POPCNT
    unsigned xcr0 = 0;
    unsigned xcr0_high = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
    if ((xcr0 & 0x6) != 0x6) return support;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return support;
    support.avx2 = bit(b, 5) && bit(b, 3);                                      // AVX2, BMI1
    support.avx512 = support.avx2 && bit(b, 16) && bit(b, 30) && bit(b, 31) &&  // F, BW, VL
                     bit(c, 6) && bit(b, 8) && lzcnt && (xcr0 & 0xE6) == 0xE6;  // VBMI2, BMI2
#endif
    return support;
}

}  // namespace

zc::LineDecoding zc::line_decoding_from_environment() {
    LineDecoding decoding = LineDecoding::automatic;
    const char* text = std::getenv("ZCOMMON_LINE_DECODING");
    if (text == nullptr || !line_decoding_named(text, decoding) ||
        !zc::line_decoding_available(decoding)) {
        return LineDecoding::automatic;
    }
    return decoding;
}

namespace {

std::atomic<int>& chosen() {
    static std::atomic<int> decoding{static_cast<int>(zc::line_decoding_from_environment())};
    return decoding;
}

}  // namespace

bool zc::line_decoding_available(LineDecoding decoding) {
    static const VectorSupport support = vector_support();
    switch (decoding) {
        case LineDecoding::avx2: return support.avx2;
        case LineDecoding::avx512: return support.avx512;
        default: return true;
    }
}

zc::LineDecoding zc::line_decoding() {
    return static_cast<LineDecoding>(chosen().load(std::memory_order_relaxed));
}

void zc::set_line_decoding(LineDecoding decoding) {
    chosen().store(static_cast<int>(decoding), std::memory_order_relaxed);
}

zc::LineDecoding zc::widest_transcoder() {
    for (const LineDecoding decoding : {LineDecoding::avx512, LineDecoding::avx2}) {
        if (line_decoding_available(decoding)) return decoding;
    }
    return LineDecoding::one_character;
}

zc::Transcoder zc::transcoder(LineDecoding decoding) {
#if ZCOMMON_VECTOR_TRANSCODERS
    if (decoding == LineDecoding::avx2) return decode_avx2;
    if (decoding == LineDecoding::avx512) return decode_avx512;
#endif
    (void)decoding;
    return decode_one_character;
}
