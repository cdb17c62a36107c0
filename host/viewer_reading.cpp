#include "viewer_reading.h"

#include <algorithm>
#include <cstring>

// One character decoded as zCommon's line reader decodes it, so that the viewer shows what the
// queries read (the header is pure: it makes no zCommon call).
#include "utf8_decoding.h"

namespace host {
namespace {

constexpr size_t kBufferSize = 64 * 1024;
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

std::u16string_view ViewedLine::seen() const {
    const std::u16string_view all = text;
    return all.substr(0, all.find(u'\0'));
}

EntryFields entry_fields(std::u16string_view seen) {
    EntryFields fields;
    std::vector<size_t> bars;
    for (size_t i = seen.find(u'|'); i != seen.npos; i = seen.find(u'|', i + 1)) {
        bars.push_back(i);
    }
    fields.bars = bars.size();
    if (bars.empty()) return fields;
    const auto between = [&](size_t k) {
        const size_t from = bars[k] + 1;
        const size_t to = k + 1 < bars.size() ? bars[k + 1] : seen.size();
        return seen.substr(from, to - from);
    };
    // The output: from the second character after the last bar, "" when the line ends sooner.
    const size_t last = bars.back();
    fields.output = last + 2 <= seen.size() ? seen.substr(last + 2) : std::u16string_view();
    if (bars.size() >= 2) fields.time = without_blanks(between(0));
    if (bars.size() >= 3) fields.step = without_blanks(between(1));
    const auto blank_at = [&](size_t i) { return i < seen.size() && seen[i] == u' '; };
    fields.written_layout = bars.size() == 3 && bars[0] == 0 && bars[1] >= 3 &&
                            bars[2] >= bars[1] + 3 && blank_at(1) && blank_at(bars[1] - 1) &&
                            blank_at(bars[1] + 1) && blank_at(bars[2] - 1) && blank_at(bars[2] + 1);
    if (bars.size() >= 2) {
        const std::u16string_view stamp = between(0);  // with the blank on each side
        fields.written_time = stamp.size() >= 2 && is_written_time(stamp.substr(1, stamp.size() - 2));
    }
    return fields;
}

bool is_core_process(const ViewedLine& line) {
    return line.kind == LineKind::entry && line.seen().find(kCoreProcessMarker) != std::u16string_view::npos;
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
        size_t run = 0;
        while (run < limit && b[run] < 0x80 && b[run] != '\n') {
            units_[units + run] = b[run];
            ++run;
        }
        units += run;
        take(run);
        if (run == limit) continue;
        if (b[run] == '\n') {
            take(1);
            line.line_end = true;
            break;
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
    line.kind = kind_of(line.seen());
    if (line.last_piece) {
        ++number_;
        piece_ = 1;
        line_units_ = 0;
    } else {
        ++piece_;
    }
    return true;
}

}  // namespace host
