// The clock, local time and strftime for UTF-16, in the C locale on every platform.
#include <cstring>

#include "errors.h"
#include "os/os.h"
#include "testing/faults.h"
#include "zcommon.h"

namespace zc {
namespace {

// Reads the clock, converts a time to local fields and formats such fields as UTF-16 text, with
// English names from the tables here rather than from a locale. The entry points count their call
// first, then turn an injected failure, an unusable argument or a failed system call into -1, null
// or 0. Formatting builds the whole text in a string before copying it, so a caller's buffer never
// receives part of a result.
constexpr const char* kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};

// length is an upper bound: 3 cuts "Wednesday" to "Wed", while 20 exceeds the longest name, so the
// terminator ends the copy.
void put_ascii(std::u16string& out, const char* text, size_t length) {
    for (size_t i = 0; i < length && text[i] != '\0'; ++i)
        out.push_back(static_cast<char16_t>(text[i]));
}

// value written with at least `digits` digits, padded with pad.
void put_number(std::u16string& out, int64_t value, int digits, char16_t pad = u'0') {
    if (value < 0) {
        out.push_back(u'-');
        value = -value;
    }
    char16_t text[24];
    int n = 0;
    // Digits come out lowest first and are written back in reverse; the do loop gives 0 its one
    // digit.
    do {
        text[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    // Padding counts digits only, not a sign already written: 5 to two digits gives "05", -5 gives
    // "-05".
    for (int i = n; i < digits; ++i) out.push_back(pad);
    while (n > 0) out.push_back(text[--n]);
}

int wrapped(int32_t value, int32_t range) {
    // The remainder of a negative value is negative, so range is added before the second one: -1
    // in 7 gives 6. Any value thus yields a valid table index.
    return ((value % range) + range) % range;
}

std::u16string format_time(const char16_t* format, const ztim_Fields& f) {
    std::u16string out;
    for (const char16_t* p = format; *p != u'\0'; ++p) {
        // A lone % at the end is copied as text, which also keeps the ++p below from stepping onto
        // the terminator.
        if (*p != u'%' || p[1] == u'\0') {
            out.push_back(*p);
            continue;
        }
        // Hours 0 and 12 both show as 12, and 13 as 1.
        const int hour12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
        switch (*++p) {
            case u'a': put_ascii(out, kDayNames[wrapped(f.day_of_week, 7)], 3); break;
            case u'A': put_ascii(out, kDayNames[wrapped(f.day_of_week, 7)], 20); break;
            case u'b': put_ascii(out, kMonthNames[wrapped(f.month, 12)], 3); break;
            case u'B': put_ascii(out, kMonthNames[wrapped(f.month, 12)], 20); break;
            case u'd': put_number(out, f.day_of_month, 2); break;
            case u'e': put_number(out, f.day_of_month, 2, u' '); break;
            case u'H': put_number(out, f.hour, 2); break;
            case u'I': put_number(out, hour12, 2); break;
            // Days of the year count from 0 in the fields, so 0 is written "001"; months are
            // shifted likewise.
            case u'j': put_number(out, f.day_of_year + 1, 3); break;
            case u'm': put_number(out, f.month + 1, 2); break;
            case u'M': put_number(out, f.minute, 2); break;
            case u'p': out += f.hour < 12 ? u"AM" : u"PM"; break;
            case u'S': put_number(out, f.second, 2); break;
            case u'y': put_number(out, wrapped(f.year + 1900, 100), 2); break;
            case u'Y': put_number(out, int64_t{f.year} + 1900, 1); break;
            // The composite conversions recurse with fixed formats that hold only simple ones, so
            // the recursion goes one level deep.
            case u'D': out += format_time(u"%m/%d/%y", f); break;
            case u'T': out += format_time(u"%H:%M:%S", f); break;
            case u'F': out += format_time(u"%Y-%m-%d", f); break;
            case u'R': out += format_time(u"%H:%M", f); break;
            case u'n': out.push_back(u'\n'); break;
            case u't': out.push_back(u'\t'); break;
            case u'%': out.push_back(u'%'); break;
            default:  // not a conversion: written as it stands
                out.push_back(u'%');
                out.push_back(*p);
        }
    }
    return out;
}

}  // namespace
}  // namespace zc

extern "C" {

ZCOMMON_API int64_t ztim_Time(int64_t* time) {
    const zc::CountedCall call(zc::Op::ztim_Time);
    if (call.injected()) return -1;
    int64_t now = 0;
    if (zc::os::current_time(now) != 0) return -1;
    if (time != nullptr) *time = now;
    return now;
}

ZCOMMON_API ztim_Fields* ztim_Localtime(ztim_Fields* fields, const int64_t* time) {
    const zc::CountedCall call(zc::Op::ztim_Localtime);
    if (call.injected()) return nullptr;
    if (fields == nullptr || time == nullptr) return nullptr;
    // Converted into a local first, so that a failure leaves the caller's fields untouched.
    ztim_Fields converted{};
    if (zc::os::local_time(*time, converted) != 0) return nullptr;
    *fields = converted;
    return fields;
}

ZCOMMON_API size_t ztim_Strftime(char16_t* buffer, size_t size, const char16_t* format,
                                 const ztim_Fields* fields) {
    const zc::CountedCall call(zc::Op::ztim_Strftime);
    // This comes before the argument checks, so the buffer is tested here before it is emptied.
    if (call.injected()) {
        if (buffer != nullptr && size > 0) buffer[0] = u'\0';
        return 0;
    }
    if (buffer == nullptr || size == 0) return 0;
    // Emptied early, so that every later return of 0 leaves a terminated, empty text.
    buffer[0] = u'\0';
    if (format == nullptr || fields == nullptr) return 0;
    try {
        const std::u16string text = zc::format_time(format, *fields);
        // The terminator needs room too: "%T" makes 8 units for a two-digit hour and needs a size
        // of 9.
        if (text.size() + 1 > size) return 0;
        std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        return text.size();
    } catch (...) {
        // Building the text can throw when memory runs out, and no exception may leave a C
        // function.
        return 0;
    }
}

}  // extern "C"
