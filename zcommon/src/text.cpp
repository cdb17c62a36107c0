// Wide text functions written here rather than taken from each C runtime, so that every build
// answers the same whatever the runtime or the locale.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "testing/strict.h"
#include "text_search.h"

namespace zc {
namespace {

bool is_space(char32_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}
bool is_digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
bool is_hex_digit(char16_t c) {
    return is_digit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
char16_t lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// The length of word at p, ignoring letter case, or 0 when p does not start with it.
size_t starts_with_word(const char16_t* p, const char* word) {
    size_t i = 0;
    for (; word[i] != '\0'; ++i) {
        if (lower(p[i]) != static_cast<char16_t>(word[i])) return 0;
    }
    return i;
}

// Scans digits of the given kind, with one optional point, into digits (ASCII). Returns the end,
// and in exponent_shift where the first significant digit stands relative to the point, so an
// out-of-range result can be told apart as overflow or underflow.
const char16_t* scan_mantissa(const char16_t* p, bool hex, std::string& digits, bool& any,
                              int64_t& magnitude) {
    bool seen_point = false;
    bool significant = false;
    int64_t before_point = 0;
    int64_t leading_zeros_after_point = 0;
    for (;; ++p) {
        if (*p == u'.' && !seen_point) {
            seen_point = true;
            digits.push_back('.');
            continue;
        }
        if (!(hex ? is_hex_digit(*p) : is_digit(*p))) break;
        any = true;
        digits.push_back(static_cast<char>(*p));
        if (*p != u'0') significant = true;
        if (!seen_point && significant) ++before_point;
        if (seen_point && !significant) ++leading_zeros_after_point;
    }
    magnitude = significant ? (before_point > 0 ? before_point : -leading_zeros_after_point) : 0;
    return p;
}

// An exponent part ("e-12", "p+3"), appended to digits; returns p unchanged when there is none.
const char16_t* scan_exponent(const char16_t* p, char16_t marker, std::string& digits,
                              int64_t& exponent) {
    if (lower(*p) != marker) return p;
    const char16_t* q = p + 1;
    bool negative = false;
    if (*q == u'+' || *q == u'-') negative = *q++ == u'-';
    if (!is_digit(*q)) return p;
    digits.push_back(static_cast<char>(marker));
    if (negative) digits.push_back('-');
    exponent = 0;
    for (; is_digit(*q); ++q) {
        digits.push_back(static_cast<char>(*q));
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (*q - u'0');
    }
    if (negative) exponent = -exponent;
    return q;
}

double parse_double(const char16_t* text, const char16_t*& end) {
    const char16_t* p = text;
    end = text;
    while (is_space(*p)) ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
    const double sign = negative ? -1.0 : 1.0;
    if (size_t n = starts_with_word(p, "inf")) {
        const size_t longer = starts_with_word(p, "infinity");
        end = p + (longer != 0 ? longer : n);
        return sign * std::numeric_limits<double>::infinity();
    }
    if (size_t n = starts_with_word(p, "nan")) {
        p += n;
        if (*p == u'(') {
            const char16_t* q = p + 1;
            while (is_hex_digit(*q) || (*q >= u'g' && *q <= u'z') || (*q >= u'G' && *q <= u'Z') ||
                   *q == u'_') {
                ++q;
            }
            if (*q == u')') p = q + 1;
        }
        end = p;
        return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
    }
    const bool hex = p[0] == u'0' && lower(p[1]) == u'x' &&
                     (is_hex_digit(p[2]) || (p[2] == u'.' && is_hex_digit(p[3])));
    if (hex) p += 2;
    std::string digits;
    bool any = false;
    int64_t magnitude = 0;
    p = scan_mantissa(p, hex, digits, any, magnitude);
    if (!any) return 0.0;
    int64_t exponent = 0;
    p = scan_exponent(p, hex ? u'p' : u'e', digits, exponent);
    end = p;
    double value = 0.0;
    const auto format = hex ? std::chars_format::hex : std::chars_format::general;
    const auto result =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, format);
    if (result.ec == std::errc::result_out_of_range) {
        // A hexadecimal digit is four binary places; compare in binary places throughout.
        const int64_t scale = hex ? 4 * magnitude + exponent : magnitude + exponent;
        value = scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return sign * value;
}

}  // namespace
}  // namespace zc

extern "C" {

ZCOMMON_API char16_t* ztxt_Text_strcpy(char16_t* target, const char16_t* source) {
    char16_t* out = target;
    while ((*out++ = *source++) != u'\0') {
    }
    return target;
}

ZCOMMON_API char16_t* ztxt_Text_strcat_unchecked(char16_t* target, const char16_t* source) {
    ztxt_Text_strcpy(target + zc::text_length(target), source);
    return target;
}

ZCOMMON_API int ztxt_Text_strcmp(const char16_t* a, const char16_t* b) {
    return ztxt_Text_strncmp(a, b, SIZE_MAX);
}

ZCOMMON_API int ztxt_Text_strncmp(const char16_t* a, const char16_t* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (a[i] == u'\0') return 0;
    }
    return 0;
}

ZCOMMON_API double ztxt_Text_strtod(const char16_t* text, char16_t** end) {
    const char16_t* stop = text;
    double value = 0.0;
    if (text != nullptr) {
        try {
            value = zc::parse_double(text, stop);
        } catch (...) {
            stop = text;  // only memory running out for a huge number can bring us here
        }
    }
    if (end != nullptr) *end = const_cast<char16_t*>(stop);
    return value;
}

ZCOMMON_API int32_t ztxt_Text_atoi(const char16_t* text) {
    if (text == nullptr) return 0;
    while (zc::is_space(*text)) ++text;
    bool negative = false;
    if (*text == u'+' || *text == u'-') negative = *text++ == u'-';
    int64_t value = 0;
    constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        value = value * 10 + (*text - u'0');
        if (value > kLimit) value = kLimit;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

ZCOMMON_API int ztxt_Text_isspace(int c) {
    return zc::strict::truth(c == ' ' || (c >= '\t' && c <= '\r'));
}

}  // extern "C"
