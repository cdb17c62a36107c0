// zCommon's formatted text with fuzzed conversions (flags, width, precision, length) and fuzzed
// arguments: the text equals what C's snprintf writes for the same conversion in the C locale,
// and a buffer too small for it is filled, terminated and never passed.
#include <cmath>
#include <cstring>
#include <string>

#include "fuzz_support.h"

namespace {

// Copies each char into one unit, which is right only for ASCII; the formats and the C texts
// compared here are ASCII.
std::u16string widen(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Formats with zCommon into a buffer of count units (plus a guard), checks the guard and the
// promises of a short buffer against the full text, and returns the full text.
template <class... Arguments>
void check_format(const std::u16string& format, const std::u16string& expected, size_t count,
                  Arguments... arguments) {
    // The extra unit at index count is the guard: zCommon is told of count units only, so this one
    // must keep its fill value.
    std::vector<char16_t> buffer(count + 1, u'\x7F');
    const int length = ztxt_Text_sprintf(buffer.data(), count, format.c_str(), arguments...);
    FUZZ_CHECK(buffer[count] == u'\x7F');
    // Without room even for a terminator there is no text to compare, and the return value is left
    // unchecked.
    if (count == 0) return;
    const std::u16string written(buffer.data());
    // Covers both cases below, as substr gives the whole text when it fits. The mismatch is
    // printed before a failing check aborts.
    if (written != expected.substr(0, count - 1)) {
        std::fprintf(stderr, "format %s: zCommon \"%s\", C \"%s\"\n",
                     std::string(format.begin(), format.end()).c_str(),
                     std::string(written.begin(), written.end()).c_str(),
                     std::string(expected.begin(), expected.end()).c_str());
    }
    // The terminator needs a unit too, so a text of exactly count units does not fit. With count
    // 5, <1234> must come out as <123 with the result -1, where snprintf would return 6.
    if (expected.size() < count) {
        FUZZ_CHECK(length == static_cast<int>(expected.size()));
        FUZZ_CHECK(written == expected);
    } else {
        FUZZ_CHECK(length == -1);
        FUZZ_CHECK(written == expected.substr(0, count - 1));
    }
}

}  // namespace

// Turns the input into one conversion and one argument and compares zCommon's text with C's where
// C can serve as the reference. Reads past the end give zeros, so short inputs work too; changing
// the order of the reads changes what a stored input means.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const uint8_t shape = input.byte();
    const uint8_t flag_bits = input.byte();
    std::string directive = "%";
    for (int i = 0; i < 5; ++i) {
        if (flag_bits & (1 << i)) directive += "-+ 0#"[i];
    }
    if (shape & 1) directive += std::to_string(input.byte() % 48);
    if (shape & 2) directive += "." + std::to_string(input.byte() % 48);
    const char conversions[] = "diuxXfeEgGsc";
    // Bits 0 and 1 of shape ask for width and precision, bits 2 to 7 choose the conversion, and
    // bit 7 also asks for ll. Shape 0x93 without flags, with width byte 50 and precision byte 3,
    // gives %2.3lld: 0x93 >> 2 is 36, and 36 % 12 picks d.
    const char conversion = conversions[(shape >> 2) % 12];
    const bool wide = shape & 0x80;  // ll for integers
    const size_t count = input.byte() % 96;
    uint8_t raw[8] = {};
    for (uint8_t& b : raw) b = input.byte();
    int64_t integer;
    std::memcpy(&integer, raw, sizeof integer);
    double real;
    std::memcpy(&real, raw, sizeof real);
    // Large enough that snprintf never cuts its text: %f of the largest double has 309 digits, and
    // sign, point, 47 decimals and the brackets add at most 51 characters.
    char text[1024];
    std::u16string expected;
    std::string prefix = "<";
    if (conversion == 'd' || conversion == 'i') {
        if (wide) {
            std::snprintf(text, sizeof text, (prefix + directive + "ll" + conversion + ">").c_str(),
                          static_cast<long long>(integer));
            check_format(widen(prefix + directive + "ll" + conversion + ">"), widen(text), count,
                         static_cast<long long>(integer));
        } else {
            // Without ll the conversion reads an int, so the value is narrowed before it is passed
            // to either formatter.
            const int value = static_cast<int>(integer);
            std::snprintf(text, sizeof text, (prefix + directive + conversion + ">").c_str(),
                          value);
            check_format(widen(prefix + directive + conversion + ">"), widen(text), count, value);
        }
    } else if (conversion == 'u' || conversion == 'x' || conversion == 'X') {
        if (wide) {
            const auto value = static_cast<unsigned long long>(integer);
            std::snprintf(text, sizeof text, (prefix + directive + "ll" + conversion + ">").c_str(),
                          value);
            check_format(widen(prefix + directive + "ll" + conversion + ">"), widen(text), count,
                         value);
        } else {
            const auto value = static_cast<unsigned>(integer);
            std::snprintf(text, sizeof text, (prefix + directive + conversion + ">").c_str(),
                          value);
            check_format(widen(prefix + directive + conversion + ">"), widen(text), count, value);
        }
    } else if (conversion == 's') {
        // Any UTF-16 text, copied unit for unit (the precision counts units).
        const std::u16string argument = input.text(200);
        std::string ascii;
        bool plain = true;
        for (char16_t c : argument) {
            plain = plain && c < 0x80;
            ascii += static_cast<char>(c);
        }
        // C counts bytes and zCommon units, so the two agree only on ASCII, and these flags are
        // meant for numbers. A 0 within a width such as 10 also leads to the branch below, which
        // checks the guard alone.
        if (plain && directive.find('#') == std::string::npos &&
            directive.find('0') == std::string::npos && directive.find('+') == std::string::npos &&
            directive.find(' ') == std::string::npos) {
            std::snprintf(text, sizeof text, (prefix + directive + "s>").c_str(), ascii.c_str());
            check_format(widen(prefix + directive + "s>"), widen(text), count, argument.c_str());
        } else {
            std::vector<char16_t> buffer(count + 1, u'\x7F');
            ztxt_Text_sprintf(buffer.data(), count, widen(prefix + directive + "s>").c_str(),
                              argument.c_str());
            FUZZ_CHECK(buffer[count] == u'\x7F');
        }
    } else if (conversion == 'c') {
        // Gives 0x20 to 0x7E, never a zero, which would end the compared text early.
        const int character = 0x20 + input.byte() % 0x5F;
        if (directive.find_first_of("#0+ .") == std::string::npos) {
            std::snprintf(text, sizeof text, (prefix + directive + "c>").c_str(), character);
            check_format(widen(prefix + directive + "c>"), widen(text), count, character);
        }
    } else if (!std::isnan(real)) {  // the sign C gives a not-a-number is not promised
        // Infinities come here too and must match C's text.
        std::snprintf(text, sizeof text, (prefix + directive + conversion + ">").c_str(), real);
        check_format(widen(prefix + directive + conversion + ">"), widen(text), count, real);
    }
    return 0;
}
