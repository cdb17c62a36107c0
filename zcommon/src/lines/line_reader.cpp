// The line reader (zfio_Fgets): buffered reading that decodes UTF-8 with exact byte positions.
// Plain ASCII is read line by line, widened sixteen bytes at a time in the same pass that looks
// for the line end and for bytes that are not ASCII; a buffer with many other characters is
// decoded ahead, once, and its lines copied out (line_decoding.h).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "file_handle.h"
#include "lines/line_decoding.h"
#include "sse2_blocks.h"
#include "utf8_decoding.h"

namespace {

using zc::LineDecoding;
using zc::read_position;

// The longest UTF-8 sequence; a character is decoded only with this much in the buffer, or at
// the end of the file.
constexpr size_t kLookahead = 4;
// Inside a run of other characters, this many plain ASCII bytes in a row hand back to the block
// copy: short gaps (a blank, a digit) cost less decoded one by one than a block step each.
constexpr size_t kAsciiGap = 8;

// Makes at least `wanted` unread bytes available, fewer only at the end of the file.
zc::os::ErrorCode fill(zfio_File& file, size_t wanted) {
    if (file.end - file.begin >= wanted || file.at_end_of_file) return 0;
    if (file.begin > 0) {
        std::memmove(file.buffer.get(), file.buffer.get() + file.begin, file.end - file.begin);
        file.decoded.forget();
        file.start += static_cast<int64_t>(file.begin);
        file.end -= file.begin;
        file.begin = 0;
    }
    while (file.end < wanted) {
        size_t got = 0;
        const zc::os::ErrorCode error = zc::os::read(
            file.handle.get(), file.buffer.get() + file.end, zc::kReadBufferSize - file.end, got);
        if (error != 0) return error;
        if (got == 0) {
            file.at_end_of_file = true;
            break;
        }
        file.end += got;
        file.decoded.fresh_bytes = true;
    }
    return 0;
}

// A byte that stands for itself: ASCII, neither LF nor (in text mode) CR.
template <bool kText>
constexpr bool is_plain_ascii(unsigned char byte) {
    return byte < 0x80 && byte != '\n' && (!kText || byte != '\r');
}

// Copies the leading run of plain ASCII bytes, at most limit of them, to out, one unit each;
// returns the run's length. Units of out past the run, within limit, may be written too.
template <bool kText>
[[gnu::always_inline]] inline size_t copy_ascii_run(const unsigned char* bytes, char16_t* out,
                                                    size_t limit) noexcept {
    size_t run = 0;
#if VEQ_SSE2_BLOCKS
    // Bits set for the bytes of the 16 at bytes + at that end the run (a byte with its high bit
    // set, LF, CR in text mode); the sixteen units are stored whatever the bytes hold (units past
    // the run are rewritten by what follows it).
    auto widen = [&](size_t at) {
        const __m128i chunk = zc::sse2::load(bytes + at);
        zc::sse2::store_widened(chunk, out + at);
        if constexpr (kText) return zc::sse2::stop_bits<'\n', '\r'>(chunk);
        return zc::sse2::stop_bits<'\n'>(chunk);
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
    while (run < limit && is_plain_ascii<kText>(bytes[run])) {
        out[run] = bytes[run];
        ++run;
    }
    return run;
}

// Why a piece of a line ended: after its line feed, with the room used up, at the bytes; or,
// for the decoding of other characters, before plain ASCII again.
enum class Stop { line_feed, room, bytes, ascii };

struct Piece {
    size_t consumed;  // bytes
    size_t stored;    // units
    Stop stop;
};

// Goes on from bytes[i] and out[o] where the block copy stopped short of a line feed: a carriage
// return in text mode, or a run of other characters with the short ASCII gaps between them. Kept
// out of line, so that the common path of a plain line stays small.
template <bool kText>
[[gnu::noinline]] Piece decode_others(const unsigned char* bytes, size_t available, bool final,
                                      char16_t* out, size_t room, size_t i, size_t o) noexcept {
    if (available - i < kLookahead && !final) return {i, o, Stop::bytes};
    if (kText && bytes[i] == '\r') {
        if (i + 1 == available || bytes[i + 1] != '\n') out[o++] = u'\r';
        return {i + 1, o, Stop::ascii};  // before a line feed, the carriage return is dropped
    }
    // Where a character may start and still be decoded whole with the bytes that are here.
    const unsigned char* const decodable =
        bytes + (final ? available : available - (kLookahead - 1));
    const unsigned char* const end = bytes + available;
    const unsigned char* p = bytes + i;
    char16_t* q = out + o;
    char16_t* const full = out + room;
    Stop stop = Stop::bytes;
    for (size_t gap = 0; p < decodable;) {
        if (q == full) {
            stop = Stop::room;
            break;
        }
        const unsigned char lead = *p;
        if (lead < 0x80) {
            if (!is_plain_ascii<kText>(lead) || gap == kAsciiGap) {
                stop = Stop::ascii;
                break;
            }
            *q++ = lead;
            ++p;
            ++gap;
            continue;
        }
        gap = 0;
        const zc::Decoded decoded = zc::decode_utf8(p, static_cast<size_t>(end - p));
        if (decoded.code_point >= 0x10000 && full - q < 2) {
            stop = Stop::room;  // a pair is never split
            break;
        }
        q = zc::put_utf16(decoded.code_point, q);
        p += decoded.length;
    }
    return {static_cast<size_t>(p - bytes), static_cast<size_t>(q - out), stop};
}

// Decodes bytes[0, available) into out[0, room) up to and including a line feed. Stops before a
// character that may need more bytes than are there, unless final says no more will come.
template <bool kText>
Piece decode_piece(const unsigned char* bytes, size_t available, bool final, char16_t* out,
                   size_t room) noexcept {
    size_t i = 0;
    size_t o = 0;
    while (true) {
        const size_t limit = std::min(available - i, room - o);
        const size_t run = copy_ascii_run<kText>(bytes + i, out + o, limit);
        i += run;
        o += run;
        if (run == limit) return {i, o, o == room ? Stop::room : Stop::bytes};
        if (bytes[i] == '\n') {  // the usual end of a line, taken at once
            out[o] = u'\n';
            return {i + 1, o + 1, Stop::line_feed};
        }
        const Piece rest = decode_others<kText>(bytes, available, final, out, room, i, o);
        if (rest.stop != Stop::ascii) return rest;
        i = rest.consumed;
        o = rest.stored;
    }
}

// Reads one line piece into out, on from the `stored` units already there; the loop stays in
// bytes that are already buffered, so a line costs no system call of its own.
template <bool kText>
zc::os::ErrorCode read_rest_line_by_line(zfio_File& file, char16_t* out, size_t room,
                                         size_t& stored) {
    if (read_position(file) == 0) {
        if (zc::os::ErrorCode error = fill(file, 3)) return error;
        const unsigned char* b = file.buffer.get() + file.begin;
        if (file.end - file.begin >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
            file.begin += 3;
        }
    }
    while (true) {
        if (file.end - file.begin < kLookahead) {
            if (zc::os::ErrorCode error = fill(file, kLookahead)) return error;
            if (file.begin == file.end) return 0;
        }
        const Piece piece =
            decode_piece<kText>(file.buffer.get() + file.begin, file.end - file.begin,
                                file.at_end_of_file, out + stored, room - stored);
        file.begin += piece.consumed;
        stored += piece.stored;
        if (piece.stop != Stop::bytes) return 0;
    }
}

// Plain ASCII but for a few characters: at most 20 of 1024 bytes sampled with a high bit, in 64
// runs of 16 spread evenly (a small buffer: all of it).
bool mostly_ascii(const unsigned char* bytes, size_t size) {
    constexpr size_t kRuns = 64;
    constexpr size_t kRun = 16;
    size_t sampled = 0;
    size_t others = 0;
    if (size < kRuns * kRun) {
        for (; sampled < size; ++sampled) others += bytes[sampled] >> 7;
    } else {
        const size_t step = size / kRuns;  // at least kRun
#if VEQ_SSE2_BLOCKS
        // Each byte lane counts down once for every sampled byte with its high bit (at most 64),
        // and the sum of absolute differences adds the lanes up.
        __m128i counts = _mm_setzero_si128();
        for (size_t run = 0; run < kRuns; ++run) {
            const __m128i chunk = zc::sse2::load(bytes + run * step);
            counts = _mm_add_epi8(counts, _mm_cmplt_epi8(chunk, _mm_setzero_si128()));
        }
        const __m128i sums =
            _mm_sad_epu8(_mm_sub_epi8(_mm_setzero_si128(), counts), _mm_setzero_si128());
        others = static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<size_t>(_mm_extract_epi16(sums, 4));
#else
        for (size_t run = 0; run < kRuns; ++run) {
            for (size_t i = 0; i < kRun; ++i) others += bytes[run * step + i] >> 7;
        }
#endif
        sampled = kRuns * kRun;
    }
    return others * 1024 <= sampled * 20;
}

// Decodes the unread bytes ahead where the decoding in use says so; the byte-order mark at the
// start of the file is the line reader's, so the start is decoded ahead only after it.
template <bool kText>
[[gnu::noinline]] void choose_decoding_ahead(zfio_File& file) {
    if (read_position(file) == 0) return;
    zc::DecodedBuffer& decoded = file.decoded;
    decoded.fresh_bytes = false;
    decoded.forget();
    const LineDecoding decoding = zc::line_decoding();
    const unsigned char* bytes = file.buffer.get();
    if (decoding == LineDecoding::line_by_line || file.begin == file.end) return;
    if (decoding == LineDecoding::automatic &&
        mostly_ascii(bytes + file.begin, file.end - file.begin))
        return;
    if (decoded.units == nullptr) {
        // Without the memory, lines are decoded one by one as before.
        decoded.units.reset(
            new (std::nothrow) char16_t[zc::kReadBufferSize + zc::kDecodedUnitSlack]);
        decoded.feeds.reset(new (std::nothrow) zc::LineFeed[zc::kReadBufferSize]);
        if (decoded.units == nullptr || decoded.feeds == nullptr) {
            decoded.units.reset();
            return;
        }
    }
    const LineDecoding transcoder =
        decoding == LineDecoding::automatic ? zc::widest_transcoder() : decoding;
    const zc::DecodedRange range =
        zc::transcoder(transcoder)(bytes, file.begin, file.end, file.at_end_of_file, kText,
                                   decoded.units.get(), decoded.feeds.get());
    decoded.first_byte = decoded.next_byte = file.begin;
    decoded.end_byte = range.end_byte;
    decoded.unit_count = range.unit_count;
    decoded.feed_count = range.feed_count;
    decoded.first_invalid = range.first_invalid;
    decoded.next_unit = decoded.next_feed = 0;
}

// Reads the rest of a line piece as read_rest_line_by_line does; bytes read meanwhile are then
// chosen a decoding for, from the next piece on. Every read of fresh bytes is made here.
template <bool kText>
[[gnu::noinline]] zc::os::ErrorCode read_rest(zfio_File& file, char16_t* out, size_t room,
                                              size_t& stored) {
    const zc::os::ErrorCode error = read_rest_line_by_line<kText>(file, out, room, stored);
    if (error == 0 && file.decoded.fresh_bytes) choose_decoding_ahead<kText>(file);
    return error;
}

// Copies one piece out of the decoded buffer. True where the piece is whole: it ends with its line
// feed or fills the room; false where the line goes on past the decoded characters (stored holds
// those, begin is after them) and the byte path goes on with it.
template <bool kText>
bool copy_decoded(zfio_File& file, char16_t* out, size_t room, size_t& stored) {
    zc::DecodedBuffer& decoded = file.decoded;
    const size_t from = decoded.next_unit;
    const bool feed_ahead = decoded.next_feed < decoded.feed_count;
    const zc::LineFeed feed = feed_ahead ? decoded.feeds[decoded.next_feed] : zc::LineFeed{};
    const size_t line_end = feed_ahead ? feed.unit + size_t{1} : decoded.unit_count;
    // A piece that fills the room at the end of the decoded characters ends as a full one below:
    // a carriage return dropped before a line feed that follows is not yet read then.
    if (feed_ahead ? line_end - from <= room : line_end - from < room) {
        stored = line_end - from;
        std::memcpy(out, decoded.units.get() + from, stored * sizeof(char16_t));
        decoded.next_unit = line_end;
        if (!feed_ahead) {
            file.begin = decoded.next_byte = decoded.end_byte;
            return false;
        }
        file.begin = decoded.next_byte = feed.byte + size_t{1};
        ++decoded.next_feed;
        return true;
    }
    // The room is full before the line ends. A pair is never split; where the piece ends in bytes
    // is counted from its units where they come from valid UTF-8 (the first byte that is not lies
    // beyond that count, when it lies after the piece's start at all), else found by decoding its
    // characters again; only lines longer than the room pay either.
    size_t taken = room;
    const char16_t last = decoded.units[from + taken - 1];
    if (last >= 0xD800 && last <= 0xDBFF) --taken;
    std::memcpy(out, decoded.units.get() + from, taken * sizeof(char16_t));
    stored = taken;
    const size_t counted_end = file.begin + zc::utf8_length(decoded.units.get() + from, taken);
    file.begin = decoded.next_byte =
        decoded.first_invalid >= counted_end
            ? counted_end
            : zc::byte_after_units(file.buffer.get(), file.begin, file.end, kText, taken);
    decoded.next_unit = from + taken;
    return true;
}

// Reads one line piece from the decoded buffer, and from the bytes where the line goes on past
// it. Kept out of line, so that reading line by line needs no more registers for it.
template <bool kText>
[[gnu::noinline]] zc::os::ErrorCode read_decoded_piece(zfio_File& file, char16_t* out, size_t room,
                                                       size_t& stored) {
    if (copy_decoded<kText>(file, out, room, stored)) return 0;
    return read_rest<kText>(file, out, room, stored);
}

// Reads one line piece into out; stored is the number of units stored (0 at the end of the
// file). The common case, a buffered line of plain ASCII that fits the room, takes one block
// copy; anything else goes on where that copy stopped.
template <bool kText>
zc::os::ErrorCode read_line_piece(zfio_File& file, char16_t* out, size_t room, size_t& stored) {
    stored = 0;
    zc::DecodedBuffer& decoded = file.decoded;
    if (file.begin == decoded.next_byte) return read_decoded_piece<kText>(file, out, room, stored);
    const size_t available = file.end - file.begin;
    if (available >= kLookahead && read_position(file) != 0) [[likely]] {
        const unsigned char* bytes = file.buffer.get() + file.begin;
        const size_t limit = std::min(available, room);
        const size_t run = copy_ascii_run<kText>(bytes, out, limit);
        if (run < limit && bytes[run] == '\n') {
            out[run] = u'\n';
            file.begin += run + 1;
            stored = run + 1;
            return 0;
        }
        file.begin += run;
        stored = run;
    }
    return read_rest<kText>(file, out, room, stored);
}

}  // namespace

void zc::follow_seek_in_buffer(zfio_File& file) {
    DecodedBuffer& decoded = file.decoded;
    if (!decoded.current() || file.begin == decoded.next_byte) return;
    if (file.begin < decoded.first_byte || file.begin >= decoded.end_byte) {
        decoded.forget();
        decoded.fresh_bytes = true;  // decoded again from there
        return;
    }
    // The line the place lies in starts at the first character or after the last line feed
    // before the place; a place inside the line is found by decoding the line up to it.
    const LineFeed* feeds = decoded.feeds.get();
    const LineFeed* after =
        std::lower_bound(feeds, feeds + decoded.feed_count, file.begin,
                         [](const LineFeed& feed, size_t byte) { return feed.byte < byte; });
    size_t line_byte = decoded.first_byte;
    size_t line_unit = 0;
    if (after != feeds) {
        line_byte = after[-1].byte + size_t{1};
        line_unit = after[-1].unit + size_t{1};
    }
    const size_t units =
        units_before_byte(file.buffer.get(), line_byte, file.end, file.text, file.begin);
    if (units != SIZE_MAX) {
        decoded.next_byte = file.begin;
        decoded.next_unit = line_unit + units;
        decoded.next_feed = static_cast<size_t>(after - feeds);
        return;
    }
    decoded.forget();
    decoded.fresh_bytes = true;  // inside a character: decoded again from there
}

extern "C" {

ZCOMMON_API char16_t* zfio_Fgets(char16_t* buffer, int count, zfio_File* file,
                                 zerr_ErrorReport** slot) {
    constexpr zc::Op kOperation = zc::Op::zfio_Fgets;
    const zc::CountedCall call(kOperation, slot);
    if (!zc::usable(file, kOperation, slot)) return nullptr;
    const char16_t* what = u"Cannot read file";
    if (ZC_INJECTED(slot, call, what, &file->path)) return nullptr;
    if (!file->reading || buffer == nullptr || count < 2) {
        ZC_FAIL_REASON(slot, kOperation, what, &file->path, zc::kInvalidArgument);
        return nullptr;
    }
    const size_t room = static_cast<size_t>(count) - 1;
    size_t stored = 0;
    if (zc::os::ErrorCode error = file->text
                                      ? read_line_piece<true>(*file, buffer, room, stored)
                                      : read_line_piece<false>(*file, buffer, room, stored)) {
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
    zc::strict::scribble_past_terminator(buffer, stored, static_cast<size_t>(count));
    return buffer;
}

}  // extern "C"
