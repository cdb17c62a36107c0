// The check of a history: the lines that would mislead a query, or that the writers did not
// write, each with a kind and why, found line by line from the viewer's reading.
#ifndef VEQHOST_HISTORY_CHECK_H
#define VEQHOST_HISTORY_CHECK_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer_reading.h"

namespace veqhost {

struct Finding {
    uint64_t line;
    std::string_view kind;
    std::string why;  // UTF-8, the file's text in it shown with control characters escaped
};

class HistoryCheck {
  public:
    // Looks at the next line as read: what it finds there, valid until the next look.
    std::span<const Finding> look(const ViewedLine& line);

  private:
    void look_at_line_start(const ViewedLine& line);
    void look_at_line_end(const ViewedLine& line);

    std::vector<Finding> found_;  // at the line looked at last

    bool first_ = true;
    bool utf16_ = false;                  // the file is UTF-16: found once, at its first line
    std::optional<uint64_t> entry_line_;  // the latest entry so far
    // What is gathered over the pieces of the line being read.
    std::optional<uint64_t> first_zero_;  // column of the first zero character, from 1
    std::u16string seen_before_zero_;     // what the queries see of that piece
    uint64_t trailing_zeros_ = 0;
    std::vector<uint64_t> entry_pieces_;  // further pieces that begin with "|", the first few
    uint64_t entry_piece_count_ = 0;
    std::vector<LegacyByte> legacy_;
    size_t legacy_count_ = 0;
};

}  // namespace veqhost

#endif
