// Decoding one character of UTF-8, inline because the line reader decodes every character of a
// file with it. Decoding never fails: a byte that is not part of a valid sequence stands for its
// Windows-1252 character, so legacy files read without loss.
#ifndef ZCOMMON_UTF8_DECODING_H
#define ZCOMMON_UTF8_DECODING_H

#include <cstddef>

namespace zc {

// Windows-1252 characters of the bytes 0x80 to 0x9F; the five bytes it leaves undefined map to
// the C1 control of the same value.
inline constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char32_t windows1252(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return kWindows1252High[byte - 0x80];
    return byte;
}

constexpr bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// One character decoded from UTF-8: its code point and how many bytes it took. A byte that does
// not start a valid, shortest-form sequence of at most U+10FFFF and no surrogate stands for its
// Windows-1252 character and takes one byte. available counts the bytes at bytes (at least 1).
struct Decoded {
    char32_t code_point;
    size_t length;
};

[[gnu::always_inline]] inline Decoded decode_utf8(const unsigned char* bytes,
                                                  size_t available) noexcept {
    const unsigned char lead = bytes[0];
    if (lead < 0x80) return {lead, 1};
    size_t length = 0;
    char32_t code_point = 0;
    unsigned char low = 0x80;   // allowed range of the second byte, which rules out overlong
    unsigned char high = 0xBF;  // forms, surrogates and code points above U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {windows1252(lead), 1};
    }
    // The second byte's range makes it a continuation byte; the others are tested one by one.
    if (available < length || bytes[1] < low || bytes[1] > high) return {windows1252(lead), 1};
    code_point = (code_point << 6) | (bytes[1] & 0x3Fu);
    if (length >= 3) {
        if (!is_continuation(bytes[2])) return {windows1252(lead), 1};
        code_point = (code_point << 6) | (bytes[2] & 0x3Fu);
    }
    if (length == 4) {
        if (!is_continuation(bytes[3])) return {windows1252(lead), 1};
        code_point = (code_point << 6) | (bytes[3] & 0x3Fu);
    }
    return {code_point, length};
}

// Stores code_point as UTF-16 at out (two units from U+10000 on); returns the place after it.
[[gnu::always_inline]] inline char16_t* put_utf16(char32_t code_point, char16_t* out) noexcept {
    if (code_point < 0x10000) {
        *out = static_cast<char16_t>(code_point);
        return out + 1;
    }
    const char32_t c = code_point - 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (c >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    return out + 2;
}

}  // namespace zc

#endif
