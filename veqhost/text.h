// UTF-8 and UTF-16 for the host's command line, scripts and output.
#ifndef VEQHOST_TEXT_H
#define VEQHOST_TEXT_H

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace veqhost {

// Strict decoding: false for bytes that are not valid UTF-8, text then holding what came before
// the first byte that is not.
bool decode_utf8(std::string_view bytes, std::u16string& text);
// A lone surrogate becomes U+FFFD.
std::string encode_utf8(std::u16string_view text);
// A JSON string literal: control characters and lone surrogates escaped as \uXXXX.
std::string json_string(std::u16string_view text);
// Text for people: UTF-8 in which no character can steer a terminal or reorder what is shown.
// C0 controls (U+0000-U+001F), DEL (U+007F), C1 controls (U+0080-U+009F), the bidirectional
// embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069) and lone surrogates are
// written as \uXXXX (a line feed, carriage return and tab as \n, \r, \t); every other
// character is itself. This is the one escaping for everything veqhost shows people.
std::string shown_text(std::u16string_view text);
// The same for UTF-8 text (a message made of such text and veqhost's words); a byte that is not
// UTF-8 is written as \xHH.
std::string shown_utf8(std::string_view text);
// The same two, appended to out (for output made line by line without a string each).
void append_json_string(std::string& out, std::u16string_view text);
void append_shown_text(std::string& out, std::u16string_view text);

// Whether text without a byte-order mark looks like UTF-16 taken as bytes (a script's bytes, or
// a history's first line as read): in its first 32 pairs of units, most of one half of the
// places (the odd ones for little-endian, the even ones for big-endian) are zero, as they are for
// text in Latin letters. One zero somewhere is no such sign.
template <typename Unit>
bool looks_like_utf16(std::basic_string_view<Unit> text) {
    constexpr size_t kPairsLooked = 32;
    const size_t pairs = std::min(text.size() / 2, kPairsLooked);
    if (pairs < 2) return false;
    size_t zero_even = 0;
    size_t zero_odd = 0;
    for (size_t i = 0; i < pairs; ++i) {
        zero_even += text[2 * i] == Unit{0};
        zero_odd += text[2 * i + 1] == Unit{0};
    }
    return std::max(zero_even, zero_odd) * 2 > pairs;
}

}  // namespace veqhost

#endif
