#include "viewer_reading.h"

#include <algorithm>
#include <bit>
#include <cstring>

// One character decoded as zCommon's line reader decodes it, so that the viewer shows what the
// queries read (the header is pure: it makes no zCommon call).
#include "utf8_decoding.h"

#include "sse2_blocks.h"

namespace veqhost {
namespace {

constexpr size_t kBufferSize = size_t{64} * 1024;
// The longest UTF-8 sequence: a character is decoded with this many bytes at hand, or at the end.
constexpr size_t kLookahead = 4;

bool is_digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// MM/DD/YY HH:MM:SS, as sch_entry stamps an entry.
bool is_written_time(std::u16string_view time) {
    constexpr std::u16string_view kForm = u"00/00/00 00:00:00";
    if (time.size() != kForm.size()) return false;
    for (size_t i = 0; i < kForm.size(); ++i) {
        if (kForm[i] == u'0' ? !is_digit(time[i]) : time[i] != kForm[i]) return false;
    }
    return true;
}

std::u16string_view without_blanks(std::u16string_view text) {
    while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
    return text;
}

// Copies the leading run of plain ASCII among the n bytes at b to out, a unit a byte, up to a
// line feed, a zero byte or a byte above 0x7F; returns its length. Units of out past the run,
// within n, may be written too.
size_t copy_plain_ascii(const unsigned char* b, size_t n, char16_t* out) {
    size_t run = 0;
#if VEQ_SSE2_BLOCKS
    for (; run + 16 <= n; run += 16) {
        const __m128i chunk = zc::sse2::load(b + run);
        zc::sse2::store_widened(chunk, out + run);
        const unsigned found = zc::sse2::stop_bits<'\n', '\0'>(chunk);
        if (found != 0) return run + static_cast<size_t>(std::countr_zero(found));
    }
#endif
    for (; run < n && b[run] < 0x80 && b[run] != '\n' && b[run] != 0; ++run) out[run] = b[run];
    return run;
}

LineKind kind_of(std::u16string_view seen) {
    if (seen.starts_with(u'|')) return LineKind::entry;
    if (seen.starts_with(kHeaderStart)) return LineKind::header;
    if (seen.starts_with(kParameterStart)) return LineKind::parameter;
    return LineKind::other;
}

}  // namespace

std::string_view kind_name(LineKind kind) {
    switch (kind) {
        case LineKind::header: return "header";
        case LineKind::entry: return "entry";
        case LineKind::parameter: return "parameter";
        case LineKind::other: break;
    }
    return "other";
}

namespace {

EntryFields entry_fields(std::u16string_view seen) {
    EntryFields fields;
    // The first three bars, and the last.
    size_t first[3] = {};
    size_t last = 0;
    for (size_t i = seen.find(u'|'); i != seen.npos; i = seen.find(u'|', i + 1)) {
        if (fields.bars < 3) first[fields.bars] = i;
        last = i;
        ++fields.bars;
    }
    if (fields.bars == 0) return fields;
    const auto between = [&](size_t k) {
        const size_t from = first[k] + 1;
        const size_t to = k + 1 < fields.bars ? (k + 1 < 3 ? first[k + 1] : last) : seen.size();
        return seen.substr(from, to - from);
    };
    // The output: from the second character after the last bar, "" when the line ends sooner.
    fields.output = last + 2 <= seen.size() ? seen.substr(last + 2) : std::u16string_view();
    if (fields.bars >= 2) fields.time = without_blanks(between(0));
    if (fields.bars >= 3) fields.step = without_blanks(between(1));
    const auto blank_at = [&](size_t i) { return i < seen.size() && seen[i] == u' '; };
    fields.written_layout = fields.bars == 3 && first[0] == 0 && first[1] >= 3 &&
                            first[2] >= first[1] + 3 && blank_at(1) && blank_at(first[1] - 1) &&
                            blank_at(first[1] + 1) && blank_at(first[2] - 1) &&
                            blank_at(first[2] + 1);
    if (fields.bars >= 2) {
        const std::u16string_view stamp = between(0);  // with the blank on each side
        fields.written_time =
            stamp.size() >= 2 && is_written_time(stamp.substr(1, stamp.size() - 2));
    }
    return fields;
}

}  // namespace

bool is_core_process(const ViewedLine& line) {
    return line.kind == LineKind::entry &&
           line.seen().find(kCoreProcessMarker) != std::u16string_view::npos;
}

ViewerReading::ViewerReading(std::FILE* file, uint64_t limit)
    : file_(file), limit_(limit), buffer_(new unsigned char[kBufferSize]) {}

// Makes at least `wanted` unread bytes available, fewer only at the end of the file (or of the
// limit); false when a read failed.
bool ViewerReading::fill(size_t wanted) {
    if (end_ - begin_ >= wanted || at_end_) return true;
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    while (end_ < wanted && !at_end_) {
        const uint64_t allowed = limit_ - (consumed_ + end_);
        const size_t asked = static_cast<size_t>(std::min<uint64_t>(kBufferSize - end_, allowed));
        const size_t got = asked == 0 ? 0 : std::fread(buffer_.get() + end_, 1, asked, file_);
        end_ += got;
        if (got < asked && std::ferror(file_) != 0) {
            failed_ = true;
            return false;
        }
        if (got < asked || asked == 0) at_end_ = true;
    }
    return true;
}

bool ViewerReading::next(ViewedLine& line) {
    if (!started_) {
        started_ = true;
        if (!fill(3)) return false;
        const unsigned char* b = buffer_.get() + begin_;
        if (end_ - begin_ >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
            begin_ += 3;
            consumed_ += 3;
        }
    }
    line.legacy.clear();
    line.legacy_count = 0;
    line.line_end = false;
    size_t units = 0;
    constexpr size_t kNoZero = SIZE_MAX;
    size_t first_zero = kNoZero;
    const auto take = [&](size_t bytes) {
        begin_ += bytes;
        consumed_ += bytes;
    };
    while (units < kLinePieceUnits) {
        if (end_ - begin_ < kLookahead && !fill(kLookahead)) return false;
        if (begin_ == end_) break;
        const unsigned char* b = buffer_.get() + begin_;
        const size_t available = end_ - begin_;
        // Plain ASCII stands for itself, one unit a byte, up to a line feed.
        const size_t limit = std::min(available, kLinePieceUnits - units);
        const size_t run = copy_plain_ascii(b, limit, units_ + units);
        units += run;
        take(run);
        if (run == limit) continue;
        if (b[run] == '\n') {
            take(1);
            line.line_end = true;
            break;
        }
        if (b[run] == 0) {
            if (first_zero == kNoZero) first_zero = units;
            units_[units++] = u'\0';
            take(1);
            continue;
        }
        if (available - run < kLookahead && !at_end_) continue;
        const zc::Decoded decoded = zc::decode_utf8(b + run, available - run);
        if (units + (decoded.code_point >= 0x10000 ? 2 : 1) > kLinePieceUnits) break;
        if (decoded.length == 1) {
            if (line.legacy.size() < kLegacyKept) {
                line.legacy.push_back({b[run], static_cast<char16_t>(decoded.code_point)});
            }
            ++line.legacy_count;
        }
        units = static_cast<size_t>(zc::put_utf16(decoded.code_point, units_ + units) - units_);
        take(decoded.length);
    }
    if (units == 0 && !line.line_end) return false;  // the end of the file
    // A piece that filled its room ends the line only when the file ends with it.
    line.last_piece = line.line_end || (fill(1) && begin_ == end_);
    if (failed_) return false;
    size_t kept = units;
    if (line.line_end && kept > 0 && units_[kept - 1] == u'\r') --kept;
    line.text.assign(units_, kept);
    line.number = number_;
    line.piece = piece_;
    line_units_ += kept;
    line.line_units = line_units_;
    line.seen_length = std::min(kept, first_zero);
    line.kind = kind_of(line.seen());
    line.fields = line.kind == LineKind::entry ? entry_fields(line.seen()) : EntryFields();
    if (line.last_piece) {
        ++number_;
        piece_ = 1;
        line_units_ = 0;
    } else {
        ++piece_;
    }
    return true;
}

}  // namespace veqhost
