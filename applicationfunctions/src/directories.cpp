// Preparing output locations:
//   veqdcreate(directory)    makes sure a directory of that name exists; returns null
//   veqdreadonly(directory)  null when a file can be created in the directory, else the list
//                            holding "1"
// veqdreadonly creates its probe file as <argument>VEQTempFile_<8 random base-32 characters>, 40
// random bits drawn for the call: nobody can have planted a link, a FIFO or a directory at that
// name beforehand, and calls probing one directory at once never meet, so the open ("w", which
// empties an existing file and follows links) only ever meets a file of its own. The closed probe
// is then renamed to <argument>VEQTempFile_DeleteMe, a rename that on the stand-in zCommon and on
// Windows never replaces an existing name, and deleted under whichever of the two names it then
// has. Both names are 20 characters after the argument, so a path fits wherever the fixed name
// does. Whatever lies at the fixed name (a leftover file, a link, a FIFO, a directory) makes the
// rename fail and is left as it was. A host whose rename replaces (POSIX rename does) replaces
// it by the probe, which is then deleted: the entry at the name, a link itself, never what a link
// points to. The argument is expected to end with a path separator (none is inserted; without
// one the probe lands in the parent directory).
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <string>

#include "owned_file.h"

namespace {

constexpr char16_t kProbeStem[] = u"VEQTempFile_";
constexpr char16_t kProbeName[] = u"VEQTempFile_DeleteMe";
constexpr char16_t kBase32[] = u"abcdefghijklmnopqrstuvwxyz234567";
constexpr size_t kRandomCharacters = 8;  // 5 bits each
constexpr size_t kProbeSuffixLength = std::size(kProbeName) - 1;
static_assert(std::size(kProbeStem) - 1 + kRandomCharacters == kProbeSuffixLength);
// The longest argument probed, in characters; a longer one answers "not writable".
constexpr size_t kDirectoryRoom = 1004;
using ProbePath = char16_t[kDirectoryRoom + kProbeSuffixLength + 1];

// 40 bits from the system's random source, or nullopt when that source fails.
std::optional<uint64_t> random_bits() noexcept {
    try {
        std::random_device source;
        const uint64_t high = source() & 0xFFu;
        return high << 32 | (source() & 0xFFFFFFFFu);
    } catch (...) {
        return std::nullopt;
    }
}

// The answer "not writable": a new list holding "1". When that list cannot be made, a null
// result would read as "writable", so the failure is reported instead. The local slot may hold
// the failed probe's report already, so the append is judged by the list's count; a count that
// fails tells nothing, and the list is returned.
zstr_StringList* not_writable(veq::Call& call) {
    zstr_StringList* list = call.start_list();
    call.append(u"1");
    if (list == nullptr) return call.report(u"Out of memory");
    veq::ScratchSlot count_slot;
    const int count = zstr_StringListCount(list, count_slot.get());
    if (!count_slot.failed() && count != 1) return call.report(u"Out of memory");
    return list;
}

// The name the probe is made under: the directory, the stem and bits as 8 base-32 characters.
void compose_random_name(const char16_t* directory, uint64_t bits, ProbePath& probe) {
    char16_t characters[kRandomCharacters + 1];
    for (size_t i = 0; i < kRandomCharacters; ++i) {
        characters[i] = kBase32[(bits >> (5 * (kRandomCharacters - 1 - i))) & 0x1F];
    }
    characters[kRandomCharacters] = u'\0';
    ztxt_Text_strcpy(probe, directory);
    ztxt_Text_strcat_unchecked(probe, kProbeStem);
    ztxt_Text_strcat_unchecked(probe, characters);
}

// Whether path (length characters, at least one) names a directory. The existence test answers
// for files and directories alike; only a directory still exists with a separator after its
// name. A name that ends in one ("\" counts: the library cannot tell whether the platform takes
// it as a separator) is judged by the first test alone.
bool names_a_directory(veq::Call& call, const char16_t* path, size_t length) {
    if (zfio_FileNameExistAsFileOrDir(path, call.slot()) == 0) return false;
    const char16_t last = path[length - 1];
    if (last == u'/' || last == u'\\') return true;
    const std::u16string below = std::u16string(path, length) + u'/';
    return zfio_FileNameExistAsFileOrDir(below.c_str(), call.slot()) != 0;
}

}  // namespace

VEQ_FUNCTION(veqdcreate) {
    const char16_t* path = args[0];
    const size_t length = ztxt_Text_strlen(path);
    if (length == 0) return call.report(u"Invalid directory name");
    // Not judged: a directory that exists already fails here and is yet what the caller wants.
    zfio_MakeDir(path, 0777, call.slot());
    // Success is a directory of that name afterwards; an ordinary file of the name is a failure.
    // What the tests left in the slot travels with the report, or is dropped.
    if (!names_a_directory(call, path, length)) {
        return call.report(u"veqdcreate could not create directory");
    }
    return nullptr;
}

VEQ_FUNCTION(veqdreadonly) {
    if (ztxt_Text_strlen(args[0]) > kDirectoryRoom) return not_writable(call);
    // Without a name of its own the probe could meet another's file: answered as a failed open.
    const std::optional<uint64_t> bits = random_bits();
    if (!bits) return not_writable(call);
    ProbePath made;  // the length was checked above
    compose_random_name(args[0], *bits, made);
    veq::OwnedFile file(zfio_Open(made, u"w", call.slot()));
    // The failed open is the answer, not a failure of this call: its report is not delivered.
    if (call.local_slot_holds_report() || !file) return not_writable(call);
    // A clean-up failure still means the directory could be written.
    file.close(call);
    if (call.local_slot_holds_report()) call.report(u"Error closing temp file");
    // Judged by its result alone, the only thing a rename promises: moved, the probe is deleted
    // under the fixed name, else under its own.
    ProbePath fixed;
    ztxt_Text_strcpy(fixed, args[0]);
    ztxt_Text_strcat_unchecked(fixed, kProbeName);
    const char16_t* probe = zfio_Frename(made, fixed) == 0 ? fixed : made;
    zfio_FileUnlink(probe, call.slot());
    if (call.local_slot_holds_report()) call.report(u"Error deleting temp file");
    return nullptr;
}
