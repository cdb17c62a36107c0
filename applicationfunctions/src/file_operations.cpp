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

// What an existence test allows. It is judged by its answer first: an answer other than the one
// wanted refuses the call. Its slot is examined only when the answer lets the call go on, so an
// error while testing travels inside the "does not exist" or "already exists" report as its
// previous one.
enum class FileTest { passed, refused, unchecked };

FileTest test_file(veq::Call& call, const char16_t* path, bool must_exist) {
    if ((zfio_FileExists(path, call.slot()) != 0) != must_exist) return FileTest::refused;
    return call.local_slot_holds_report() ? FileTest::unchecked : FileTest::passed;
}

// Each report of each test has a line of its own, which tells which test stopped the call.
bool file_exists(veq::Call& call, const char16_t* path) {
    switch (test_file(call, path, true)) {
        case FileTest::passed: return true;
        case FileTest::refused: call.report(u"File %s does not exist", path); return false;
        case FileTest::unchecked: call.report(u"Error checking file status"); return false;
    }
    return false;
}

bool file_is_absent(veq::Call& call, const char16_t* path) {
    switch (test_file(call, path, false)) {
        case FileTest::passed: return true;
        case FileTest::refused: call.report(u"File %s already exists", path); return false;
        case FileTest::unchecked: call.report(u"Error checking file status"); return false;
    }
    return false;
}

// The tests a move and a copy share: the source must exist and the target must not. The
// target is not tested when the source is missing.
bool may_transfer(veq::Call& call, veq::Arguments args) {
    return file_exists(call, args[0]) && file_is_absent(call, args[1]);
}

}  // namespace

VEQ_FUNCTION(veqfdelete) {
    if (!file_exists(call, args[0])) return nullptr;
    zfio_FileUnlink(args[0], call.slot());
    if (call.local_slot_holds_report()) return call.report(u"Error deleting file");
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
    if (call.local_slot_holds_report()) return call.report(u"Error copying file");
    return nullptr;
}
