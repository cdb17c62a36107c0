// Appending lines to a text file, as the history writers and the text appenders do: the file is
// opened for appending (created when missing), positioned at its end, written and closed. Each
// step that fails is reported and the later steps still run, so an open file is always closed and
// the caller receives the report of the last step that failed.
#ifndef VEQ_APPENDING_H
#define VEQ_APPENDING_H

#include "owned_file.h"

namespace veq {

// What an append looks at before it writes, through a handle of its own.
enum class Look {
    nothing,  // a text file: the new text continues a last line without its line feed
    // A history named after its image: a torn last line (an append cut short by a full disk, a
    // killed process, a file-size limit) gets its line feed first, so the new line stands alone.
    history,
    // A file named as the history itself: as history, and it must be one (or be empty).
    named_history,
};

// What a history writer finds in the file at path, looked at through a handle of its own that is
// closed when the value goes: the file is opened a second time, for reading, while the writer's
// handle is open; its first line is read, then the end from two bytes before it (from its start
// when it is shorter). Each step has a scratch slot, and the seeks are judged by it: a step that
// fails is never reported and tells nothing, so a zCommon that refuses the second open or the
// seek lets the writer write as to a history that ends its line.
class HistoryLook {
  public:
    // A null path is not looked at. must_be_history: the first line is judged too.
    HistoryLook(const char16_t* path, bool must_be_history) noexcept;
    // The file holds text, and its first line is not the beginning of a history's line.
    bool is_not_history() const noexcept { return not_history_; }
    // The file's last line has no line feed, and nobody is still writing it.
    bool ends_inside_line() const noexcept { return torn_; }

  private:
    OwnedFile file_;
    bool not_history_ = false;
    bool torn_ = false;
};

// Opens path with mode ("a" text, "ab" binary), seeks to its end, lets write(file, line_start)
// add the lines and closes the file. line_start is the text the first write begins with: a line
// feed where a history's last line is torn, else the empty text. A file that must be a history
// and is not is closed unwritten and refused. Returns null, the result of every appending
// function.
template <class Write>
zstr_StringList* append_to_file(Call& call, const char16_t* path, const char16_t* mode, Look look,
                                Write write) {
    OwnedFile file(zfio_Open(path, mode, call.slot()));
    if (call.local_slot_holds_report() || !file) return call.report(u"Error opening file %s", path);
    // Appending writes at the end already; the seek is kept, and its failure never stops a write.
    zfio_Seek(file.get(), 0, 2, call.slot());
    // "accesing" is the message as callers know it and may match on: keep its spelling.
    if (call.local_slot_holds_report()) call.report(u"Error accesing file");
    // Made after the writer's open and seek and closed after its close, so that a fault injected
    // into a single call of the writer's meets the writer's own step, as without the look.
    const HistoryLook history(look == Look::nothing ? nullptr : path, look == Look::named_history);
    if (history.is_not_history()) {
        // Closed first, so that a close that fails travels inside the refusal.
        file.close(call);
        return call.report(u"File %s is not a history file", path);
    }
    write(file.get(), history.ends_inside_line() ? u"\n" : u"");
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
