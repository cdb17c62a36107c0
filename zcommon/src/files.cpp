// Open files: opening, closing, positions and writing of formatted text. Reading lines is the
// line reader's (line_reader.cpp).
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>

#include "file_handle.h"
#include "format.h"

namespace {

using zc::read_position;
using zc::usable;

// Implements the life of an open file: zfio_Open checks its arguments and builds a zfio_File, the
// caller owns it, and zfio_Close destroys it whatever the outcome. Read handles keep a buffer, so
// their position is computed from start and begin, while the position of a written file is asked
// of the system. Seeking moves inside the buffer where it can and otherwise drops it. In strict
// builds zfio_Tell remembers the values it gives out, and zfio_CompatibleFseek takes back only
// those. Failures go to the caller's report slot where the function has one.
struct Mode {
    const char16_t* name;
    zc::os::Access access;
    bool reading;
    bool text;
};
// The mode text must equal one of these names, so "wb" or "r+" is reported as unknown. A mode that
// is not for reading gets no read buffer, and zfio_FileWriteFormatted turns down the reading ones.
constexpr Mode kModes[] = {
    {u"r", zc::os::Access::read, true, true},
    {u"rb", zc::os::Access::read, true, false},
    {u"w", zc::os::Access::write_truncate, false, true},
    {u"a", zc::os::Access::append, false, true},
    {u"ab", zc::os::Access::append, false, false},
};

constexpr const char16_t* kTellFailure = u"Cannot tell the position in file";

// Makes the handle agree with a system position that has just changed. With begin and end both 0,
// read_position gives exactly position, and no stale bytes or decoded text can be served. Clearing
// at_end_of_file lets reading go on after a seek back from the end.
void forget_buffer(zfio_File& file, int64_t position) {
    file.start = position;
    file.begin = file.end = 0;
    file.at_end_of_file = false;
    file.decoded.forget();
    file.decoded.fresh_bytes = false;
}

// Moves the read or write position; a report only where a slot is given.
int seek(zfio_File& file, int64_t offset, int origin, zerr_ErrorReport** slot) {
    constexpr zc::Op kOperation = zc::Op::zfio_Seek;
    const char16_t* what = u"Cannot seek in file";
    // Origins are 0 for the start, 1 for the current position and 2 for the end.
    if (origin < 0 || origin > 2) {
        ZC_FAIL_REASON(slot, kOperation, what, &file.path, zc::kInvalidArgument);
        return -1;
    }
    // Strict builds may turn down a distance from the end; going to the end itself, with offset 0,
    // stays allowed.
    if (origin == 2 && offset != 0 && zc::strict::refuses_end_offsets()) {
        ZC_FAIL_REASON(slot, kOperation, what, &file.path, zc::kEndOffset);
        return -1;
    }
    // A target counted from the end needs the file's size, which only the system knows, so origin
    // 2 skips the buffer.
    if (file.reading && origin != 2) {
        const int64_t target = origin == 0 ? offset : read_position(file) + offset;
        // A position inside the buffer needs no system call.
        if (target >= file.start && target <= file.start + static_cast<int64_t>(file.end)) {
            // Example: with start 65536, begin 100 and end 65536, an offset of 50 from the current
            // position gives target 65686, and begin becomes 150. A target just past the last
            // buffered byte also counts as inside and leaves no unread bytes.
            file.begin = static_cast<size_t>(target - file.start);
            zc::follow_seek_in_buffer(file);
            return 0;
        }
        // The system's own position lies beyond the bytes already buffered, so a move relative to
        // it would land in the wrong place. The target worked out from read_position is therefore
        // passed on as a distance from the start.
        offset = target;
        origin = 0;
    }
    int64_t position = 0;
    if (zc::os::ErrorCode error = zc::os::seek(file.handle.get(), offset, origin, position)) {
        ZC_FAIL_REASON(slot, kOperation, what, &file.path, error);
        return -1;
    }
    // Only after the system seek has succeeded: a failed one leaves the buffer and the read
    // position as they were.
    forget_buffer(file, position);
    return 0;
}

// The position of a file being written, which only the system knows.
[[gnu::noinline]] int64_t tell_written(zfio_File& file, zerr_ErrorReport** slot) {
    int64_t position = 0;
    // Moving by 0 from the current position changes nothing and yields the position.
    if (zc::os::ErrorCode error = zc::os::seek(file.handle.get(), 0, 1, position)) {
        ZC_FAIL_REASON(slot, zc::Op::zfio_Tell, kTellFailure, &file.path, error);
        return -1;
    }
    return position;
}

// Strict: the value told for offset, remembered as one this handle takes back; -1 where there is
// none (a failure of tell_written is reported already).
[[maybe_unused, gnu::noinline]] zfio_Position told(zfio_File& file, int64_t offset,
                                                   zerr_ErrorReport** slot) {
    if (offset < 0) return -1;
    const zfio_Position value = zc::strict::told_value(offset);
    // A negative value means that the offset has no told form, which is reported as not fitting in
    // 32 bits.
    if (value < 0) {
        ZC_FAIL_REASON(slot, zc::Op::zfio_Tell, kTellFailure, &file.path, zc::kPositionOutOfRange);
        return -1;
    }
    try {
        file.told.values.insert(value);
    } catch (...) {
        // A value that could not be remembered would be refused when it comes back to
        // zfio_CompatibleFseek, so the tell fails now instead.
        ZC_FAIL_REASON(slot, zc::Op::zfio_Tell, kTellFailure, &file.path, zc::kOutOfMemory);
        return -1;
    }
    return value;
}

// A failed tell's value; strict: a failure the caller was given no slot to see is remembered, so
// that its value is taken back (without effect) rather than refused.
[[gnu::cold]] zfio_Position failed_tell(zfio_File& file, zerr_ErrorReport** slot) {
    if (zc::strict::kStrict && slot == nullptr) file.told.unseen_failure = true;
    return zc::strict::kFailedTell;
}

// zfio_FileWriteFormatted: the characters written, or -1.
int write_formatted(zfio_File* file, const char16_t* format, zerr_ErrorReport** slot,
                    va_list arguments) {
    constexpr zc::Op kOperation = zc::Op::zfio_FileWriteFormatted;
    const zc::CountedCall call(kOperation, slot);
    zc::strict::check_format(format, "zfio_FileWriteFormatted");
    if (!usable(file, kOperation, slot)) return -1;
    const char16_t* what = u"Cannot write to file";
    if (ZC_INJECTED(slot, call, what, &file->path)) return -1;
    if (file->reading || format == nullptr) {
        ZC_FAIL_REASON(slot, kOperation, what, &file->path, zc::kInvalidArgument);
        return -1;
    }
    // Without this check each further write would wait for the stuck reader all over again.
    if (file->reader_gave_up) {
        ZC_FAIL_REASON(slot, kOperation, what, &file->path, zc::kReaderTakesNothing);
        return -1;
    }
    // Formatting and encoding allocate; shielded turns an exception into a report and -1, so that
    // none crosses the C interface.
    return zc::shielded<int>(slot, kOperation, -1, [&]() -> int {
        const std::u16string text = zc::vformat(format, arguments);
        std::string bytes;
        bytes.reserve(text.size() + 8);
        if (file->text && zc::os::text_mode_writes_crlf()) {
            size_t from = 0;
            // Each step copies the text before a line feed and writes CR LF in its place. For
            // "a\nb\n", from goes 0, 2, 4 and the bytes are "a\r\nb\r\n"; the append after the
            // loop adds whatever follows the last line feed, here nothing.
            for (size_t lf = text.find(u'\n'); lf != text.npos; lf = text.find(u'\n', from)) {
                zc::append_utf8(bytes, std::u16string_view(text).substr(from, lf - from));
                bytes += "\r\n";
                from = lf + 1;
            }
            zc::append_utf8(bytes, std::u16string_view(text).substr(from));
        } else {
            zc::append_utf8(bytes, text);
        }
        if (zc::os::ErrorCode error =
                zc::os::write(file->handle.get(), bytes.data(), bytes.size())) {
            // Only a reader that took nothing blocks later writes; after other errors the next
            // call tries the system again.
            file->reader_gave_up = error == zc::kReaderTakesNothing;
            ZC_FAIL_REASON(slot, kOperation, what, &file->path, error);
            return -1;
        }
        // Counts UTF-16 units of the formatted text, not bytes written: "é\n" gives 2, though it
        // takes 3 bytes in UTF-8, or 4 with CR LF.
        return static_cast<int>(text.size());
    });
}

}  // namespace

void zc::report_no_handle(Op operation, zerr_ErrorReport** slot) {
    ZC_FAIL_REASON(slot, operation, u"No file handle", nullptr, kInvalidArgument);
}

extern "C" {

ZCOMMON_API zfio_File* zfio_Open(const char16_t* path, const char16_t* mode,
                                 zerr_ErrorReport** slot) {
    constexpr zc::Op kOperation = zc::Op::zfio_Open;
    const zc::CountedCall call(kOperation, slot);
    return zc::shielded<zfio_File*>(slot, kOperation, nullptr, [&]() -> zfio_File* {
        // A null path becomes an empty name here so that the reports below have something to
        // print; it is still turned down further on.
        const std::u16string name = path == nullptr ? u"" : path;
        const char16_t* what = u"Cannot open file";
        if (ZC_INJECTED(slot, call, what, &name)) return nullptr;
        const Mode* chosen = nullptr;
        for (const Mode& m : kModes) {
            if (mode != nullptr && ztxt_Text_strcmp(m.name, mode) == 0) chosen = &m;
        }
        if (path == nullptr) {
            ZC_FAIL_REASON(slot, kOperation, what, &name, zc::kInvalidArgument);
            return nullptr;
        }
        if (chosen == nullptr) {
            ZC_FAIL(slot, kOperation, u"Cannot open file %s: unknown mode \"%s\"", name.c_str(),
                    mode == nullptr ? u"" : mode);
            return nullptr;
        }
        // An unpaired surrogate has no valid UTF-8 form, so such a name is turned down before the
        // system sees it.
        if (zc::has_lone_surrogate(name)) {
            ZC_FAIL_REASON(slot, kOperation, what, &name, zc::kInvalidPath);
            return nullptr;
        }
        // Held by a unique_ptr until the end, so the early returns below free the half-built file
        // and close its handle if it was opened.
        auto file = std::make_unique<zfio_File>();
        file->path = name;
        file->reading = chosen->reading;
        // A write mode keeps its text flag as listed; for reading, the flag counts only in builds
        // where reading drops carriage returns.
        file->text = chosen->text && (!file->reading || zc::strict::kReadingDropsCarriageReturn);
        if (file->reading) file->buffer = std::make_unique<unsigned char[]>(zc::kReadBufferSize);
        std::filesystem::path identity;
        // The identity stays empty where this rule is off, and that also keeps the handle from
        // being registered as a writer below. Where it is on, opening for reading and for writing
        // are both refused while a registered writer has the file.
        if (zc::strict::refuses_open_beside_writer()) {
            identity = zc::strict::OpenWriters::identity(name);
            if (zc::strict::OpenWriters::holds(identity)) {
                ZC_FAIL_REASON(slot, kOperation, what, &name, zc::kOpenForWriting);
                return nullptr;
            }
        }
        if (zc::os::ErrorCode error = file->handle.open(zc::os::open, name, chosen->access)) {
            ZC_FAIL_REASON(slot, kOperation, what, &name, error);
            return nullptr;
        }
        // The lock is taken on the open handle, so it has to follow the open. This may wait for
        // another appender, but it does not make the open fail.
        if (chosen->access == zc::os::Access::append) file->lock.take(file->handle.get());
        // Registered only after the open has succeeded, so a failed open does not leave the file
        // marked as being written.
        if (!file->reading && !identity.empty()) file->writer.hold(std::move(identity));
        // From here the caller owns the file, until zfio_Close takes it back.
        return file.release();
    });
}

ZCOMMON_API int zfio_Close(zfio_File* file, zerr_ErrorReport** slot) {
    constexpr zc::Op kOperation = zc::Op::zfio_Close;
    const zc::CountedCall call(kOperation, slot);
    if (!usable(file, kOperation, slot)) return zc::strict::unpromised(-1);
    // Takes ownership before anything can fail, so the file is gone even when -1 is returned and
    // must not be used or closed again. On an injected failure the destructor unlocks and closes
    // it.
    const std::unique_ptr<zfio_File> owned(file);
    if (ZC_INJECTED(slot, call, u"Cannot close file", &file->path)) {
        return zc::strict::unpromised(-1);
    }
    // Unlocking goes through the handle, so it must come before the close.
    file->lock.release();
    if (zc::os::ErrorCode error = file->handle.close()) {
        ZC_FAIL_REASON(slot, kOperation, u"Cannot close file", &file->path, error);
        return zc::strict::unpromised(-1);
    }
    return zc::strict::unpromised(0);
}

ZCOMMON_API int zfio_FileWriteFormatted(zfio_File* file, const char16_t* format,
                                        zerr_ErrorReport** slot, ...) {
    va_list arguments;
    va_start(arguments, slot);
    const int written = write_formatted(file, format, slot, arguments);
    va_end(arguments);
    return zc::strict::unpromised(written);
}

ZCOMMON_API int zfio_Seek(zfio_File* file, int64_t offset, int origin, zerr_ErrorReport** slot) {
    constexpr zc::Op kOperation = zc::Op::zfio_Seek;
    const zc::CountedCall call(kOperation);
    // The order matters: the later steps use file and run only once usable has found it non-null.
    // Whichever step fails has already made its report, so one status is enough here.
    const bool failed = !usable(file, kOperation, slot) ||
                        ZC_INJECTED(slot, call, u"Cannot seek in file", &file->path) ||
                        seek(*file, offset, origin, slot) != 0;
    return zc::strict::status(failed ? -1 : 0);
}

ZCOMMON_API zfio_Position zfio_Tell(zfio_File* file, zerr_ErrorReport** slot) {
    constexpr zc::Op kOperation = zc::Op::zfio_Tell;
    const zc::CountedCall call(kOperation);
    // Returns directly, since failed_tell would write to the missing file.
    if (!usable(file, kOperation, slot)) return -1;
    if (ZC_INJECTED(slot, call, kTellFailure, &file->path)) return failed_tell(*file, slot);
    // For reading, the system's position would include buffered bytes the caller has not seen yet,
    // so the handle's own position is used.
    const int64_t offset = file->reading ? read_position(*file) : tell_written(*file, slot);
    if constexpr (zc::strict::kStrict) {
        const zfio_Position value = told(*file, offset, slot);
        return value == zc::strict::kFailedTell ? failed_tell(*file, slot) : value;
    } else {
        return static_cast<zfio_Position>(offset);  // the same type here
    }
}

// Has no slot, so a failure shows only as -1, without a report.
ZCOMMON_API int zfio_CompatibleFseek(zfio_File* file, zfio_Position position, int origin) {
    const zc::CountedCall call(zc::Op::zfio_CompatibleFseek);
    if constexpr (zc::strict::kStrict) {
        if (file == nullptr) return zc::strict::unpromised(-1);
        if (!file->told.values.contains(position)) {
            // The caller may be passing back the result of a tell whose failure it had no way to
            // see; that gives -1 and moves nothing.
            if (position == zc::strict::kFailedTell && file->told.unseen_failure) {
                return zc::strict::unpromised(-1);
            }
            zc::strict::refuse("zfio_CompatibleFseek",
                               "position " + std::to_string(position) +
                                   " was never told by a successful zfio_Tell of this handle");
        }
        // From the start only; from elsewhere it fails without effect.
        if (call.injected() || origin != 0) return zc::strict::unpromised(-1);
        // A told value need not be the offset itself, so it is turned back into one before seeking
        // from the start.
        return zc::strict::unpromised(
            seek(*file, zc::strict::offset_of_told(position), 0, nullptr));
    } else {
        if (call.injected() || file == nullptr) return -1;
        // Outside strict builds the position is a plain offset, and seek itself checks the origin.
        return seek(*file, position, origin, nullptr);
    }
}

}  // extern "C"
