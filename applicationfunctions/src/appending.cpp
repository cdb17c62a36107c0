// Looking at how a file ends, for the appends that end a torn last line first.
#include "appending.h"

namespace veq {

namespace {

// The last two bytes, read in pieces of at most two units: they decode to no more, and give two
// pieces at most ("\n", then the "x" of a torn line). Two bytes also hold the line feed of a
// zCommon that writes UTF-16.
constexpr int kPieceSize = 3;
constexpr int kMostPieces = 2;

// Opens the file for the look; null when there is none to look at or the open fails.
zfio_File* open_for_look(const char16_t* path) noexcept {
    return path == nullptr ? nullptr : zfio_Open(path, u"rb", ScratchSlot().get());
}

// Whether a seek of the look went through, as its slot tells.
bool sought(zfio_File* file, int64_t offset, int origin) noexcept {
    ScratchSlot slot;
    zfio_Seek(file, offset, origin, slot.get());
    return !slot.failed();
}

}  // namespace

LastLineLook::LastLineLook(const char16_t* path) noexcept : file_(open_for_look(path)) {
    zfio_File* file = file_.get();
    if (file == nullptr) return;
    // A file shorter than two bytes cannot be positioned before its start: it is read whole.
    if (!sought(file, -2, 2) && !sought(file, 0, 0)) return;
    // A piece past the most the two bytes give means the look is not at the end (the seek from
    // the end failed on a longer file), and tells nothing.
    char16_t piece[kPieceSize];
    char16_t last[kPieceSize] = {};
    for (int reads = 0; reads <= kMostPieces; ++reads) {
        if (zfio_Fgets(piece, kPieceSize, file, ScratchSlot().get()) == nullptr) {
            const size_t length = ztxt_Text_strlen(last);
            ends_inside_line_ = length > 0 && last[length - 1] != u'\n';
            return;
        }
        ztxt_Text_strcpy(last, piece);
    }
}

}  // namespace veq
