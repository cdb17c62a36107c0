// A strict reader of JSON text, for tests that read veqhost's JSON output.
#ifndef VEQ_TEST_JSON_H
#define VEQ_TEST_JSON_H

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text.h"

namespace veqtest {

// One JSON value; an object's members keep their order, which is part of veqhost's output.
struct Json {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    long long number = 0;
    std::u16string string;
    std::vector<std::string> keys;  // an object's member names
    std::vector<Json> items;        // an array's elements, or an object's member values

    // An object's member of that name, or null.
    const Json* member(std::string_view key) const {
        // An object's keys and items run in parallel, so a name's index is also its value's index.
        // An array has no keys and gives null; of duplicate names the first is found. The pointer
        // lasts only while items stays unchanged.
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key) return &items[i];
        }
        return nullptr;
    }
};

// Reads exactly one JSON value, strictly: no raw control character in a string, UTF-8 only.
class JsonReader {
  public:
    explicit JsonReader(std::string_view text) : text_(text) {}
    // Good for one call per reader: at_ is not set back, so a second call after a success starts
    // at the end and gives nullopt. Anything but blanks after the value, as in "1 2", fails the
    // read.
    std::optional<Json> read() {
        Json value;
        if (!read_value(value)) return std::nullopt;
        skip_blanks();
        if (at_ != text_.size()) return std::nullopt;
        return value;
    }

  private:
    // Only the space is skipped, so a tab or line break between tokens fails the read.
    void skip_blanks() {
        while (at_ < text_.size() && text_[at_] == ' ') ++at_;
    }
    bool eat(char c) {
        skip_blanks();
        if (at_ == text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    // value must be freshly made: null leaves kind as it is, and digits are added onto number. On
    // false, value may be half filled, so callers give up at once.
    bool read_value(Json& value) {
        skip_blanks();
        if (at_ == text_.size()) return false;
        const char c = text_[at_];
        if (c == '"') {
            value.kind = Json::Kind::string;
            return read_string(value.string);
        }
        if (c == '[' || c == '{') return read_members(value, c == '{');
        if (text_.substr(at_, 4) == "null") {
            at_ += 4;
            return true;
        }
        for (const bool truth : {true, false}) {
            const std::string_view word = truth ? "true" : "false";
            if (text_.substr(at_, word.size()) == word) {
                at_ += word.size();
                value.kind = Json::Kind::boolean;
                value.boolean = truth;
                return true;
            }
        }
        // Whatever matched nothing above ends here and fails for want of a digit. "-12" gives 1,
        // then 1 * 10 + 2 = 12, then -12; "1.5" stops at the point, which the caller then refuses.
        const bool negative = c == '-';
        if (negative) ++at_;
        const size_t digits = at_;
        for (; at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])); ++at_) {
            value.number = value.number * 10 + (text_[at_] - '0');
        }
        value.kind = Json::Kind::number;
        if (negative) value.number = -value.number;
        return at_ > digits;
    }
    bool read_members(Json& value, bool object) {
        value.kind = object ? Json::Kind::object : Json::Kind::array;
        ++at_;
        // The empty case goes first because the loop demands an element each round, which also
        // refuses "[1,]".
        if (eat(object ? '}' : ']')) return true;
        do {
            if (object) {
                std::u16string key;
                skip_blanks();
                if (!read_string(key) || !eat(':')) return false;
                value.keys.push_back(veqhost::encode_utf8(key));
            }
            value.items.emplace_back();
            if (!read_value(value.items.back())) return false;
        } while (eat(','));
        return eat(object ? '}' : ']');
    }
    bool read_string(std::u16string& out) {
        if (at_ == text_.size() || text_[at_++] != '"') return false;
        std::string raw;  // bytes since the last escape
        // Decodes the gathered bytes as one run, because a multi-byte UTF-8 sequence arrives here
        // byte by byte.
        const auto take_raw = [&] {
            std::u16string decoded;
            if (!veqhost::decode_utf8(raw, decoded)) return false;
            out += decoded;
            raw.clear();
            return true;
        };
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return take_raw();
            // Without the cast, bytes from 0x80 up would be negative where char is signed and be
            // refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                raw += c;
                continue;
            }
            // Text before the escape must reach out first, to keep the order.
            if (!take_raw() || at_ == text_.size()) return false;
            const char escape = text_[at_++];
            const std::string_view simple = "\"\\/bfnrt";
            // Pairs with simple by index: n is at 5 in both.
            const std::u16string_view meant = u"\"\\/\b\f\n\r\t";
            if (const size_t k = simple.find(escape); k != simple.npos) {
                out += meant[k];
            } else if (escape == 'u' && at_ + 4 <= text_.size()) {
                // One escape gives one UTF-16 unit: 00e9 runs 0, 0, 14, 14 * 16 + 9 = 233. A
                // character beyond U+FFFF takes two escapes, whose units meet in out.
                unsigned unit = 0;
                for (const char h : text_.substr(at_, 4)) {
                    const auto digit =
                        std::string_view("0123456789abcdef")
                            .find(static_cast<char>(std::tolower(static_cast<unsigned char>(h))));
                    if (digit == std::string_view::npos) return false;
                    unit = unit * 16 + static_cast<unsigned>(digit);
                }
                at_ += 4;
                out += static_cast<char16_t>(unit);
            } else {
                return false;
            }
        }
        return false;
    }

    std::string_view text_;
    // Never passes text_.size(); substr() throws for a start beyond the end.
    size_t at_ = 0;
};

}  // namespace veqtest

#endif
