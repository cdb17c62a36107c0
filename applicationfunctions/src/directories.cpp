// Preparing output locations:
//   veqdcreate(directory)    makes sure a directory of that name exists; returns null
//   veqdreadonly(directory)  null when a file can be created in the directory, else the list
//                            holding "1"
// veqdreadonly creates and deletes the probe file <argument>VEQTempFile_DeleteMe: the argument is
// expected to end with a path separator (none is inserted; without one the probe lands in the
// parent directory), and an existing file of the probe's name is emptied and deleted.
#include <iterator>

#include "frame.h"

namespace {

constexpr char16_t kProbeSuffix[] = u"VEQTempFile_DeleteMe";
constexpr size_t kProbeSuffixLength = std::size(kProbeSuffix) - 1;
// The probe name's room in characters, the terminating null character not counted.
constexpr size_t kProbeNameRoom = 1024;

// The answer "not writable": a new list holding "1". When that list cannot be made, a null
// result would read as "writable", so the failure is reported instead.
zstr_StringList* not_writable(veq::Call& call) {
    zstr_StringList* list = call.start_list();
    call.append(u"1");
    if (list == nullptr || list->count != 1) return call.report(u"Out of memory");
    return list;
}

}  // namespace

VEQ_FUNCTION(veqdcreate) {
    const char16_t* path = args[0];
    if (ztxt_Text_strlen(path) == 0) return call.report(u"Invalid directory name");
    // Not judged: a directory that exists already fails here and is yet what the caller wants.
    zfio_MakeDir(path, 0777, call.slot());
    // Success is a directory of that name afterwards; an ordinary file of the name is a failure.
    // What the make-directory step left in the slot travels with the report, or is dropped.
    const bool exists = zfio_FileNameExistAsFileOrDir(path, call.slot()) != 0;
    if (!exists || zfio_FileExists(path, call.slot()) != 0) {
        return call.report(u"veqdcreate could not create directory");
    }
    return nullptr;
}

VEQ_FUNCTION(veqdreadonly) {
    // A name that leaves no room for the suffix cannot hold a probe file.
    if (ztxt_Text_strlen(args[0]) > kProbeNameRoom - kProbeSuffixLength) return not_writable(call);
    char16_t probe[kProbeNameRoom + 1];
    ztxt_Text_strcpy(probe, args[0]);
    ztxt_Text_strcat_unchecked(probe, kProbeSuffix);
    zfio_File* file = zfio_Open(probe, u"w", call.slot());
    // The failed open is the answer, not a failure of this call: its report is not delivered.
    if (call.failed() || file == nullptr) return not_writable(call);
    // A clean-up failure still means the directory could be written.
    zfio_Close(file, call.slot());
    if (call.failed()) call.report(u"Error closing temp file");
    zfio_FileUnlink(probe, call.slot());
    if (call.failed()) call.report(u"Error deleting temp file");
    return nullptr;
}
