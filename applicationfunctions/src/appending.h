// Appending lines to a text file, as the history writers and the text appenders do: the file is
// opened for appending (created when missing), positioned at its end, written and closed. Each
// step that fails is reported and the later steps still run, so an open file is always closed and
// the caller receives the report of the last step that failed.
#ifndef VEQ_APPENDING_H
#define VEQ_APPENDING_H

#include "owned_file.h"

namespace veq {

// What an append makes of a file whose last line has no line feed, as an append cut short (a full
// disk, a killed process, a file-size limit) leaves it.
enum class TornLine {
    continued,  // the new text continues that line
    ended,      // a line feed ends it first, so the new line stands on its own
};

// Whether the file at path ends inside a line, looked at through a handle of its own that is
// closed when the value goes: the file is opened a second time, for reading, while the writer's
// handle is open, and read from two bytes before its end (from its start when it is shorter). A
// null path is not looked at. Each step of the look has a scratch slot and judges its seeks by
// it: a step that fails is never reported and finds no torn line, and a zCommon that refuses the
// second open or the seek makes the look tell nothing, so the new text continues the last line.
class LastLineLook {
  public:
    explicit LastLineLook(const char16_t* path) noexcept;
    bool ends_inside_line() const noexcept { return ends_inside_line_; }

  private:
    OwnedFile file_;
    bool ends_inside_line_ = false;
};

// Opens path with mode ("a" text, "ab" binary), seeks to its end, lets write(file, line_start)
// add the lines and closes the file. line_start is the text the first write begins with: a line
// feed when torn is ended and the file ends inside a line, else the empty text. Returns null, the
// result of every appending function.
template <class Write>
zstr_StringList* append_to_file(Call& call, const char16_t* path, const char16_t* mode,
                                TornLine torn, Write write) {
    OwnedFile file(zfio_Open(path, mode, call.slot()));
    if (call.failed() || !file) return call.report(u"Error opening file %s", path);
    // Appending writes at the end already; the seek is kept, and its failure never stops a write.
    zfio_Seek(file.get(), 0, 2, call.slot());
    if (call.failed()) call.report(u"Error accesing file");
    // Made after the writer's open and seek and closed after its close, so that a fault injected
    // into a single call of the writer's meets the writer's own step, as without the look.
    const LastLineLook look(torn == TornLine::ended ? path : nullptr);
    write(file.get(), look.ends_inside_line() ? u"\n" : u"");
    file.close(call);
    if (call.failed()) call.report(u"Error closing file");
    return nullptr;
}

// Writes formatted text (user text only ever as an argument); a failed write is reported and the
// caller goes on.
template <class... FormatArguments>
void write_formatted(Call& call, zfio_File* file, const char16_t* format,
                     FormatArguments... arguments) {
    zfio_FileWriteFormatted(file, format, call.slot(), arguments...);
    if (call.failed()) call.report(u"Error writing to file");
}

}  // namespace veq

#endif
