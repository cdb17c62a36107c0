// Guarded operations on one file. Each makes its tests first and the single change to the file
// system last, so a refused call changes nothing:
//   veqfdelete(file)          deletes a file that exists
//   veqfmove(file, new name)  renames a file that exists to a name no file has
//   veqfcopy(file, copy)      copies a file that exists to a name no file has
// All three return null; a failure is told by the report alone. Only ordinary files count as
// existing here, so a directory is never deleted, and a rename or copy onto a name that appears
// after the test (or names a directory) is refused by zCommon rather than replacing it.
#include "frame.h"

namespace {

// An existence test is judged by its answer first: an answer other than must_exist is reported
// with refusal (a format taking the path). Its slot is examined only when the answer lets the
// call go on, so an error while testing travels inside the "does not exist" or "already exists"
// report as its previous one. Both reports carry the caller's line, so that the test of a source
// and the test of a target tell apart.
bool passes_file_test(veq::Call& call, const char16_t* path, bool must_exist,
                      const char16_t* refusal, int line = __builtin_LINE()) {
    if ((zfio_FileExists(path, call.slot()) != 0) != must_exist) {
        call.report(veq::Message(refusal, line), path);
        return false;
    }
    if (call.failed()) {
        call.report(veq::Message(u"Error checking file status", line));
        return false;
    }
    return true;
}

bool file_exists(veq::Call& call, const char16_t* path) {
    return passes_file_test(call, path, true, u"File %s does not exist");
}

// The tests a move and a copy share: the source must exist and the target must not. The
// target is not tested when the source is missing.
bool may_transfer(veq::Call& call, veq::Arguments args) {
    return file_exists(call, args[0]) &&
           passes_file_test(call, args[1], false, u"File %s already exists");
}

}  // namespace

VEQ_FUNCTION(veqfdelete) {
    if (!file_exists(call, args[0])) return nullptr;
    zfio_FileUnlink(args[0], call.slot());
    if (call.failed()) return call.report(u"Error deleting file");
    return nullptr;
}

VEQ_FUNCTION(veqfmove) {
    if (!may_transfer(call, args)) return nullptr;
    // The rename takes no slot: its result alone tells, so the report has no previous one.
    if (zfio_Frename(args[0], args[1]) != 0) return call.report(u"Error renaming file");
    return nullptr;
}

VEQ_FUNCTION(veqfcopy) {
    if (!may_transfer(call, args)) return nullptr;
    zfio_FileCopy(args[0], args[1], nullptr, nullptr, call.slot());
    if (call.failed()) return call.report(u"Error copying file");
    return nullptr;
}
