// Characters outside the Basic Multilingual Plane are two UTF-16 units, a pair. Texts are cut
// at a number of units; a cut never falls between the halves of a pair, since half a character
// makes a name no file can have and text no reader takes.
#ifndef VEQ_SURROGATES_H
#define VEQ_SURROGATES_H

namespace veq {

// Whether text begins with a pair: a first half followed by a second half.
inline bool begins_pair(const char16_t* text) noexcept {
    return text[0] >= 0xD800 && text[0] <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF;
}

}  // namespace veq

#endif
