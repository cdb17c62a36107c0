// Names and values for display and file names. Each function answers with a list of one quoted
// string (quoting mode 1):
//   veqformatname      the packed name, padded with spaces to exactly 20 characters
//   veqnamezml         the packed name followed by ".zml", the file name of a macro script
//   veqnospaces        the packed name as it is
//   sch_times_hundred  the hundredfold value of a number, written "%03d"
// The packed name is the argument with every blank (code 32 only; a tab stays) left out, cut
// after its 20th kept unit (after the 19th where the 20th would be the first half of a character
// outside the Basic Multilingual Plane); the rest of the argument is ignored, so any length is
// accepted.
//
// Making the list, quoting or appending that fails is reported as "Error creating string list";
// the list made so far (null when none could be made) is still returned.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "frame.h"
#include "surrogates.h"

namespace {

constexpr size_t kNameLength = 20;
constexpr char16_t kScriptExtension[] = u".zml";

// What a name function adds to the packed name.
struct Finish {
    bool pad_to_width;       // spaces up to kNameLength characters
    const char16_t* suffix;  // "" or kScriptExtension, which the name buffer has room for
};

constexpr Finish kPadded{true, u""};
constexpr Finish kScriptName{false, kScriptExtension};
constexpr Finish kBare{false, u""};

// The result of every function here: a new list holding the quoted form of text.
zstr_StringList* quoted_result(veq::Call& call, const char16_t* text) {
    zstr_StringList* list = call.start_list();
    call.append_quoted(text);
    if (call.local_slot_holds_report()) call.report(u"Error creating string list");
    return list;
}

zstr_StringList* format_name(veq::Call& call, const char16_t* name, const Finish& finish) {
    char16_t text[kNameLength + std::size(kScriptExtension)];  // the size counts the terminator
    size_t length = 0;
    for (const char16_t* c = name; *c != u'\0' && length < kNameLength; ++c) {
        if (*c == u' ') continue;
        if (length + 1 == kNameLength && veq::begins_pair(c)) break;  // one unit shorter
        text[length++] = *c;
    }
    while (finish.pad_to_width && length < kNameLength) text[length++] = u' ';
    text[length] = u'\0';
    ztxt_Text_strcat_unchecked(text, finish.suffix);
    return quoted_result(call, text);
}

// The product truncated toward zero. A product outside the signed 32-bit range, an infinity or
// not-a-number gives INT32_MIN, as x86-64's truncating conversion does; the range is checked in
// double so that no conversion is ever undefined.
int32_t truncated_hundredfold(double value) {
    const double product = value * 100.0;
    const bool representable = product > -2147483649.0 && product < 2147483648.0;  // false for NaN
    return representable ? static_cast<int32_t>(product) : INT32_MIN;
}

// Writes value as "%03d" gives it: a minus sign in front, then zeros up to three characters with
// the sign counted, then the digits in full. The library writes the digits itself rather than
// through zCommon's formatting: a host's wide sprintf may or may not take a buffer count, and no
// call form is safe on both. text has room for "-2147483648" and the terminator.
void write_three_digits(int32_t value, char16_t (&text)[12]) {
    // Negated unsigned, so that INT32_MIN, whose magnitude no int32_t holds, needs no overflow.
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) magnitude = 0u - magnitude;
    char16_t reversed[10];
    size_t digits = 0;
    do {
        reversed[digits++] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    size_t length = 0;
    if (value < 0) text[length++] = u'-';
    while (length + digits < 3) text[length++] = u'0';
    while (digits != 0) text[length++] = reversed[--digits];
    text[length] = u'\0';
}

}  // namespace

VEQ_FUNCTION(veqformatname) {
    return format_name(call, args[0], kPadded);
}
VEQ_FUNCTION(veqnamezml) {
    return format_name(call, args[0], kScriptName);
}
VEQ_FUNCTION(veqnospaces) {
    return format_name(call, args[0], kBare);
}

VEQ_FUNCTION(sch_times_hundred) {
    char16_t text[12];  // "-2147483648" is the longest
    write_three_digits(truncated_hundredfold(ztxt_Text_strtod(args[0], nullptr)), text);
    return quoted_result(call, text);
}
