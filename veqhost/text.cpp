#include "text.h"

#include <cstdio>

namespace veqhost {
namespace {

bool is_high(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Does not check c: a surrogate would come out as three bytes that are not valid UTF-8, so callers
// replace or escape lone ones first.
void put_code_point(std::string& out, char32_t c) {
    // How many continuation bytes follow the lead byte, and the lead byte's marker bits.
    const int continuations = c < 0x80 ? 0 : c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    constexpr unsigned kLeadMarker[] = {0x00, 0xC0, 0xE0, 0xF0};
    // U+20AC has two continuations: the lead is 0xE0 | 0x2 = 0xE2, then shifts 6 and 0 give 0x82
    // and 0xAC.
    out.push_back(static_cast<char>(kLeadMarker[continuations] | (c >> (6 * continuations))));
    for (int shift = 6 * (continuations - 1); shift >= 0; shift -= 6) {
        out.push_back(static_cast<char>(0x80 | ((c >> shift) & 0x3F)));
    }
}

// Walks text by code point; a lone surrogate is handed over as itself, flagged.
template <class Visit>
void each_code_point(std::u16string_view text, Visit visit) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (is_high(c) && i + 1 < text.size() && is_low(text[i + 1])) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            visit(0x10000 + ((char32_t{c} - 0xD800) << 10) + (text[i + 1] - 0xDC00u), false);
            ++i;
        } else {
            visit(c, is_high(c) || is_low(c));
        }
    }
}

// Characters that JSON may carry as themselves but a terminal obeys (C1 controls, 0x9B being
// CSI) or that reorder the text shown after them (bidirectional controls).
bool steers_display(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Appends text as UTF-8 with control characters and lone surrogates escaped (\n, \r, \t or
// \uXXXX); for JSON also the quote and the backslash, for people also what steers_display.
// Printable ASCII, most of any text, is copied a byte at a time.
void append_escaped(std::string& out, std::u16string_view text, bool json) {
    const auto plain = [json](char16_t unit) {
        return unit >= 0x20 && unit < 0x7F && (!json || (unit != u'"' && unit != u'\\'));
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (plain(text[i])) {
            size_t end = i + 1;
            while (end < text.size() && plain(text[end])) ++end;
            const size_t at = out.size();
            out.resize(at + (end - i));
            for (size_t k = i; k < end; ++k) out[at + k - i] = static_cast<char>(text[k]);
            i = end - 1;
            continue;
        }
        const char16_t unit = text[i];
        // One code point: this unit, or a pair with the next.
        const size_t length = is_high(unit) && i + 1 < text.size() && is_low(text[i + 1]) ? 2 : 1;
        each_code_point(text.substr(i, length), [&](char32_t c, bool lone) {
            switch (c) {
                case '"': out += "\\\""; return;
                case '\\': out += "\\\\"; return;
                case '\n': out += "\\n"; return;
                case '\r': out += "\\r"; return;
                case '\t': out += "\\t"; return;
                default: break;
            }
            if (c < 0x20 || c == 0x7F || lone || (!json && steers_display(c))) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                out += escape;
            } else {
                put_code_point(out, c);
            }
        });
        i += length - 1;
    }
}

}  // namespace

bool decode_utf8(std::string_view bytes, std::u16string& text) {
    text.clear();
    for (size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms,
        // and 0xF5 upwards would pass U+10FFFF; all get length 0.
        size_t length = lead < 0x80                    ? 1
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
        if (length == 0 || i + length > bytes.size()) return false;
        // The mask keeps the lead's payload: 0x1F, 0x0F or 0x07 for two, three or four bytes.
        char32_t c = length == 1 ? lead : lead & (0x7Fu >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3Fu);
        }
        // Indexed by length, to refuse overlong forms: E0 80 80 decodes to 0, below 0x800.
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c < 0x10000) {
            text.push_back(static_cast<char16_t>(c));
        } else {
            text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
        i += length;
    }
    return true;
}

std::string encode_utf8(std::u16string_view text) {
    std::string out;
    each_code_point(text, [&](char32_t c, bool lone) { put_code_point(out, lone ? 0xFFFD : c); });
    return out;
}

void append_json_string(std::string& out, std::u16string_view text) {
    out.push_back('"');
    append_escaped(out, text, true);
    out.push_back('"');
}

// Backslashes in the text stay single, so a shown \n may be a line feed or those two characters;
// the result cannot be reliably decoded back.
void append_shown_text(std::string& out, std::u16string_view text) {
    append_escaped(out, text, false);
}

std::string json_string(std::u16string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

std::string shown_text(std::u16string_view text) {
    std::string out;
    append_shown_text(out, text);
    return out;
}

std::string shown_utf8(std::string_view text) {
    std::string out;
    std::u16string decoded;
    while (!decode_utf8(text, decoded)) {
        // decoded holds the text before the first byte that is not UTF-8.
        append_shown_text(out, decoded);
        text.remove_prefix(encode_utf8(decoded).size());
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[0]));
        out += escape;
        text.remove_prefix(1);
    }
    append_shown_text(out, decoded);
    return out;
}

}  // namespace veqhost
