// Open files: buffered reading that decodes UTF-8 line by line with exact byte positions, and
// writing of formatted text.
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal.h"

struct zfio_File {
    zc::os::Handle handle = 0;
    std::u16string path;  // for reports
    bool reading = false;
    bool text = false;  // text mode: CR LF read as LF, LF written as the platform writes it
    // Read handles: unread bytes are buffer[begin, end); buffer[0] lies at file offset start.
    std::unique_ptr<unsigned char[]> buffer;
    size_t begin = 0;
    size_t end = 0;
    int64_t start = 0;
    bool at_end_of_file = false;
};

namespace {

constexpr size_t kBufferSize = size_t{64} * 1024;
// The longest UTF-8 sequence; a character is decoded only with this much in the buffer, or at
// the end of the file.
constexpr size_t kLookahead = 4;

struct Mode {
    const char16_t* name;
    zc::os::Access access;
    bool reading;
    bool text;
};
constexpr Mode kModes[] = {
    {u"r", zc::os::Access::read, true, true},
    {u"rb", zc::os::Access::read, true, false},
    {u"w", zc::os::Access::write_truncate, false, true},
    {u"a", zc::os::Access::append, false, true},
    {u"ab", zc::os::Access::append, false, false},
};

int64_t read_position(const zfio_File& file) {
    return file.start + static_cast<int64_t>(file.begin);
}

// Makes at least `wanted` unread bytes available, fewer only at the end of the file.
zc::os::ErrorCode fill(zfio_File& file, size_t wanted) {
    if (file.end - file.begin >= wanted || file.at_end_of_file) return 0;
    if (file.begin > 0) {
        std::memmove(file.buffer.get(), file.buffer.get() + file.begin, file.end - file.begin);
        file.start += static_cast<int64_t>(file.begin);
        file.end -= file.begin;
        file.begin = 0;
    }
    while (file.end < wanted) {
        size_t got = 0;
        const zc::os::ErrorCode error =
            zc::os::read(file.handle, file.buffer.get() + file.end, kBufferSize - file.end, got);
        if (error != 0) return error;
        if (got == 0) {
            file.at_end_of_file = true;
            break;
        }
        file.end += got;
    }
    return 0;
}

void forget_buffer(zfio_File& file, int64_t position) {
    file.start = position;
    file.begin = file.end = 0;
    file.at_end_of_file = false;
}

bool usable(zfio_File* file, zc::Op operation, zerr_ErrorReport** slot) {
    if (file != nullptr) return true;
    ZC_FAIL_REASON(slot, operation, u"No file handle", nullptr, zc::kInvalidArgument);
    return false;
}

// Copies the leading run of plain ASCII bytes (below 0x80, neither LF nor CR), at most limit of
// them, to out, one unit each; returns the run's length. Units of out past the run, within
// limit, may be written too.
size_t copy_ascii_run(const unsigned char* bytes, char16_t* out, size_t limit) {
    size_t run = 0;
#if defined(__SSE2__)
    // Sixteen bytes a chunk: a byte with its high bit set, LF or CR ends the run.
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    // Bits set for the bytes of the chunk at bytes + at that end the run; the chunk's sixteen
    // units are stored whatever it holds (units past the run are rewritten by what follows it).
    auto widen = [&](size_t at) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 8), _mm_unpackhi_epi8(chunk, zero));
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(chunk, _mm_or_si128(_mm_cmpeq_epi8(chunk, line_feed),
                                             _mm_cmpeq_epi8(chunk, carriage_return)))));
    };
    // Most lines end within the first 64 bytes: one step, a branch easy to predict.
    for (; run + 64 <= limit; run += 64) {
        const uint64_t stops = uint64_t{widen(run)} | uint64_t{widen(run + 16)} << 16 |
                               uint64_t{widen(run + 32)} << 32 | uint64_t{widen(run + 48)} << 48;
        if (stops != 0) return run + static_cast<size_t>(std::countr_zero(stops));
    }
    for (; run + 16 <= limit; run += 16) {
        const unsigned stops = widen(run);
        if (stops != 0) return run + static_cast<size_t>(std::countr_zero(stops));
    }
#endif
    while (run < limit && bytes[run] < 0x80 && bytes[run] != '\n' && bytes[run] != '\r') {
        out[run] = bytes[run];
        ++run;
    }
    return run;
}

// Reads one line piece into out; returns the number of units stored (0 at the end of the file).
// The loop stays in bytes that are already buffered, so a line costs no system call of its own.
zc::os::ErrorCode read_line(zfio_File& file, char16_t* out, size_t room, size_t& stored) {
    stored = 0;
    if (read_position(file) == 0) {
        if (zc::os::ErrorCode error = fill(file, 3)) return error;
        const unsigned char* b = file.buffer.get() + file.begin;
        if (file.end - file.begin >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
            file.begin += 3;
        }
    }
    while (stored < room) {
        if (file.end - file.begin < kLookahead) {
            if (zc::os::ErrorCode error = fill(file, kLookahead)) return error;
            if (file.begin == file.end) break;
        }
        const unsigned char* bytes = file.buffer.get() + file.begin;
        // A run of plain ASCII (no line end, no CR) needs no decoding and no lookahead.
        const size_t available = file.end - file.begin;
        const size_t limit = available < room - stored ? available : room - stored;
        const size_t run = copy_ascii_run(bytes, out + stored, limit);
        stored += run;
        file.begin += run;
        if (run < limit && bytes[run] == '\n') {  // the usual end of a line, taken at once
            out[stored++] = u'\n';
            ++file.begin;
            break;
        }
        if (run > 0) continue;
        const unsigned char lead = bytes[0];
        if (lead < 0x80) {
            if (lead == '\r' && file.text && file.end - file.begin >= 2 && bytes[1] == '\n') {
                ++file.begin;  // the line feed comes next
                continue;
            }
            out[stored++] = lead;
            ++file.begin;
            if (lead == '\n') break;
            continue;
        }
        const zc::Decoded decoded = zc::decode_utf8(bytes, file.end - file.begin);
        if (decoded.code_point >= 0x10000) {
            if (room - stored < 2) break;  // a pair is never split
            const char32_t c = decoded.code_point - 0x10000;
            out[stored++] = static_cast<char16_t>(0xD800 + (c >> 10));
            out[stored++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out[stored++] = static_cast<char16_t>(decoded.code_point);
        }
        file.begin += decoded.length;
    }
    return 0;
}

// Moves the read or write position; a report only where a slot is given.
int seek(zfio_File& file, int64_t offset, int origin, zerr_ErrorReport** slot) {
    constexpr zc::Op kOperation = zc::Op::zfio_Seek;
    const char16_t* what = u"Cannot seek in file";
    if (origin < 0 || origin > 2) {
        ZC_FAIL_REASON(slot, kOperation, what, &file.path, zc::kInvalidArgument);
        return -1;
    }
    if (file.reading && origin != 2) {
        const int64_t target = origin == 0 ? offset : read_position(file) + offset;
        // A position inside the buffer needs no system call.
        if (target >= file.start && target <= file.start + static_cast<int64_t>(file.end)) {
            file.begin = static_cast<size_t>(target - file.start);
            return 0;
        }
        offset = target;
        origin = 0;
    }
    int64_t position = 0;
    if (zc::os::ErrorCode error = zc::os::seek(file.handle, offset, origin, position)) {
        ZC_FAIL_REASON(slot, kOperation, what, &file.path, error);
        return -1;
    }
    forget_buffer(file, position);
    return 0;
}

}  // namespace

extern "C" {

ZCOMMON_API zfio_File* zfio_Open(const char16_t* path, const char16_t* mode,
                                 zerr_ErrorReport** slot) {
    constexpr zc::Op kOperation = zc::Op::zfio_Open;
    return zc::shielded<zfio_File*>(slot, kOperation, nullptr, [&]() -> zfio_File* {
        const std::u16string name = path == nullptr ? u"" : path;
        const char16_t* what = u"Cannot open file";
        if (ZC_INJECTED(slot, kOperation, what, &name)) return nullptr;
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
        if (zc::has_lone_surrogate(name)) {
            ZC_FAIL_REASON(slot, kOperation, what, &name, zc::kInvalidPath);
            return nullptr;
        }
        auto file = std::make_unique<zfio_File>();
        file->path = name;
        file->reading = chosen->reading;
        file->text = chosen->text;
        if (file->reading) file->buffer = std::make_unique<unsigned char[]>(kBufferSize);
        if (zc::os::ErrorCode error = zc::os::open(name, chosen->access, file->handle)) {
            ZC_FAIL_REASON(slot, kOperation, what, &name, error);
            return nullptr;
        }
        return file.release();
    });
}

ZCOMMON_API int zfio_Close(zfio_File* file, zerr_ErrorReport** slot) {
    constexpr zc::Op kOperation = zc::Op::zfio_Close;
    if (!usable(file, kOperation, slot)) return -1;
    const std::unique_ptr<zfio_File> owned(file);
    if (ZC_INJECTED(slot, kOperation, u"Cannot close file", &file->path)) {
        zc::os::close(file->handle);
        return -1;
    }
    if (zc::os::ErrorCode error = zc::os::close(file->handle)) {
        ZC_FAIL_REASON(slot, kOperation, u"Cannot close file", &file->path, error);
        return -1;
    }
    return 0;
}

ZCOMMON_API int zfio_FileWriteFormatted(zfio_File* file, const char16_t* format,
                                        zerr_ErrorReport** slot, ...) {
    constexpr zc::Op kOperation = zc::Op::zfio_FileWriteFormatted;
    if (!usable(file, kOperation, slot)) return -1;
    const char16_t* what = u"Cannot write to file";
    if (ZC_INJECTED(slot, kOperation, what, &file->path)) return -1;
    if (file->reading || format == nullptr) {
        ZC_FAIL_REASON(slot, kOperation, what, &file->path, zc::kInvalidArgument);
        return -1;
    }
    va_list arguments;
    va_start(arguments, slot);
    const int written = zc::shielded<int>(slot, kOperation, -1, [&]() -> int {
        const std::u16string text = zc::vformat(format, arguments);
        std::string bytes;
        bytes.reserve(text.size() + 8);
        if (file->text && zc::os::text_mode_writes_crlf()) {
            size_t from = 0;
            for (size_t lf = text.find(u'\n'); lf != text.npos; lf = text.find(u'\n', from)) {
                zc::append_utf8(bytes, std::u16string_view(text).substr(from, lf - from));
                bytes += "\r\n";
                from = lf + 1;
            }
            zc::append_utf8(bytes, std::u16string_view(text).substr(from));
        } else {
            zc::append_utf8(bytes, text);
        }
        if (zc::os::ErrorCode error = zc::os::write(file->handle, bytes.data(), bytes.size())) {
            ZC_FAIL_REASON(slot, kOperation, what, &file->path, error);
            return -1;
        }
        return static_cast<int>(text.size());
    });
    va_end(arguments);
    return written;
}

ZCOMMON_API char16_t* zfio_Fgets(char16_t* buffer, int count, zfio_File* file,
                                 zerr_ErrorReport** slot) {
    constexpr zc::Op kOperation = zc::Op::zfio_Fgets;
    if (!usable(file, kOperation, slot)) return nullptr;
    const char16_t* what = u"Cannot read file";
    if (ZC_INJECTED(slot, kOperation, what, &file->path)) return nullptr;
    if (!file->reading || buffer == nullptr || count < 2) {
        ZC_FAIL_REASON(slot, kOperation, what, &file->path, zc::kInvalidArgument);
        return nullptr;
    }
    size_t stored = 0;
    if (zc::os::ErrorCode error =
            read_line(*file, buffer, static_cast<size_t>(count) - 1, stored)) {
        ZC_FAIL_REASON(slot, kOperation, what, &file->path, error);
        return nullptr;
    }
    if (stored == 0) {
        // Nothing stored before the end of the file is the end; otherwise only a supplementary
        // character that needs more room than the buffer has.
        if (file->begin != file->end) {
            ZC_FAIL(slot, kOperation,
                    u"Cannot read file %s: the buffer has no room for the next "
                    u"character",
                    file->path.c_str());
        }
        return nullptr;
    }
    buffer[stored] = u'\0';
    return buffer;
}

ZCOMMON_API int zfio_Seek(zfio_File* file, int64_t offset, int origin, zerr_ErrorReport** slot) {
    constexpr zc::Op kOperation = zc::Op::zfio_Seek;
    if (!usable(file, kOperation, slot)) return -1;
    if (ZC_INJECTED(slot, kOperation, u"Cannot seek in file", &file->path)) return -1;
    return seek(*file, offset, origin, slot);
}

ZCOMMON_API int64_t zfio_Tell(zfio_File* file, zerr_ErrorReport** slot) {
    constexpr zc::Op kOperation = zc::Op::zfio_Tell;
    if (!usable(file, kOperation, slot)) return -1;
    const char16_t* what = u"Cannot tell the position in file";
    if (ZC_INJECTED(slot, kOperation, what, &file->path)) return -1;
    if (file->reading) return read_position(*file);
    int64_t position = 0;
    if (zc::os::ErrorCode error = zc::os::seek(file->handle, 0, 1, position)) {
        ZC_FAIL_REASON(slot, kOperation, what, &file->path, error);
        return -1;
    }
    return position;
}

ZCOMMON_API int zfio_CompatibleFseek(zfio_File* file, int64_t position, int origin) {
    if (zc::injected_failure(zc::Op::zfio_CompatibleFseek) || file == nullptr) return -1;
    return seek(*file, position, origin, nullptr);
}

}  // extern "C"
