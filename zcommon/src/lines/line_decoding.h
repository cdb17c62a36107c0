// Decoding a read buffer ahead of the line calls. A buffer with many characters outside ASCII is
// decoded once into UTF-16, with the place of each line feed in bytes and in units, so that the
// line reader only copies lines out of it; plain ASCII keeps the line reader's own one pass.
// The decoding is the one-character decoder's (utf8_decoding.h), or a vector transcoder that gives
// the same units for the valid sequences it takes and leaves every other byte to that decoder.
#ifndef ZCOMMON_LINE_DECODING_H
#define ZCOMMON_LINE_DECODING_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "utf8_decoding.h"

namespace zc {

struct LineFeed {
    uint32_t byte;  // buffer index of the line feed
    uint32_t unit;  // index of its unit in the decoded units
};

// What a read buffer was decoded into: the characters of buffer[first_byte, end_byte), while
// current (no read or seek has changed the buffer since). Lines are copied out of it while the
// file's next byte (its begin) is next_byte, so that a line read line by line costs one compare
// for it; a seek inside the buffer finds its place again.
struct DecodedBuffer {
    std::unique_ptr<char16_t[]> units;  // kReadBufferSize + kDecodedUnitSlack, made when first used
    std::unique_ptr<LineFeed[]> feeds;  // kReadBufferSize
    size_t first_byte = 0;
    size_t end_byte = 0;
    size_t unit_count = 0;
    size_t feed_count = 0;
    size_t next_byte = SIZE_MAX;      // a character boundary in [first_byte, end_byte]; else none
    size_t next_unit = 0;             // the unit of the character at next_byte
    size_t next_feed = 0;             // the first line feed at or after next_byte
    size_t first_invalid = SIZE_MAX;  // the first byte that is not valid UTF-8, if any
    bool fresh_bytes = false;  // bytes to choose for: read, or sought to, since the last choice

    bool current() const { return next_byte != SIZE_MAX; }
    void forget() { next_byte = SIZE_MAX; }
};

// How a buffer is read. Each vector transcoder is there only where the processor and the
// operating system run it; `automatic` decodes ahead with the widest of them, on buffers that a
// sample finds not to be plain ASCII, and reads plain ASCII line by line.
enum class LineDecoding { automatic, line_by_line, one_character, avx2, avx512 };

// Whether the processor and the operating system run the transcoder of decoding.
bool line_decoding_available(LineDecoding decoding);

// The decoding in use: ZCOMMON_LINE_DECODING (automatic, line-by-line, one-character, avx2,
// avx512) where it names an available one, else automatic; ztst_SetLineDecoding changes it.
LineDecoding line_decoding();
void set_line_decoding(LineDecoding decoding);

// The decodings by the names that ZCOMMON_LINE_DECODING and ztst_SetLineDecoding take: false, or
// "", for none; and the decoding that ZCOMMON_LINE_DECODING names, when it is available.
bool line_decoding_named(const char* name, LineDecoding& decoding);
const char* line_decoding_name(LineDecoding decoding);
LineDecoding line_decoding_from_environment();

// The transcoder that `automatic` and the others decode ahead with (never line_by_line or
// automatic).
LineDecoding widest_transcoder();

// Decoded units of a buffer: at most one a byte, and the room a vector store writes past the last.
inline constexpr size_t kDecodedUnitSlack = 32;

// The one character at bytes[at], of available bytes, into out (zc::decode_utf8, so invalid bytes
// read as Windows-1252): its length in bytes; stored gets its units. In text mode a carriage
// return right before a line feed makes none.
[[gnu::always_inline]] inline size_t decode_character(const unsigned char* bytes, size_t at,
                                                      size_t available, bool text, char16_t* out,
                                                      size_t& stored) noexcept {
    const unsigned char lead = bytes[at];
    if (lead < 0x80) {
        stored = text && lead == '\r' && at + 1 < available && bytes[at + 1] == '\n' ? 0 : 1;
        out[0] = lead;
        return 1;
    }
    const Decoded decoded = decode_utf8(bytes + at, available - at);
    stored = static_cast<size_t>(put_utf16(decoded.code_point, out) - out);
    return decoded.length;
}

// What a decoding made: the byte it stopped at, the units and line feeds it stored, and the first
// byte that was not valid UTF-8 (read as Windows-1252; SIZE_MAX for none).
struct DecodedRange {
    size_t end_byte;
    size_t unit_count = 0;
    size_t feed_count = 0;
    size_t first_invalid = SIZE_MAX;
};

// A copy of what a decoding made, to return: the decoding's own range then stays a set of local
// variables (the return slot is memory), which its loop keeps in registers.
inline DecodedRange made_of(const DecodedRange& range) noexcept {
    return {range.end_byte, range.unit_count, range.feed_count, range.first_invalid};
}

// How every decoding goes on where its blocks cannot: the character at range.end_byte decoded
// into units and its line feed recorded, the range moved past it.
[[gnu::always_inline]] inline void decode_next_character(const unsigned char* bytes,
                                                         size_t available, bool text,
                                                         char16_t* units, LineFeed* feeds,
                                                         DecodedRange& range) noexcept {
    const size_t at = range.end_byte;
    if (bytes[at] == '\n') {
        feeds[range.feed_count++] = {static_cast<uint32_t>(at),
                                     static_cast<uint32_t>(range.unit_count)};
    }
    size_t made = 0;
    const size_t length =
        decode_character(bytes, at, available, text, units + range.unit_count, made);
    if (length == 1 && bytes[at] >= 0x80 && range.first_invalid == SIZE_MAX)
        range.first_invalid = at;
    range.end_byte += length;
    range.unit_count += made;
}

// Decodes the characters of bytes[from, available) into units and feeds, each line feed's place
// recorded, up to the last character that is there whole (all of them when final: the file ends
// at available). text: a carriage return right before a line feed is dropped. The vector forms
// stop short of where their loads would pass available.
DecodedRange decode_one_character(const unsigned char* bytes, size_t from, size_t available,
                                  bool final, bool text, char16_t* units, LineFeed* feeds);
// The vector transcoders exist where their instructions do: x86-64, with the target attributes of
// GCC and clang.
#if defined(__x86_64__) && defined(__GNUC__)
#define ZCOMMON_VECTOR_TRANSCODERS 1
DecodedRange decode_avx2(const unsigned char* bytes, size_t from, size_t available, bool final,
                         bool text, char16_t* units, LineFeed* feeds);
DecodedRange decode_avx512(const unsigned char* bytes, size_t from, size_t available, bool final,
                           bool text, char16_t* units, LineFeed* feeds);
#else
#define ZCOMMON_VECTOR_TRANSCODERS 0
#endif

using Transcoder = DecodedRange (*)(const unsigned char* bytes, size_t from, size_t available,
                                    bool final, bool text, char16_t* units, LineFeed* feeds);

// The transcoder of a decoding other than line_by_line and automatic.
Transcoder transcoder(LineDecoding decoding);

// The characters of bytes[from, available) decoded one by one until `units` units are made; the
// byte index after the last. How a piece that fills its room is placed in bytes.
size_t byte_after_units(const unsigned char* bytes, size_t from, size_t available, bool text,
                        size_t units);

// The bytes of UTF-8 that count units take, where they were decoded from valid UTF-8 with no
// carriage return dropped among them: how such a piece is placed in bytes at once.
size_t utf8_length(const char16_t* units, size_t count);

// The units that the characters of bytes[from, target) make, decoded one by one; SIZE_MAX where
// target is not a character boundary. How a seek to a place inside a line finds its unit.
size_t units_before_byte(const unsigned char* bytes, size_t from, size_t available, bool text,
                         size_t target);

}  // namespace zc

#endif
