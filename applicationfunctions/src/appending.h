// Appending lines to a text file, as the history writers and the text appenders do: the file is
// opened for appending (created when missing), positioned at its end, written and closed. Each
// step that fails is reported and the later steps still run, so an open file is always closed and
// the caller receives the report of the last step that failed.
#ifndef VEQ_APPENDING_H
#define VEQ_APPENDING_H

#include "owned_file.h"

namespace veq {

// What an append looks at before it writes, through handles of its own.
enum class Look {
    nothing,  // a text file: the new text continues a last line without its line feed
    // A history named after its image: a torn last line (an append cut short by a full disk, a
    // killed process, a file-size limit) gets its line feed first, so the new line stands alone.
    history,
    // A file named as the history itself: as history, and it must be one (or be empty).
    named_history,
};

// What the first line of the file at path tells, looked at through a handle of its own that is
// closed before the writer opens the file, so that a zCommon that refuses a second open of a file
// open for writing still lets it be seen. Every step of the look has a scratch slot: a step that
// fails is never reported and tells nothing.
struct StartLook {
    bool opened = false;       // the look could open the file (a regular file, on our zCommon)
    bool holds_text = false;   // the file holds something past a byte-order mark
    bool not_history = false;  // asked to judge: the first line is not the beginning of a
                               // history's line, or it holds a zero character
};
StartLook look_at_start(const char16_t* path, bool must_be_history) noexcept;

// Whether the file at path ends inside a line that nobody is still writing, looked at through a
// handle of its own, opened while the writer's handle is open (and after its seek to the end, so
// that on a zCommon that locks appends no other writer's unfinished line can be seen) and closed
// when the value goes, after the writer's close. opened() is false where that second open failed.
class EndLook {
  public:
    explicit EndLook(const char16_t* path) noexcept;
    bool opened() const noexcept { return file_.get() != nullptr; }
    bool ends_inside_line() const noexcept { return torn_; }

  private:
    OwnedFile file_;
    bool torn_ = false;
};

// Opens path with mode ("a" text, "ab" binary) and seeks to its end. Null, with the report
// made, when the open fails.
OwnedFile open_for_append(Call& call, const char16_t* path, const char16_t* mode) noexcept;

// Opens path with mode, seeks to its end, lets write(file, line_start) add the lines and closes
// the file. line_start is the text the first write begins with: a line feed where a history's last
// line is torn, else the empty text. A file that must be a history and is not is refused before
// anything is opened for writing. Returns null, the result of every appending function.
template <class Write>
zstr_StringList* append_to_file(Call& call, const char16_t* path, const char16_t* mode, Look look,
                                Write write) {
    const StartLook start =
        look == Look::nothing ? StartLook{} : look_at_start(path, look == Look::named_history);
    if (start.not_history) return call.report(u"File %s is not a history file", path);
    OwnedFile file = open_for_append(call, path, mode);
    if (!file) return nullptr;
    // Made after the writer's open and seek, and closed after its close (the last value to go).
    EndLook end(start.holds_text ? path : nullptr);
    bool torn = end.ends_inside_line();
    if (start.holds_text && !end.opened()) {
        // The file could be opened for reading before, so this zCommon refuses to open it again
        // beside the writer: nothing is written yet, so the writer's handle is closed, the end
        // looked at alone, and the file opened for appending again.
        file.close_unreported();
        torn = EndLook(path).ends_inside_line();
        file = open_for_append(call, path, mode);
        if (!file) return nullptr;
    }
    write(file.get(), torn ? u"\n" : u"");
    file.close(call);
    if (call.local_slot_holds_report()) call.report(u"Error closing file");
    return nullptr;
}

// Writes formatted text (user text only ever as an argument); a failed write is reported and the
// caller goes on.
template <class... FormatArguments>
void write_formatted(Call& call, zfio_File* file, const char16_t* format,
                     FormatArguments... arguments) {
    zfio_FileWriteFormatted(file, format, call.slot(), arguments...);
    if (call.local_slot_holds_report()) call.report(u"Error writing to file");
}

}  // namespace veq

#endif
