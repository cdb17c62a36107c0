/*
 * Turns a history, fed to it piece by piece in file order, into findings about lines that would
 * mislead a query or that the writers would not have written. Each call to look judges a line's
 * start on its first piece, gathers zero characters, legacy bytes and entry-like pieces as the
 * line goes on, and judges the whole line on its last piece, where the gathered state is reset.
 * What concerns the whole file, such as the latest entry's line, lasts from line to line, so one
 * checker serves one reading from the beginning.
 */
#include "history_check.h"

#include <algorithm>
#include <cstdio>

#include "text.h"

namespace veqhost {
namespace {

constexpr std::u16string_view kHistoryLineStarts[] = {kHeaderStart, u"|", kParameterStart};
// How many piece numbers a long-line finding spells out; further ones are counted and shown as
// "...".
constexpr size_t kEntryPiecesNamed = 3;

std::string quoted(std::u16string_view text) {
    return "\"" + shown_text(text) + "\"";
}

// Whether the writers take a file whose first line (as first read) is this one: it holds no
// zero character, and begins with a history line's start or is the beginning of one, cut short.
bool writers_take(const ViewedLine& first) {
    const std::u16string_view text = first.text;
    if (text.find(u'\0') != text.npos) return false;
    return std::ranges::any_of(kHistoryLineStarts, [&](std::u16string_view start) {
        // The second test accepts a first line cut short, such as one that is a proper prefix of
        // the header. An empty first line passes too, since every start begins with the empty
        // text; it is then told as an empty line instead.
        return text.starts_with(start) || start.starts_with(text);
    });
}

std::string where_parameters(uint64_t entry) {
    return "among the parameter lines of the entry at line " + std::to_string(entry);
}

// shown may hold fewer bytes than count, which is the line's full number; the list then ends in ",
// ...". A single byte E9 gives: E9 as "é".
std::string legacy_bytes(const std::vector<LegacyByte>& shown, size_t count) {
    std::string text =
        count == 1 ? "a byte that is not UTF-8, read as Windows-1252: "
                   : std::to_string(count) + " bytes that are not UTF-8, read as Windows-1252: ";
    for (size_t i = 0; i < shown.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", shown[i].byte);
        text += (i == 0 ? "" : ", ") + std::string(hex) + " as " +
                quoted(std::u16string_view(&shown[i].read_as, 1));
    }
    if (count > shown.size()) text += ", ...";
    return text;
}

// Whether the first line shows a file saved as UTF-16: a byte-order mark (FF FE or FE FF, bytes
// that are not UTF-8), or zero characters where UTF-16 has them (text.h).
bool saved_as_utf16(const ViewedLine& first) {
    const std::u16string_view text = first.text;
    // The bytes alone could stand anywhere in the line, so the text must also begin with the two
    // characters that FF and FE become when read as Windows-1252.
    const bool mark = first.legacy.size() >= 2 &&
                      ((first.legacy[0].byte == 0xFF && first.legacy[1].byte == 0xFE) ||
                       (first.legacy[0].byte == 0xFE && first.legacy[1].byte == 0xFF)) &&
                      (text.starts_with(u"\u00FF\u00FE") || text.starts_with(u"\u00FE\u00FF"));
    return mark || looks_like_utf16(text);
}

}  // namespace

std::span<const Finding> HistoryCheck::look(const ViewedLine& line) {
    // The returned span views this vector, so clearing it here ends the previous answer's
    // validity.
    found_.clear();
    // A file saved as UTF-16 is one finding, not one of every kind at every line.
    if (utf16_) return found_;
    // first_ is still true here because look_at_line_start, called below, is what clears it; this
    // test has to come before that call.
    if (first_ && line.piece == 1 && saved_as_utf16(line)) {
        utf16_ = true;
        found_.push_back(
            {line.number, "utf-16", "the file is UTF-16; the queries read it as bytes"});
        return found_;
    }
    if (line.piece == 1) look_at_line_start(line);
    // Later pieces count as well: one that begins with "|" becomes the latest entry, and odd lines
    // after it are told as being among its parameter lines.
    if (line.kind == LineKind::entry) entry_line_ = line.number;
    if (line.piece > 1 && line.kind == LineKind::entry) {
        if (entry_pieces_.size() < kEntryPiecesNamed) entry_pieces_.push_back(line.piece);
        ++entry_piece_count_;
    }
    if (line.seen_length < line.text.size() && !first_zero_) {
        // The column counts from 1 over the whole line: the units before this piece, then the seen
        // part, then one. In a one-piece line of A, B, zero, D that is 4 - 4 + 2 + 1 = 3.
        first_zero_ = line.line_units - line.text.size() + line.seen_length + 1;
        seen_before_zero_ = line.seen();
    }
    // Zero characters at the end of the line so far, over the pieces.
    const size_t last_other = line.text.find_last_not_of(u'\0');
    // A piece of nothing but zeros, or an empty one, extends the run from the pieces before it: 5
    // zeros ending one piece and 7 filling the next make 12. Any other character starts the count
    // afresh.
    if (last_other == line.text.npos) {
        trailing_zeros_ += line.text.size();
    } else {
        trailing_zeros_ = line.text.size() - last_other - 1;
    }
    for (const LegacyByte& byte : line.legacy) {
        // Only the first few bytes are kept for the message, so a long line of them costs little
        // memory; legacy_count_ below still counts them all.
        if (legacy_.size() < kLegacyKept) legacy_.push_back(byte);
    }
    legacy_count_ += line.legacy_count;
    if (line.last_piece) look_at_line_end(line);
    return found_;
}

// What a line's first piece tells: the file's kind by its first line, the entry's layout, and
// a line that the queries take for a parameter line although the writers wrote none such.
void HistoryCheck::look_at_line_start(const ViewedLine& line) {
    const uint64_t n = line.number;
    if (first_) {
        first_ = false;
        if (!writers_take(line)) {
            found_.push_back({n, "not-history",
                              "the first line does not begin as the lines of a history do, so "
                              "sch_param (and sch_create or sch_entry given this file's name) "
                              "refuse to write to it"});
            // A refused first line gets this one finding about its start, not an unknown-line
            // finding as well.
            return;
        }
    }
    const std::u16string_view seen = line.seen();
    switch (line.kind) {
        case LineKind::entry: {
            const EntryFields& fields = line.fields;
            if (!fields.written_layout) {
                std::string why =
                    "the entry is not \"| TIME | STEP | OUTPUT\" as sch_entry "
                    "writes it: it has " +
                    std::to_string(fields.bars) + (fields.bars == 1 ? " bar" : " bars");
                // With three bars the fault lies elsewhere in the layout, so only the count is
                // told.
                if (fields.bars != 3) {
                    why +=
                        ", and the queries take the output from the second character after "
                        "the last: " +
                        quoted(fields.output);
                }
                found_.push_back({n, "entry-layout", why});
            }
            // The time stamp is judged only when the layout holds, so an entry gets at most one of
            // these two findings.
            if (fields.written_layout && !fields.written_time) {
                found_.push_back({n, "time-stamp",
                                  "the time stamp " + quoted(fields.time) +
                                      " is not MM/DD/YY HH:MM:SS as sch_entry writes it"});
            }
            return;
        }
        case LineKind::header:
            // Headers before any entry pass without a finding, the first line's included.
            if (entry_line_) {
                found_.push_back({n, "second-header",
                                  "a header " + where_parameters(*entry_line_) +
                                      ": the queries take it for a parameter line"});
            }
            return;
        case LineKind::parameter: return;
        case LineKind::other: break;
    }
    if (line.text.empty() && line.last_piece && line.line_end) {
        found_.push_back({n, "empty-line",
                          entry_line_
                              ? "an empty line " + where_parameters(*entry_line_) +
                                    ": the queries take it for a parameter line with an "
                                    "empty text"
                              : std::string("an empty line, which the writers do not write")});
    } else if (!seen.empty()) {
        // When a line starts with a zero character its seen part is empty, and it is left to the
        // zero findings at the line's end.
        found_.push_back({n, "unknown-line",
                          entry_line_
                              ? "not a line the writers write; " + where_parameters(*entry_line_) +
                                    ", the queries take it for one"
                              : std::string("not a line the writers write")});
    }
}

// What the whole line tells: its end, its zero characters, its length and its bytes.
void HistoryCheck::look_at_line_end(const ViewedLine& line) {
    const uint64_t n = line.number;
    const bool zero_tail = !line.line_end && trailing_zeros_ > 0;
    if (zero_tail) {
        found_.push_back({n, "zero-tail",
                          "the last line ends in " + std::to_string(trailing_zeros_) +
                              (trailing_zeros_ == 1 ? " zero byte" : " zero bytes") +
                              ", as a crash can leave them; the queries read it only up to them, "
                              "and the next writer begins a new line after it"});
    } else if (!line.line_end) {
        found_.push_back({n, "torn",
                          "the last line has no line end: an append was cut short (or is still "
                          "being written); the next writer ends it first, so it stays a line of "
                          "its own"});
    }
    // Zero characters before a zero tail, or anywhere in another line.
    if (first_zero_ && (!zero_tail || *first_zero_ <= line.line_units - trailing_zeros_)) {
        found_.push_back(
            {n, "zero-character",
             "the line holds a zero character at column " + std::to_string(*first_zero_) +
                 "; the queries read it only up to there: " + quoted(seen_before_zero_)});
    }
    // This runs on the last piece, so its piece number is also how many pieces the line has.
    if (line.piece > 1) {
        std::string why = "the line has " + std::to_string(line.line_units) +
                          " characters, so the queries read it as " + std::to_string(line.piece) +
                          " lines of at most " + std::to_string(kLinePieceUnits) +
                          " characters, its line feed counted";
        if (line.text.empty() && line.line_end) {
            why += "; the last holds only the line end, and is read as an empty line";
        }
        if (entry_piece_count_ > 0) {
            why += entry_piece_count_ == 1 ? "; its piece " : "; its pieces ";
            for (size_t i = 0; i < entry_pieces_.size(); ++i) {
                why += (i == 0 ? "" : ", ") + std::to_string(entry_pieces_[i]);
            }
            // Entry-like pieces 2, 4, 5 and 7 are told as "its pieces 2, 4, 5, ...".
            if (entry_piece_count_ > entry_pieces_.size()) why += ", ...";
            why += entry_piece_count_ == 1
                       ? " begins with \"|\", which the queries take for an entry"
                       : " begin with \"|\", which the queries take for entries";
        }
        found_.push_back({n, "long-line", why});
    }
    if (legacy_count_ > 0)
        found_.push_back({n, "windows-1252", legacy_bytes(legacy_, legacy_count_)});
    // All that was gathered over the pieces is cleared for the next line; anything left would be
    // reported again there. entry_line_ stays, since the following lines are judged by it.
    first_zero_.reset();
    seen_before_zero_.clear();
    trailing_zeros_ = 0;
    entry_pieces_.clear();
    entry_piece_count_ = 0;
    legacy_.clear();
    legacy_count_ = 0;
}

}  // namespace veqhost
