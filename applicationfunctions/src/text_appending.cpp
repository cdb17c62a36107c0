// Appending one line to a text file:
//   veqfappend(file, text)           writes text and a line feed
//   veqfappendtag(file, tag, value)  writes tag, a colon, value and a line feed
// The file is created when missing and opened in text mode "a", so the platform's line end is
// written; texts are written unchanged (nothing escaped, no separator before the line). Both
// return null. Each step that fails is reported and the later steps still run, so an open file is
// always closed; the caller receives the report of the last step that failed.
#include "appending.h"

VEQ_FUNCTION(veqfappend) {
    return veq::append_to_file(call, args[0], u"a", [&](zfio_File* file) {
        veq::write_formatted(call, file, u"%s\n", args[1]);
    });
}

VEQ_FUNCTION(veqfappendtag) {
    return veq::append_to_file(call, args[0], u"a", [&](zfio_File* file) {
        veq::write_formatted(call, file, u"%s%c%s%c", args[1], int{u':'}, args[2], int{u'\n'});
    });
}
