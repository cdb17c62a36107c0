// Appending lines to a text file, as the history writers and the text appenders do: the file is
// opened for appending (created when missing), positioned at its end, written and closed. Each
// step that fails is reported and the later steps still run, so an open file is always closed and
// the caller receives the report of the last step that failed.
#ifndef VEQ_APPENDING_H
#define VEQ_APPENDING_H

#include "frame.h"

namespace veq {

// Opens path with mode ("a" text, "ab" binary), seeks to its end, lets write add the lines and
// closes the file. Returns null, the result of every appending function.
template <class Write>
zstr_StringList* append_to_file(Call& call, const char16_t* path, const char16_t* mode,
                                Write write) {
    zfio_File* file = zfio_Open(path, mode, call.slot());
    if (call.failed() || file == nullptr) return call.report(u"Error opening file %s", path);
    // Appending writes at the end already; the seek is kept, and its failure never stops a write.
    zfio_Seek(file, 0, 2, call.slot());
    if (call.failed()) call.report(u"Error accesing file");
    write(file);
    zfio_Close(file, call.slot());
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
