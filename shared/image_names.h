// The names of images, as the history functions tell them from the names of histories. The
// writers take an image's name and write its history beside it; the queries and sch_param take
// the history's own name, so a name ending in ".img" (in any letter case) given to them is the
// image itself, never its history.
#ifndef VEQ_IMAGE_NAMES_H
#define VEQ_IMAGE_NAMES_H

#include <string>

#include "zcommon.h"

namespace veq {

// The name with its letters A to Z made small, for the tests of ".img" in any letter case.
inline std::u16string small_letters(const char16_t* name) {
    std::u16string folded = name;
    for (char16_t& c : folded) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return folded;
}

inline constexpr const char16_t* kImageExtension = u".img";

// Whether name holds ".img" anywhere, in any letter case: an image, or a history's image name.
inline bool holds_image_extension(const char16_t* name) {
    return ztxt_Text_strstr(small_letters(name).c_str(), kImageExtension) != nullptr;
}

// The history file of an image: the name with its last three characters replaced by "sch" when
// it holds ".img" (as holds_image_extension tells), else the name itself, which then names the
// history. Apart from that test, which veqhost makes without zCommon, the rule is here alone.
inline std::u16string history_file_name(const char16_t* image, bool holds_extension) {
    std::u16string name = image;
    if (holds_extension) name.replace(name.size() - 3, 3, u"sch");
    return name;
}

// Whether name ends in ".img", in any letter case: the image itself.
inline bool names_an_image(const char16_t* name) {
    return small_letters(name).ends_with(u".img");
}

inline constexpr const char16_t* kImageNotHistory = u"File %s is an image, not a history file";

}  // namespace veq

#endif
