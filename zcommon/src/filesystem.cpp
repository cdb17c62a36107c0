// Names in the file system: existence tests, deleting, copying, renaming and making directories.
// Rename and copy never replace a file that exists, also when it appears at the last moment, and
// a copy appears whole or not at all.
#include <cstdint>
#include <exception>
#include <memory>
#include <random>
#include <utility>

#include "errors.h"
#include "filesystem.h"
#include "os/error_codes.h"
#include "os/owned_handle.h"
#include "testing/faults.h"
#include "testing/strict.h"
#include "utf.h"

namespace zc {
namespace {

// The path, or null with a report when it cannot name a file.
const std::u16string* checked(const std::u16string& name, const char16_t* path, Op operation,
                              const char16_t* what, zerr_ErrorReport** slot) {
    if (path == nullptr) {
        ZC_FAIL_REASON(slot, operation, what, &name, kInvalidArgument);
        return nullptr;
    }
    if (has_lone_surrogate(name)) {
        ZC_FAIL_REASON(slot, operation, what, &name, kInvalidPath);
        return nullptr;
    }
    return &name;
}

std::u16string parent_of(const std::u16string& path) {
    size_t end = path.size();
    while (end > 0 && os::is_path_separator(path[end - 1])) --end;
    while (end > 0 && !os::is_path_separator(path[end - 1])) --end;
    while (end > 1 && os::is_path_separator(path[end - 1])) --end;
    return path.substr(0, end);
}

// Copies the bytes of in from its position to its end into out, gives out the permission bits of
// in and makes it durable; out is closed whatever happens, and a failed close fails the copy.
os::ErrorCode copy_into(os::Handle in, OwnedHandle out, unsigned char* buffer, size_t size) {
    os::ErrorCode error = 0;
    for (;;) {
        size_t got = 0;
        error = os::read(in, buffer, size, got);
        if (error != 0 || got == 0) break;
        error = os::write(out.get(), buffer, got);
        if (error != 0) break;
    }
    if (error == 0) error = os::copy_permissions(in, out.get());
    if (error == 0) error = os::sync(out.get());
    const os::ErrorCode closed = out.close();
    return error != 0 ? error : closed;
}

// The length of the character that ends text: two units for a surrogate pair, else one.
size_t last_character_length(std::u16string_view text) {
    const size_t n = text.size();
    const bool pair = n >= 2 && text[n - 1] >= 0xDC00 && text[n - 1] <= 0xDFFF &&
                      text[n - 2] >= 0xD800 && text[n - 2] <= 0xDBFF;
    return pair ? 2 : 1;
}

// A name part short enough, with ".veqcopy-" and the digits, for any file system's 255 bytes,
// whatever its characters (UTF-8 takes at most three bytes a UTF-16 unit).
constexpr size_t kShortNameRoom = 76;

// The name, in target's folder, a copy to target is written under before it takes target's name:
// "<name>.veqcopy-" and 64 random bits in hex, the name shortened by whole characters where the
// whole would pass the folder's limit (short: to kShortNameRoom units); empty where no source of
// random bits answers.
std::u16string temporary_name(const os::Folder& folder, std::u16string_view name, bool short_name) {
    uint64_t bits = 0;
    try {
        std::random_device random;
        bits = uint64_t{random()} << 32 | uint64_t{random()};
    } catch (const std::exception&) {
        return {};
    }
    std::u16string suffix = u".veqcopy-";
    for (int shift = 60; shift >= 0; shift -= 4) {
        suffix.push_back(u"0123456789abcdef"[bits >> shift & 0xF]);
    }
    const size_t longest = os::longest_name_in(folder);
    const size_t room = longest > suffix.size() ? longest - suffix.size() : 0;
    while (!name.empty() &&
           (short_name ? name.size() > kShortNameRoom : os::name_length(name) > room)) {
        name.remove_suffix(last_character_length(name));
    }
    return std::u16string(name) + suffix;
}

// The folder a copy works in, held while the copy runs.
class HeldFolder {
  public:
    HeldFolder() = default;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder() { os::close_folder(folder_); }
    os::ErrorCode open(const std::u16string& path) { return os::open_folder(path, folder_); }
    const os::Folder& get() const { return folder_; }

  private:
    os::Folder folder_;
};

// Copies every byte of source to the new file target, which appears whole or not at all: the
// copy is written to a temporary file beside target, made durable and then given target's name
// without replacing anything there, and the folder synced so that the new name is durable as
// well. Both names are reached through the held folder, so that no length of target's path keeps
// the temporary file from being made. A killed copy may leave its temporary file, never a
// partial target.
os::ErrorCode copy_file(const std::u16string& source, const std::u16string& target) {
    constexpr size_t kBlockSize = size_t{64} * 1024;
    constexpr int kTemporaryNames = 3;  // another try only when a name is taken or too long
    size_t start = target.size();
    while (start > 0 && !os::is_path_separator(target[start - 1])) --start;
    const std::u16string name = target.substr(start);
    // A target that names no file of its own (empty, or ending in a separator) is no file's name.
    if (name.empty() || name == u"." || name == u"..") return kInvalidPath;
    OwnedHandle in;
    if (os::ErrorCode error = in.open(os::open, source, os::Access::read)) return error;
    HeldFolder folder;
    if (os::ErrorCode error = folder.open(target.substr(0, start))) return error;
    const auto buffer = std::make_unique<unsigned char[]>(kBlockSize);
    bool short_name = false;
    os::ErrorCode error = kInvalidPath;
    for (int tries = 0; tries < kTemporaryNames; ++tries) {
        const std::u16string temporary = temporary_name(folder.get(), name, short_name);
        if (temporary.empty()) return kNoRandomBits;
        OwnedHandle out;
        error = out.open(os::create_new_in, folder.get(), temporary);
        if (error != 0) {
            if (os::is_already_exists(error)) continue;
            // A system may count a name otherwise than it says (Wine: in bytes of UTF-8 beneath
            // its UTF-16 units, without saying why the name fails): once more, short for any.
            if (!short_name) {
                short_name = true;
                continue;
            }
            return error;
        }
        error = copy_into(in.get(), std::move(out), buffer.get(), kBlockSize);
        if (error == 0) error = os::move_to_new_name_in(folder.get(), temporary, name);
        if (error != 0) {
            os::unlink_in(folder.get(), temporary);
            return error;
        }
        // The new name made durable too; a failed sync is reported, the copy stays in place.
        return os::sync_folder(folder.get());
    }
    return error;
}

// Answers an existence test: the true answer, and a report when the test could not be made or
// is failed on purpose.
int exists(const char16_t* path, zerr_ErrorReport** slot, Op operation, bool directories_count) {
    const CountedCall call(operation, slot);
    return shielded<int>(slot, operation, 0, [&]() -> int {
        const std::u16string name = path == nullptr ? u"" : path;
        const char16_t* what = u"Cannot test the existence of";
        if (checked(name, path, operation, what, slot) == nullptr) return 0;
        os::Kind kind = os::Kind::missing;
        if (os::ErrorCode error = os::kind_of(name, kind)) {
            ZC_FAIL_REASON(slot, operation, what, &name, error);
            return 0;
        }
        if (call.injected()) report_injected(slot, operation, __LINE__, what, &name);
        return kind == os::Kind::file || (directories_count && kind == os::Kind::directory);
    });
}

// An operation on one path that fails only as the operating system does: counted and failed on
// purpose like every operation, the path checked, then change(name) made; its error is reported
// as "<what> <path>: <reason>". 0 on success, -1 on failure.
template <class Change>
int change_path(const char16_t* path, zerr_ErrorReport** slot, Op operation, const char16_t* what,
                Change change) {
    const CountedCall call(operation, slot);
    return shielded<int>(slot, operation, -1, [&]() -> int {
        const std::u16string name = path == nullptr ? u"" : path;
        if (ZC_INJECTED(slot, call, what, &name)) return -1;
        if (checked(name, path, operation, what, slot) == nullptr) return -1;
        if (os::ErrorCode error = change(name)) {
            ZC_FAIL_REASON(slot, operation, what, &name, error);
            return -1;
        }
        return 0;
    });
}

}  // namespace

os::ErrorCode make_directories(const std::u16string& path, int mode) {
    os::ErrorCode error = os::make_directory(path, mode);
    if (error == 0 || !os::is_missing_parent(error)) return error;
    // parent_of gives a shorter name than any it is given, so the recursion ends.
    const std::u16string parent = parent_of(path);
    if (parent.empty()) return error;
    const os::ErrorCode parent_error = make_directories(parent, mode);
    if (parent_error != 0 && !os::is_already_exists(parent_error)) return parent_error;
    return os::make_directory(path, mode);
}

}  // namespace zc

extern "C" {

ZCOMMON_API int zfio_FileExists(const char16_t* path, zerr_ErrorReport** slot) {
    return zc::strict::truth(
        zc::exists(path, slot, zc::Op::zfio_FileExists, zc::strict::kFileTestCountsDirectories));
}

ZCOMMON_API int zfio_FileNameExistAsFileOrDir(const char16_t* path, zerr_ErrorReport** slot) {
    return zc::strict::truth(zc::exists(path, slot, zc::Op::zfio_FileNameExistAsFileOrDir, true));
}

ZCOMMON_API int zfio_FileUnlink(const char16_t* path, zerr_ErrorReport** slot) {
    return zc::strict::unpromised(
        zc::change_path(path, slot, zc::Op::zfio_FileUnlink, u"Cannot delete file",
                        [](const std::u16string& name) { return zc::os::unlink(name); }));
}

ZCOMMON_API int zfio_FileCopy(const char16_t* source, const char16_t* target, void* reserved1,
                              void* reserved2, zerr_ErrorReport** slot) {
    constexpr zc::Op kOperation = zc::Op::zfio_FileCopy;
    const zc::CountedCall call(kOperation, slot);
    return zc::strict::unpromised(zc::shielded<int>(slot, kOperation, -1, [&]() -> int {
        const std::u16string from = source == nullptr ? u"" : source;
        const std::u16string to = target == nullptr ? u"" : target;
        const std::u16string both = from + u" to " + to;
        const char16_t* what = u"Cannot copy";
        if (ZC_INJECTED(slot, call, what, &both)) return -1;
        if (reserved1 != nullptr || reserved2 != nullptr) {
            ZC_FAIL_REASON(slot, kOperation, what, &both, zc::kInvalidArgument);
            return -1;
        }
        if (zc::checked(from, source, kOperation, what, slot) == nullptr ||
            zc::checked(to, target, kOperation, what, slot) == nullptr) {
            return -1;
        }
        if (zc::os::ErrorCode error = zc::copy_file(from, to)) {
            ZC_FAIL_REASON(slot, kOperation, what, &both, error);
            return -1;
        }
        return 0;
    }));
}

ZCOMMON_API int zfio_MakeDir(const char16_t* path, int mode, zerr_ErrorReport** slot) {
    return zc::strict::unpromised(zc::change_path(
        path, slot, zc::Op::zfio_MakeDir, u"Cannot make directory",
        [mode](const std::u16string& name) { return zc::make_directories(name, mode); }));
}

ZCOMMON_API int zfio_Frename(const char16_t* old_path, const char16_t* new_path) {
    try {
        const zc::CountedCall call(zc::Op::zfio_Frename);
        if (call.injected()) return -1;
        if (old_path == nullptr || new_path == nullptr) return -1;
        const std::u16string from = old_path;
        const std::u16string to = new_path;
        if (zc::has_lone_surrogate(from) || zc::has_lone_surrogate(to)) return -1;
        return zc::os::rename_no_replace(from, to) == 0 ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

}  // extern "C"
