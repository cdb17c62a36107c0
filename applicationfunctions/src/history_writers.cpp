// The processing-history writers. A history file beside an image records each processing step:
//   "Processing History File for <base name>"         header line, sch_create
//   "| <mm/dd/yy HH:MM:SS> | <step> | <output>"       entry line, sch_entry
//   "\t>>  <parameter>"                               parameter line, sch_param
// each ended by one line feed and only ever appended. Texts are written unchanged.
// A history whose last line lacks its line feed (an append was cut short by a full disk, a kill or
// a size limit) gets one before the new line, so that no query ever misses the new line.
// sch_param refuses a name ending in ".img": that is the image itself, never its history. A file
// named as the history itself (sch_param's, or a name without ".img") is written only when it is
// empty or its first line begins as a history's line does: an image of another format, or any
// other file named by mistake, is never appended to.
#include <string>

#include "appending.h"
#include "image_names.h"

namespace {

std::u16string history_file_name(const char16_t* image) {
    return veq::history_file_name(image, veq::holds_image_extension(image));
}

// What the writers of an image's history look at: a name without ".img" names the file to be
// written itself, which must then be a history.
veq::Look look_for(const char16_t* image) {
    return veq::holds_image_extension(image) ? veq::Look::history : veq::Look::named_history;
}

// The part of the image name after its last "/", else after its last backslash, else all of it.
const char16_t* base_name(const char16_t* image) {
    const char16_t* slash = ztxt_Text_strrchr(image, u'/');
    if (slash == nullptr) slash = ztxt_Text_strrchr(image, u'\\');
    return slash == nullptr ? image : slash + 1;
}

}  // namespace

VEQ_FUNCTION(sch_create) {
    const std::u16string history = history_file_name(args[0]);
    const auto write_header = [&](zfio_File* file, const char16_t* line_start) {
        veq::write_formatted(call, file, u"%s%s %s\n", line_start, u"Processing History File for",
                             base_name(args[0]));
    };
    return veq::append_to_file(call, history.c_str(), u"ab", look_for(args[0]), write_header);
}

VEQ_FUNCTION(sch_entry) {
    const std::u16string history = history_file_name(args[0]);
    const auto write_entry = [&](zfio_File* file, const char16_t* line_start) {
        veq::TimeValue now;
        ztim_Time(now.get());
        veq::TimeFields fields;
        ztim_Localtime(fields.get(), now.get());
        // "mm/dd/yy HH:MM:SS" is 17 characters; the buffer is larger than the size given, so
        // even a host that writes one character past that size stays inside it.
        char16_t stamp[24] = {};
        ztim_Strftime(stamp, 20, u"%m/%d/%y %H:%M:%S", fields.get());
        veq::write_formatted(call, file, u"%s| %s | %s | %s\n", line_start, stamp, args[1],
                             args[2]);
    };
    return veq::append_to_file(call, history.c_str(), u"ab", look_for(args[0]), write_entry);
}

VEQ_FUNCTION(sch_param) {
    // sch_create and sch_entry take the image's name, so a macro may pass it here too by mistake.
    if (veq::names_an_image(args[0])) return call.report(veq::kImageNotHistory, args[0]);
    const auto write_parameters = [&](zfio_File* file, const char16_t* line_start) {
        for (int32_t i = 1; i < args.count; ++i) {
            veq::write_formatted(call, file, u"%s\t>>  %s\n", i == 1 ? line_start : u"",
                                 args[static_cast<size_t>(i)]);
        }
    };
    return veq::append_to_file(call, args[0], u"ab", veq::Look::named_history, write_parameters);
}
