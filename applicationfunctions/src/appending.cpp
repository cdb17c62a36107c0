// Looking at a history before a writer appends to it: whether it is one at all, and whether its
// last line is torn.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "appending.h"
#include "line_end.h"

namespace veq {

namespace {

using Position = decltype(zfio_Tell(nullptr, nullptr));

// The last two bytes, read in pieces of at most two units: they decode to no more, and give two
// pieces at most ("\n", then the "x" of a torn line). Two bytes also hold the line feed of a
// zCommon that writes UTF-16.
constexpr int kPieceSize = 3;
constexpr int kMostPieces = 2;
// A torn end is looked at again after a pause, this many times at most: another writer's line
// may be half copied in (an append crossing a page), and ends with its own line feed once whole.
constexpr int kLooksAgain = 5;
constexpr std::chrono::milliseconds kPause{2};

// The starts of the lines a history holds: the header, an entry, a parameter line.
constexpr const char16_t* kHistoryLineStarts[] = {u"Processing History File for", u"|", u"\t>>"};

constexpr char16_t kByteOrderMark = u'\uFEFF';
// What a buffer holds before a read, so that the read's terminator is found as its last zero
// even when the text read holds zero characters itself.
constexpr char16_t kUnread = u'\uFFFF';

// Reads one piece of a line into buffer; its length in units (zero characters included), or -1
// when nothing came (the end of the file, or a failure: the look tells nothing either way).
template <size_t kSize>
ptrdiff_t read_piece(zfio_File* file, char16_t (&buffer)[kSize]) noexcept {
    for (char16_t& unit : buffer) unit = kUnread;
    if (zfio_Fgets(buffer, static_cast<int>(kSize), file, ScratchSlot().get()) == nullptr) {
        return -1;
    }
    for (size_t end = kSize; end > 0; --end) {
        if (buffer[end - 1] == u'\0') return static_cast<ptrdiff_t>(end - 1);
    }
    return -1;  // no terminator: nothing usable came
}

// Whether a first line of length units (its line end included, if it has one) is the beginning
// of a line a history holds: it holds no zero character, and up to its line end it begins with,
// or is a beginning of, one of the history's line starts (an empty first line is one).
bool begins_history_line(const char16_t* line, size_t length) noexcept {
    size_t text = 0;
    while (text < length && line[text] != u'\0' && !is_line_end_at(line + text)) ++text;
    for (size_t i = text; i < length; ++i) {
        if (line[i] == u'\0') return false;
    }
    for (const char16_t* start : kHistoryLineStarts) {
        size_t same = 0;
        while (same < text && start[same] != u'\0' && line[same] == start[same]) ++same;
        if (same == text || start[same] == u'\0') return true;
    }
    return false;
}

// Whether a seek of the look went through, as its slot tells.
bool sought(zfio_File* file, int64_t offset, int origin) noexcept {
    ScratchSlot slot;
    zfio_Seek(file, offset, origin, slot.get());
    return !slot.failed();
}

// The end of the file as one look read it: the units from where the reading began to the end.
struct End {
    char16_t units[kMostPieces * (kPieceSize - 1)] = {};
    size_t length = 0;
    bool reached = false;  // the reads came to the end of the file within the pieces expected

    // Whether it is the end of a line that has no line feed.
    bool torn() const noexcept { return reached && length > 0 && units[length - 1] != u'\n'; }
    bool operator==(const End& other) const noexcept {
        return reached == other.reached && length == other.length &&
               std::equal(units, units + length, other.units);
    }
};

// Reads the pieces from where the file stands to its end. A piece past the most the two bytes
// give means the reading did not start near the end (a seek from the end failed on a longer
// file): the end is not reached and tells nothing.
End read_end(zfio_File* file) noexcept {
    End end;
    for (int reads = 0; reads <= kMostPieces; ++reads) {
        char16_t piece[kPieceSize];
        const ptrdiff_t length = read_piece(file, piece);
        if (length < 0) {
            end.reached = true;
            return end;
        }
        if (reads == kMostPieces) return end;
        std::copy(piece, piece + length, end.units + end.length);
        end.length += static_cast<size_t>(length);
    }
    return end;
}

// A look at the end: from two bytes before it (a file shorter than two bytes cannot be
// positioned before its start: it is read whole). where receives the position the reading began
// at, for a later look to start there again.
End look_at_end(zfio_File* file, Position& where) noexcept {
    if (!sought(file, -2, 2) && !sought(file, 0, 0)) return End{};
    where = zfio_Tell(file, nullptr);
    return read_end(file);
}

// Whether the file still ends as end did: read again from where end's reading began, it gives
// the same units and nothing more.
bool ends_as_before(zfio_File* file, Position where, const End& end) noexcept {
    // Back to the start first, then to the told position, as the queries seek.
    if (!sought(file, 0, 0)) return false;
    zfio_CompatibleFseek(file, where, 0);
    return read_end(file) == end;
}

// Whether the last line is torn, and nobody is still writing it: a torn end is looked at again
// after a pause until two looks in a row find the same end; an end still moving at the last look
// is another writer's line arriving, which ends with its own line feed.
bool last_line_is_torn(zfio_File* file) noexcept {
    Position where{};
    End end = look_at_end(file, where);
    for (int again = 0; end.torn() && again < kLooksAgain; ++again) {
        std::this_thread::sleep_for(kPause);
        if (ends_as_before(file, where, end)) return true;
        end = look_at_end(file, where);
    }
    return false;
}

// Opens the file for the look; null when there is none to look at or the open fails.
zfio_File* open_for_look(const char16_t* path) noexcept {
    return path == nullptr ? nullptr : zfio_Open(path, u"rb", ScratchSlot().get());
}

}  // namespace

HistoryLook::HistoryLook(const char16_t* path, bool must_be_history) noexcept
    : file_(open_for_look(path)) {
    zfio_File* file = file_.get();
    if (file == nullptr) return;
    char16_t line[kLineBufferSize];  // the first line, read as a query reads a line
    ptrdiff_t length = read_piece(file, line);
    // A byte-order mark is not text; a host's zCommon may deliver it.
    const char16_t* text = line;
    if (length > 0 && line[0] == kByteOrderMark) {
        ++text;
        --length;
        if (length == 0) {
            length = read_piece(file, line);
            text = line;
        }
    }
    if (length <= 0) return;  // an empty file (or one that cannot be read) tells nothing
    if (must_be_history && !begins_history_line(text, static_cast<size_t>(length))) {
        not_history_ = true;
        return;
    }
    torn_ = last_line_is_torn(file);
}

}  // namespace veq
