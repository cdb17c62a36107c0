// The processing-history writers. A history file beside an image records each processing step:
//   "Processing History File for <base name>"         header line, sch_create
//   "| <mm/dd/yy HH:MM:SS> | <step> | <output>"       entry line, sch_entry
//   "\t>>  <parameter>"                               parameter line, sch_param
// each ended by one line feed and only ever appended. Texts are written unchanged.
#include <string>

#include "appending.h"

namespace {

// The history file of an image: the name with its last three characters replaced by "sch" when
// it holds ".img" in any letter case (IMAGE.IMG gives IMAGE.sch, never the image itself);
// otherwise the name unchanged, so a caller may pass the history file's own name.
std::u16string history_file_name(const char16_t* image) {
    std::u16string name = image;
    std::u16string folded = name;
    for (char16_t& c : folded) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    if (ztxt_Text_strstr(folded.c_str(), u".img") != nullptr) {
        name.replace(name.size() - 3, 3, u"sch");
    }
    return name;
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
    return veq::append_to_file(call, history.c_str(), u"ab", [&](zfio_File* file) {
        veq::write_formatted(call, file, u"%s %s\n", u"Processing History File for",
                             base_name(args[0]));
    });
}

VEQ_FUNCTION(sch_entry) {
    const std::u16string history = history_file_name(args[0]);
    return veq::append_to_file(call, history.c_str(), u"ab", [&](zfio_File* file) {
        veq::TimeValue now;
        ztim_Time(now.get());
        veq::TimeFields fields;
        ztim_Localtime(fields.get(), now.get());
        // "mm/dd/yy HH:MM:SS" is 17 characters; the buffer is larger than the size given, so
        // even a host that writes one character past that size stays inside it.
        char16_t stamp[24] = {};
        ztim_Strftime(stamp, 20, u"%m/%d/%y %H:%M:%S", fields.get());
        veq::write_formatted(call, file, u"| %s | %s | %s\n", stamp, args[1], args[2]);
    });
}

VEQ_FUNCTION(sch_param) {
    return veq::append_to_file(call, args[0], u"ab", [&](zfio_File* file) {
        for (int32_t i = 1; i < args.count; ++i) {
            veq::write_formatted(call, file, u"\t>>  %s\n", args[static_cast<size_t>(i)]);
        }
    });
}
