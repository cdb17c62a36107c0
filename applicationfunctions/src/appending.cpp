// Looking at a history before a writer appends to it: whether it is one at all, and whether its
// last line is torn.
//
// A read delivers a terminated text and nothing more is known of its buffer, so the looks read no
// unit past the first zero of a read. A zero character is told from what the reads give: a read
// that gives a text beginning with zero began with a zero character, and a read that stops before
// its room is full without a line feed stopped at the end of the file or at a zero character,
// which the next read tells apart. Where the reads cannot tell, a look tells nothing: nothing is
// refused and nothing repaired on a guess.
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

// The starts of the lines a history holds: the header, an entry, a parameter line.
constexpr const char16_t* kHistoryLineStarts[] = {u"Processing History File for", u"|", u"\t>>"};

constexpr char16_t kByteOrderMark = u'\uFEFF';
constexpr size_t kLineRoom = kLineBufferSize - 1;

// A torn end is looked at again after a pause, this many times at most: another writer's line
// may be half copied in (an append crossing a page), and ends with its own line feed once whole.
constexpr int kLooksAgain = 5;
constexpr std::chrono::milliseconds kPause{2};

bool is_first_half(char16_t unit) noexcept {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

// One read of a look: whether it failed, and how much of the text it gave can be seen.
struct Read {
    bool failed = false;  // zCommon reported a failure: the look tells nothing
    bool got = false;     // a text came (false at the end of the file)
    size_t visible = 0;   // the units before the first zero
};

// Reads into buffer, of count units (at most the buffer's size), with a scratch slot.
Read read_into(zfio_File* file, char16_t* buffer, size_t count) noexcept {
    ScratchSlot slot;
    Read read;
    read.got = zfio_Fgets(buffer, static_cast<int>(count), file, slot.get()) != nullptr;
    read.failed = slot.failed();
    if (read.got && !read.failed) {
        while (read.visible + 1 < count && buffer[read.visible] != u'\0') ++read.visible;
    }
    read.got = read.got && !read.failed;
    return read;
}

// Whether a seek of the look went through, as its slot tells.
bool sought(zfio_File* file, int64_t offset, int origin) noexcept {
    ScratchSlot slot;
    zfio_Seek(file, offset, origin, slot.get());
    return !slot.failed();
}

// The position the next read starts at, where the tell went through, as its slot tells.
bool told(zfio_File* file, Position& position) noexcept {
    ScratchSlot slot;
    position = zfio_Tell(file, slot.get());
    return !slot.failed();
}

// What is known of whether a line holds a zero character.
enum class Zero { none, held, unknown };

// Whether a first read that gave visible units and stopped short of its room without a line feed
// (at the end of the file, or at a zero character) was followed by a zero character: the next
// read tells. A text after it means a zero stopped the first (unless the first stopped one unit
// short of the room before a pair, which needs two); none means the file ended after the visible
// units, or held zeros to its end, which a read from the start tells: the visible units again,
// then one unit more, which can only be a zero.
Zero zero_after_short_read(zfio_File* file, size_t visible) noexcept {
    char16_t next[kLineBufferSize];
    const Read after = read_into(file, next, kLineBufferSize);
    if (after.failed) return Zero::unknown;
    if (after.got) {
        const bool pair_left_over = visible + 1 == kLineRoom && is_first_half(next[0]);
        return pair_left_over ? Zero::none : Zero::held;
    }
    if (!sought(file, 0, 0)) return Zero::unknown;
    const Read again = read_into(file, next, visible + 1);
    if (!again.got || again.visible != visible) return Zero::unknown;
    char16_t unit[2];
    const Read more = read_into(file, unit, 2);
    if (more.failed) return Zero::unknown;
    return more.got ? Zero::held : Zero::none;
}

// Whether a first line of length units is the beginning of a line a history holds: up to its
// line end it begins with, or is a beginning of, one of the history's line starts (an empty first
// line is one). A visible beginning that is no such beginning makes no longer line one.
bool begins_history_line(const char16_t* line, size_t length) noexcept {
    size_t text = 0;
    while (text < length && !is_line_end_at(line + text)) ++text;
    for (const char16_t* start : kHistoryLineStarts) {
        size_t same = 0;
        while (same < text && start[same] != u'\0' && line[same] == start[same]) ++same;
        if (same == text || start[same] == u'\0') return true;
    }
    return false;
}

// ---- the end ----

// The units of the file from where a look's reading began to the end, each read on its own so
// that a zero character is seen as a unit like any other.
struct End {
    static constexpr size_t kMostUnits = kLineRoom;
    char16_t units[kMostUnits] = {};
    size_t length = 0;
    bool reached = false;  // the reading came to the end of the file within the units expected

    // Whether it is the end of a line that has no line feed.
    bool torn() const noexcept { return reached && length > 0 && units[length - 1] != u'\n'; }
    bool operator==(const End& other) const noexcept {
        return reached == other.reached && length == other.length &&
               std::equal(units, units + length, other.units);
    }
};

// Reads the units from where the file stands to its end, at most most of them: a further one
// means the reading did not start that near the end (the file grew), and tells nothing.
End read_units(zfio_File* file, size_t most) noexcept {
    End end;
    for (;;) {
        char16_t unit[2];
        const Read read = read_into(file, unit, 2);
        if (read.failed) return End{};
        if (!read.got) break;
        if (end.length == most) return End{};
        end.units[end.length++] = unit[0];  // zero when a zero character came
    }
    end.reached = true;
    return end;
}

// Where a look at the end began reading, and how many units it may find there.
struct EndPlace {
    Position position{};
    size_t most = 0;
};

// Finds the place to look at the end from, and leaves the file standing there: two bytes before
// the end, which decode to two units at most (and hold the line feed of a zCommon that writes
// UTF-16). Where this zCommon cannot seek there (a file shorter than two bytes, or no offset
// taken from the end), the file is read from its start to its end, at the cost of one reading of
// the whole file, and the place is the start of its last read. False when it cannot be found.
bool find_end_place(zfio_File* file, EndPlace& place) noexcept {
    if (sought(file, -2, 2)) {
        place.most = 2;
        return told(file, place.position);
    }
    if (!sought(file, 0, 0)) return false;
    char16_t line[kLineBufferSize];
    Position before{};
    bool any = false;
    for (;;) {
        if (!told(file, before)) return false;
        const Read read = read_into(file, line, kLineBufferSize);
        if (read.failed) return false;
        if (!read.got) break;
        place.position = before;
        any = true;
    }
    place.most = End::kMostUnits;
    // An empty file: its end is its start, where the reading stands.
    if (!any) return told(file, place.position);
    if (!sought(file, 0, 0)) return false;
    zfio_CompatibleFseek(file, place.position, 0);
    return true;
}

// Reads the end again from place: back to the start first, then to the told position, as the
// queries seek.
End read_end_from(zfio_File* file, const EndPlace& place) noexcept {
    if (!sought(file, 0, 0)) return End{};
    zfio_CompatibleFseek(file, place.position, 0);
    return read_units(file, place.most);
}

// Whether the last line is torn, and nobody is still writing it: a torn end is looked at again
// after a pause until two looks in a row find the same end; an end still moving at the last look
// is another writer's line arriving, which ends with its own line feed.
bool last_line_is_torn(zfio_File* file) noexcept {
    EndPlace place;
    if (!find_end_place(file, place)) return false;
    End end = read_units(file, place.most);
    for (int again = 0; end.torn() && again < kLooksAgain; ++again) {
        std::this_thread::sleep_for(kPause);
        if (read_end_from(file, place) == end) return true;
        if (!find_end_place(file, place)) return false;
        end = read_units(file, place.most);
    }
    return false;
}

// Opens the file for a look; null when there is none to look at or the open fails.
zfio_File* open_for_look(const char16_t* path) noexcept {
    return path == nullptr ? nullptr : zfio_Open(path, u"rb", ScratchSlot().get());
}

}  // namespace

StartLook look_at_start(const char16_t* path, bool must_be_history) noexcept {
    StartLook look;
    const OwnedFile file(open_for_look(path));
    if (!file) return look;
    look.opened = true;
    char16_t line[kLineBufferSize];  // the first line, read as a query reads a line
    const Read first = read_into(file.get(), line, kLineBufferSize);
    if (!first.got) return look;  // an empty file (or one that cannot be read) tells nothing
    // A byte-order mark is not text; a host's zCommon may deliver it.
    const size_t mark = first.visible > 0 && line[0] == kByteOrderMark ? 1 : 0;
    const size_t text = first.visible - mark;
    const bool begins = begins_history_line(line + mark, text);
    const bool stopped_short =
        first.visible > 0 && line[first.visible - 1] != u'\n' && first.visible < kLineRoom;
    // Whether a zero character follows matters where the text seen would be a history's, or is
    // all the file may hold.
    const bool zero_matters = must_be_history ? begins : text == 0;
    Zero zero = Zero::none;
    if (first.visible == 0) {
        zero = Zero::held;
    } else if (stopped_short && zero_matters) {
        zero = zero_after_short_read(file.get(), first.visible);
    }
    look.holds_text = text > 0 || zero == Zero::held;
    look.not_history = must_be_history && (zero == Zero::held || !begins);
    return look;
}

EndLook::EndLook(const char16_t* path) noexcept : file_(open_for_look(path)) {
    if (file_) torn_ = last_line_is_torn(file_.get());
}

OwnedFile open_for_append(Call& call, const char16_t* path, const char16_t* mode) noexcept {
    // Without a caller's slot, an earlier report may still stand in the local slot: the open is
    // then judged by its handle alone.
    const bool slot_was_clear = !call.local_slot_holds_report();
    OwnedFile file(zfio_Open(path, mode, call.slot()));
    if (!file || (slot_was_clear && call.local_slot_holds_report())) {
        call.report(u"Error opening file %s", path);
        return OwnedFile(nullptr);
    }
    // Appending writes at the end already; the seek is kept, and its failure never stops a write.
    zfio_Seek(file.get(), 0, 2, call.slot());
    // "accesing" is the message as callers know it and may match on: keep its spelling.
    if (call.local_slot_holds_report()) call.report(u"Error accesing file");
    return file;
}

}  // namespace veq
