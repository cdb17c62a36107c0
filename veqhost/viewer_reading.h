// The history viewer's reading of a history file: its lines as the queries read them, each told
// by its form in the history format. It knows the line kinds, the core-process marker and the
// reading rules of the format (UTF-8, a byte that is not UTF-8 read as its Windows-1252
// character, a byte-order mark skipped, a line read in pieces of at most 1023 characters with
// its line feed counted, the line end of LF or CR LF not part of the line, a line read only up
// to a zero character); what each query answers stays the library's to say. veqhost reads the
// file with the C++ library, so that the calls ZCOMMON_FAIL counts stay the library's own.
#ifndef VEQHOST_VIEWER_READING_H
#define VEQHOST_VIEWER_READING_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veqhost {

// The most characters one read of a line delivers, its line feed counted.
inline constexpr size_t kLinePieceUnits = 1023;

inline constexpr std::u16string_view kHeaderStart = u"Processing History File for";
inline constexpr std::u16string_view kParameterStart = u"\t>>";
inline constexpr std::u16string_view kCoreProcessMarker = u".zyrta";

// What a line is by its form: "Processing History File for ...", "| ...", a tab and ">>", or
// anything else.
enum class LineKind { header, entry, parameter, other };

std::string_view kind_name(LineKind kind);

// A byte that is not UTF-8 and the character it is read as.
struct LegacyByte {
    unsigned char byte;
    char16_t read_as;
};

// An entry line's fields as the viewer shows them: the text between its first and second bar,
// and between its second and third, each without the blanks around it; the output as the
// queries read it, from the second character after the last bar.
struct EntryFields {
    std::u16string_view time;
    std::u16string_view step;
    std::u16string_view output;
    size_t bars = 0;
    bool written_layout = false;  // "| TIME | STEP | OUTPUT", as sch_entry writes it
    bool written_time = false;    // TIME in the form MM/DD/YY HH:MM:SS
};

// One line as the queries read it: a piece of a line of the file. A line of 1023 characters or
// more, its line feed counted, gives several.
struct ViewedLine {
    uint64_t number = 0;      // the line of the file, from 1
    uint64_t piece = 1;       // 1, then 2, 3 ... for the further pieces of a long line
    bool last_piece = true;   // whether the line of the file ends with this piece
    bool line_end = false;    // whether the piece ended with a line feed
    std::u16string text;      // as decoded, without the line end
    uint64_t line_units = 0;  // the whole line's characters so far, without its line end
    LineKind kind = LineKind::other;
    std::vector<LegacyByte> legacy;  // the piece's bytes that are not UTF-8, the first few
    size_t legacy_count = 0;         // and how many there are
    size_t seen_length = 0;          // up to the first zero character, or all of it
    EntryFields fields;              // of an entry, pointing into text

    // The text up to its first zero character: what the queries see of the line.
    std::u16string_view seen() const { return std::u16string_view(text).substr(0, seen_length); }
};

// How many of a piece's bytes that are not UTF-8 are kept for showing.
inline constexpr size_t kLegacyKept = 4;

// Whether the line is an entry of the core process: one holding the marker.
bool is_core_process(const ViewedLine& line);

// Reads a file from its start, line by line. At most `limit` bytes are read, so that a later
// pass over a file that grows meanwhile reads the same lines as the first did.
class ViewerReading {
  public:
    explicit ViewerReading(std::FILE* file, uint64_t limit = UINT64_MAX);

    // The next line; false at the end of the file, or when a read failed (then failed() is
    // true, errno telling why).
    bool next(ViewedLine& line);
    bool failed() const { return failed_; }
    uint64_t bytes_read() const { return consumed_; }

  private:
    bool fill(size_t wanted);

    std::FILE* file_;
    uint64_t limit_;
    std::unique_ptr<unsigned char[]> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    uint64_t consumed_ = 0;
    bool at_end_ = false;
    bool failed_ = false;
    bool started_ = false;
    // Where the next piece stands: its line, its piece, the line's characters before it.
    uint64_t number_ = 1;
    uint64_t piece_ = 1;
    uint64_t line_units_ = 0;
    char16_t units_[kLinePieceUnits + 1] = {};
};

}  // namespace veqhost

#endif
