// printf-style formatting of UTF-16 text, the same on every platform: integers and floating-point
// numbers are written here (floating point through std::to_chars), never by the C runtime.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "format.h"
#include "testing/strict.h"
#include "utf.h"

namespace zc {
namespace {

// Expands a UTF-16 format string into a new string. vformat walks the format once, gathers flags,
// width and precision into a fresh Directive at each percent sign, reads the length letter, then
// takes the argument and hands it to put_integer, put_double or put_string. Numbers are first
// built as narrow text without padding, and pad then joins sign, fill and digits. All readers of
// arguments share one va_list by reference, so the order of the reads must match the order in
// which the caller passed the arguments. ztxt_Text_sprintf wraps this for a buffer of fixed size.
struct Directive {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool zero = false;
    bool alternate = false;
    int width = 0;
    int precision = -1;  // -1: none given
};

// Writes sign, prefix and digits padded to the width, as the flags say.
void pad(std::u16string& out, const Directive& directive, std::string_view sign,
         std::string_view digits, bool zero_allowed) {
    // Spaces go before the sign but zeros after it, and left alignment overrides the zero flag.
    // With width 6, sign "-" and digits "42" the results are "   -42", "-00042" with the zero
    // flag, and "-42   " when left-aligned.
    const size_t length = sign.size() + digits.size();
    const size_t width = directive.width > 0 ? static_cast<size_t>(directive.width) : 0;
    const size_t fill = width > length ? width - length : 0;
    if (!directive.left && !(directive.zero && zero_allowed)) out.append(fill, u' ');
    for (char c : sign) out.push_back(static_cast<char16_t>(c));
    if (!directive.left && directive.zero && zero_allowed) out.append(fill, u'0');
    for (char c : digits) out.push_back(static_cast<char16_t>(c));
    if (directive.left) out.append(fill, u' ');
}

void put_integer(std::u16string& out, const Directive& directive, uint64_t magnitude, bool negative,
                 int base, bool upper) {
    // The longest case is a 64-bit value in octal, 22 digits, so to_chars cannot run out of room
    // here.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, base);
    std::string digits(buffer, result.ptr);
    if (upper) {
        for (char& c : digits) {
            if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
        }
    }
    // Precision is the least number of digits: 42 with precision 5 becomes "00042". Zero with
    // precision 0 has no digits at all, though its sign and padding are still written.
    if (directive.precision >= 0) {
        if (directive.precision == 0 && magnitude == 0) digits.clear();
        if (digits.size() < static_cast<size_t>(directive.precision)) {
            digits.insert(0, static_cast<size_t>(directive.precision) - digits.size(), '0');
        }
    }
    std::string sign;
    // Only base 10 carries a sign. The prefix of the other bases travels in the same string, so
    // that pad puts its zeros between prefix and digits: "%#08x" of 255 gives "0x0000ff".
    if (base == 10) {
        if (negative)
            sign = "-";
        else if (directive.plus)
            sign = "+";
        else if (directive.space)
            sign = " ";
    } else if (directive.alternate && magnitude != 0) {
        sign = base == 16 ? (upper ? "0X" : "0x") : "0";
    }
    // A given precision already settles the number of zeros, so the zero flag then has no effect
    // and the width is filled with spaces.
    pad(out, directive, sign, digits, directive.precision < 0);
}

void put_double(std::u16string& out, const Directive& directive, double value, char conversion) {
    const bool upper = conversion >= 'A' && conversion <= 'Z';
    std::string sign;
    // signbit rather than a comparison with zero, so that negative zero keeps its minus. The
    // digits are made from fabs further down, which keeps to_chars from writing a second one.
    if (std::signbit(value))
        sign = "-";
    else if (directive.plus)
        sign = "+";
    else if (directive.space)
        sign = " ";
    std::string digits;
    if (std::isnan(value) || std::isinf(value)) {
        digits = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        // Infinities and NaN are never padded with zeros, whatever the flags say.
        pad(out, directive, sign, digits, false);
        return;
    }
    // Precision beyond what a double holds only adds zeros; 1000 keeps the buffer bounded.
    int precision =
        directive.precision < 0 ? 6 : (directive.precision > 1000 ? 1000 : directive.precision);
    const char lower = static_cast<char>(upper ? conversion + 32 : conversion);
    auto format = lower == 'f'   ? std::chars_format::fixed
                  : lower == 'e' ? std::chars_format::scientific
                                 : std::chars_format::general;
    if (lower == 'g' && directive.alternate) {
        // "%#g" keeps its trailing zeros: choose between the fixed and the scientific form by
        // the decimal exponent, as C does, and write that form with the matching precision.
        const int significant = precision == 0 ? 1 : precision;
        // The exponent is read from the rounded scientific form, since rounding can raise it. For
        // 9.9996 with "%#.4g" the probe is "1.000e+01", so the exponent is 1 and not 0; the fixed
        // form with 4 - 1 - 1 = 2 decimals then gives "10.00".
        std::string probe(static_cast<size_t>(significant) + 16, '\0');
        const auto written =
            std::to_chars(probe.data(), probe.data() + probe.size(), std::fabs(value),
                          std::chars_format::scientific, significant - 1);
        const char* sign_of_exponent = std::find(probe.data(), written.ptr, 'e') + 1;
        int exponent = 0;
        // from_chars takes no leading plus, so parsing starts after the sign character and the
        // sign is applied separately.
        std::from_chars(sign_of_exponent + 1, written.ptr, exponent);
        if (*sign_of_exponent == '-') exponent = -exponent;
        const bool fixed = exponent >= -4 && exponent < significant;
        format = fixed ? std::chars_format::fixed : std::chars_format::scientific;
        precision = fixed ? significant - 1 - exponent : significant - 1;
    }
    digits.resize(static_cast<size_t>(precision) + 330);  // DBL_MAX written fixed has 309 digits
    auto result = std::to_chars(digits.data(), digits.data() + digits.size(), std::fabs(value),
                                format, precision);
    digits.resize(static_cast<size_t>(result.ptr - digits.data()));
    const size_t e = digits.find('e');
    // The alternate form has a decimal point even when no digit follows it: "%#.0f" of 3 gives
    // "3." and "%#.0e" gives "3.e+00", the point going in before the exponent.
    if (directive.alternate && digits.find('.') == std::string::npos) {
        digits.insert(e == std::string::npos ? digits.size() : e, ".");
    }
    if (upper) {
        for (char& c : digits) {
            if (c == 'e') c = 'E';
        }
    }
    pad(out, directive, sign, digits, true);
}

void put_string(std::u16string& out, const Directive& directive, const char16_t* text) {
    // The view measures text up to its terminator before the precision shortens it, so text must
    // be zero-terminated even when a precision is given. Width and precision count UTF-16 units,
    // not characters.
    std::u16string_view view = text == nullptr ? u"(null)" : text;
    if (directive.precision >= 0 && view.size() > static_cast<size_t>(directive.precision)) {
        view = view.substr(0, static_cast<size_t>(directive.precision));
    }
    const size_t width = directive.width > 0 ? static_cast<size_t>(directive.width) : 0;
    const size_t fill = width > view.size() ? width - view.size() : 0;
    if (!directive.left) out.append(fill, u' ');
    out.append(view);
    if (directive.left) out.append(fill, u' ');
}

enum class Length { none, hh, h, l, ll, z, j, t };

// Arguments narrower than int arrive promoted, so hh and h must be read as a full unsigned and cut
// down afterwards: 0x1FF read with hh gives 0xFF.
uint64_t unsigned_argument(Length length, va_list& arguments) {
    switch (length) {
        case Length::hh: return static_cast<unsigned char>(va_arg(arguments, unsigned));
        case Length::h: return static_cast<unsigned short>(va_arg(arguments, unsigned));
        case Length::l: return va_arg(arguments, unsigned long);
        case Length::ll: return va_arg(arguments, unsigned long long);
        // size_t and uintmax_t are the same type as unsigned long on some platforms only.
        // NOLINTNEXTLINE(bugprone-branch-clone)
        case Length::z: return va_arg(arguments, size_t);
        case Length::j: return va_arg(arguments, uintmax_t);
        case Length::t: return static_cast<uint64_t>(va_arg(arguments, ptrdiff_t));
        case Length::none: break;
    }
    return va_arg(arguments, unsigned);
}

// Narrowing brings the sign back as well: an int of 200 read with hh becomes -56.
int64_t signed_argument(Length length, va_list& arguments) {
    switch (length) {
        case Length::hh: return static_cast<signed char>(va_arg(arguments, int));
        case Length::h: return static_cast<short>(va_arg(arguments, int));
        case Length::l: return va_arg(arguments, long);
        case Length::ll: return va_arg(arguments, long long);
        case Length::z: return static_cast<int64_t>(va_arg(arguments, size_t));
        // intmax_t and ptrdiff_t are the same type as long on some platforms only.
        // NOLINTNEXTLINE(bugprone-branch-clone)
        case Length::j: return va_arg(arguments, intmax_t);
        case Length::t: return va_arg(arguments, ptrdiff_t);
        case Length::none: break;
    }
    return va_arg(arguments, int);
}

// Reads a width or precision: digits, or '*' taken from the arguments.
int read_number(const char16_t*& p, va_list& arguments) {
    if (*p == u'*') {
        ++p;
        return va_arg(arguments, int);
    }
    int value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        // Further digits are skipped once the value reaches 100000, so a number in the format text
        // stays at or below 999999 and cannot overflow, while p still moves past all of it.
        if (value < 100000) value = value * 10 + (*p - u'0');
    }
    return value;
}

// Past a length letter that may stand twice (hh, ll): twice when it does, else once.
Length once_or_twice(const char16_t*& p, Length once, Length twice) {
    const char16_t letter = *p++;
    if (*p != letter) return once;
    ++p;
    return twice;
}

// Leaves p on the conversion character; without a length letter p does not move.
Length read_length(const char16_t*& p) {
    switch (*p) {
        case u'h': return once_or_twice(p, Length::h, Length::hh);
        case u'l': return once_or_twice(p, Length::l, Length::ll);
        case u'z': ++p; return Length::z;
        case u'j': ++p; return Length::j;
        case u't': ++p; return Length::t;
        default: return Length::none;
    }
}

}  // namespace

std::u16string vformat(const char16_t* format, va_list arguments_in) {
    std::u16string out;
    // Where va_list is an array type, a parameter of that type is really a pointer and cannot bind
    // to the va_list& of the helpers. The local copy can, and it leaves the caller's list where it
    // was.
    va_list arguments;
    va_copy(arguments, arguments_in);
    for (const char16_t* p = format; *p != u'\0';) {
        if (*p != u'%') {
            out.push_back(*p++);
            continue;
        }
        const char16_t* start = p++;
        Directive directive;
        // Flags may come in any order and repeat. A leading 0 is taken here, so "%08d" means the
        // zero flag with width 8.
        for (;; ++p) {
            if (*p == u'-')
                directive.left = true;
            else if (*p == u'+')
                directive.plus = true;
            else if (*p == u' ')
                directive.space = true;
            else if (*p == u'0')
                directive.zero = true;
            else if (*p == u'#')
                directive.alternate = true;
            else
                break;
        }
        // Width, precision and value are read in this order because '*' takes its number from the
        // same list: "%*.*f" uses two ints and then the double.
        directive.width = read_number(p, arguments);
        if (directive.width < 0) {
            directive.left = true;
            directive.width = -directive.width;
        }
        // A point without digits means precision 0, while a negative number from '*' counts as no
        // precision given.
        if (*p == u'.') {
            ++p;
            directive.precision = read_number(p, arguments);
            if (directive.precision < 0) directive.precision = -1;
        }
        const Length length = read_length(p);
        const char16_t conversion = *p;
        // The terminator is not stepped over, so a format ending in a lone "%" writes that sign
        // and the loop ends.
        if (conversion != u'\0') ++p;
        switch (conversion) {
            case u'%': out.push_back(u'%'); break;
            case u's': put_string(out, directive, va_arg(arguments, const char16_t*)); break;
            case u'c': {
                std::u16string one;
                // A code point above U+FFFF becomes two units, which put_string then pads as one
                // text.
                append_utf16(one, static_cast<char32_t>(va_arg(arguments, int)));
                put_string(out, directive, one.c_str());
                break;
            }
            case u'd':
            case u'i': {
                const int64_t value = signed_argument(length, arguments);
                // Negating in unsigned arithmetic keeps the smallest int64_t defined: its
                // magnitude 9223372036854775808 does not fit the signed type.
                const uint64_t magnitude = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value)
                                                     : static_cast<uint64_t>(value);
                put_integer(out, directive, magnitude, value < 0, 10, false);
                break;
            }
            case u'u': {
                // The sign flags are for signed conversions: C ignores + and blank with %u.
                Directive unsigned_spec = directive;
                unsigned_spec.plus = unsigned_spec.space = false;
                put_integer(out, unsigned_spec, unsigned_argument(length, arguments), false, 10,
                            false);
                break;
            }
            case u'o':
                put_integer(out, directive, unsigned_argument(length, arguments), false, 8, false);
                break;
            case u'x':
                put_integer(out, directive, unsigned_argument(length, arguments), false, 16, false);
                break;
            case u'X':
                put_integer(out, directive, unsigned_argument(length, arguments), false, 16, true);
                break;
            case u'f':
            case u'F':
            case u'e':
            case u'E':
            case u'g':
            case u'G':
                put_double(out, directive, va_arg(arguments, double),
                           static_cast<char>(conversion));
                break;
            default:  // not a conversion: written as it stands
                out.append(start, p);
                break;
        }
    }
    va_end(arguments);
    return out;
}

}  // namespace zc

extern "C" ZCOMMON_API int ztxt_Text_sprintf(char16_t* buffer, size_t count, const char16_t* format,
                                             ...) {
    zc::strict::check_format(format, "ztxt_Text_sprintf");
    if (buffer == nullptr || count == 0 || format == nullptr) return -1;
    std::u16string text;
    va_list arguments;
    va_start(arguments, format);
    try {
        text = zc::vformat(format, arguments);
    } catch (...) {
        va_end(arguments);
        buffer[0] = u'\0';
        return -1;
    }
    va_end(arguments);
    // count includes the terminator. With count 4, "abc" fits and returns 3, while "hello" leaves
    // "hel" in the buffer and returns -1, so -1 does not mean that the buffer is empty.
    const size_t kept = text.size() < count ? text.size() : count - 1;
    std::memcpy(buffer, text.data(), kept * sizeof(char16_t));
    buffer[kept] = u'\0';
    return kept == text.size() ? static_cast<int>(kept) : -1;
}
