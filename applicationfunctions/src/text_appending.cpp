// Appending one line to a text file:
//   veqfappend(file, text)           writes text and a line feed
//   veqfappendtag(file, tag, value)  writes tag, a colon, value and a line feed
// The file is created when missing and opened in text mode "a", so the platform's line end is
// written; texts are written unchanged (nothing escaped, no separator before the line: a last
// line without its line feed is continued). Both return null. Each step that fails is reported
// and the later steps still run, so an open file is always closed; the caller receives the report
// of the last step that failed.
#include "appending.h"

VEQ_FUNCTION(veqfappend) {
    const auto write_line = [&](zfio_File* file, const char16_t*) {
        veq::write_formatted(call, file, u"%s\n", args[1]);
    };
    return veq::append_to_file(call, args[0], u"a", veq::Look::nothing, write_line);
}

VEQ_FUNCTION(veqfappendtag) {
    const auto write_tagged_line = [&](zfio_File* file, const char16_t*) {
        veq::write_formatted(call, file, u"%s%c%s%c", args[1], int{u':'}, args[2], int{u'\n'});
    };
    return veq::append_to_file(call, args[0], u"a", veq::Look::nothing, write_tagged_line);
}
