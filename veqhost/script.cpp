#include "script.h"

#include <algorithm>

#include "text.h"

namespace veqhost {
namespace {

bool is_blank(char16_t c) {
    return c == u' ' || c == u'\t';
}

bool is_high_surrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low_surrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The column of the unit at index of line: the characters before it, and 1.
int column_of(std::u16string_view line, size_t index) {
    int column = 1;
    for (size_t i = 0; i < index && i < line.size(); ++i) {
        if (!(is_low_surrogate(line[i]) && i > 0 && is_high_surrogate(line[i - 1]))) ++column;
    }
    return column;
}

// The column of the byte at index of a UTF-8 line: the characters before it, and 1.
int column_of(std::string_view line, size_t index) {
    const std::string_view before = line.substr(0, index);
    return 1 + static_cast<int>(std::count_if(before.begin(), before.end(), [](char byte) {
               return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
           }));
}

// Where a line cannot be split, and why.
struct SplitProblem {
    size_t at;  // unit index
    std::string message;
};

// Appends line[i] to word; with the script's arguments given, %1 to %9 at i stand for them and %%
// for a percent sign, and i moves to the last unit taken. False with a problem for a %N beyond
// the arguments given.
bool take_unit(std::u16string_view line, size_t& i, const ScriptArguments* arguments,
               std::u16string& word, SplitProblem& problem) {
    if (arguments == nullptr || line[i] != u'%' || i + 1 == line.size()) {
        word.push_back(line[i]);
        return true;
    }
    const char16_t next = line[i + 1];
    if (next == u'%') {
        word.push_back(u'%');
    } else if (next >= u'1' && next <= u'9') {
        const auto index = static_cast<size_t>(next - u'1');
        if (index >= arguments->size()) {
            problem = {i, "%" + std::string(1, static_cast<char>(next)) + " names no argument (" +
                              std::to_string(arguments->size()) + " given)"};
            return false;
        }
        word += (*arguments)[index];
    } else {
        word.push_back(u'%');  // any other % stays as it is
        return true;
    }
    ++i;
    return true;
}

// Reads the quoted argument that starts at line[i], a quote, into word and moves i past its
// closing quote; false with a problem.
bool read_quoted(std::u16string_view line, size_t& i, const ScriptArguments* arguments,
                 std::u16string& word, SplitProblem& problem) {
    const size_t opening = i;
    for (++i; i < line.size(); ++i) {
        if (line[i] != u'"') {
            if (!take_unit(line, i, arguments, word, problem)) return false;
        } else if (i + 1 < line.size() && line[i + 1] == u'"') {
            word.push_back(u'"');
            ++i;
        } else {
            ++i;
            if (i == line.size() || is_blank(line[i])) return true;
            problem = {i, "a closing quote must be followed by a blank, a tab or the line end"};
            return false;
        }
    }
    problem = {opening, "unterminated quote"};
    return false;
}

// Splits one line into its words and where each begins; false with a problem.
bool split_line(std::u16string_view line, const ScriptArguments* arguments,
                std::vector<std::u16string>& words, std::vector<size_t>& starts,
                SplitProblem& problem) {
    size_t i = 0;
    while (true) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i == line.size()) return true;
        starts.push_back(i);
        std::u16string& word = words.emplace_back();
        if (line[i] == u'"') {
            if (!read_quoted(line, i, arguments, word, problem)) return false;
            continue;
        }
        for (; i < line.size() && !is_blank(line[i]); ++i) {
            if (line[i] == u'"') {
                problem = {i, "a quote may only begin an argument"};
                return false;
            }
            if (!take_unit(line, i, arguments, word, problem)) return false;
        }
    }
}

constexpr const char* kSaveAsUtf8 = " (save the script as UTF-8)";

// Whether head may be the beginning of a byte-order mark (UTF-8, UTF-16 LE or BE) not yet whole.
bool could_begin_mark(std::string_view head) {
    constexpr std::string_view kMarks[] = {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
    return std::ranges::any_of(kMarks, [head](std::string_view mark) {
        return head.size() < mark.size() && mark.starts_with(head);
    });
}

// Why a line of a script is no text a call can be made of, at which unit; empty when it is.
// utf16_hint: the line is the first of a script whose bytes look like UTF-16.
std::string unusable_text(std::u16string_view line, bool utf16_hint, size_t& at) {
    for (at = 0; at < line.size(); ++at) {
        const char16_t c = line[at];
        // Arguments reach the library as terminated strings: a NUL would silently cut one short.
        if (c == u'\0') {
            if (utf16_hint) {
                return "the line holds a NUL character: the script looks like UTF-16 without a "
                       "byte-order mark" +
                       std::string(kSaveAsUtf8);
            }
            return "the line holds a NUL character";
        }
        if (is_high_surrogate(c) && at + 1 < line.size() && is_low_surrogate(line[at + 1])) {
            ++at;
        } else if (is_high_surrogate(c) || is_low_surrogate(c)) {
            return "the line holds half of a UTF-16 pair";
        }
    }
    return {};
}

}  // namespace

void ScriptParser::parse_line(std::u16string_view line, bool utf16_hint) {
    size_t at = 0;
    if (std::string why = unusable_text(line, utf16_hint, at); !why.empty()) {
        sink_.problem({number_, column_of(line, at), std::move(why)});
        return;
    }
    const size_t first = line.find_first_not_of(u" \t");
    if (first == line.npos || line[first] == u'#') return;
    std::vector<std::u16string> words;
    std::vector<size_t> starts;
    SplitProblem problem;
    if (!split_line(line, arguments_ ? &*arguments_ : nullptr, words, starts, problem)) {
        sink_.problem({number_, column_of(line, problem.at), problem.message});
        return;
    }
    ScriptCall call{number_, column_of(line, starts.front()), std::move(words.front()), {}, {}, {}};
    call.arguments.assign(std::make_move_iterator(words.begin() + 1),
                          std::make_move_iterator(words.end()));
    for (size_t word = 1; word < starts.size(); ++word) {
        call.argument_columns.push_back(column_of(line, starts[word]));
        call.argument_quoted.push_back(line[starts[word]] == u'"');
    }
    sink_.call(std::move(call));
}

void ScriptParser::end_line(std::string& line) {
    std::u16string text;
    if (!decode_utf8(line, text)) {
        // text holds what came before the first byte that is not UTF-8.
        sink_.problem({number_, column_of(text, text.size()),
                       "the line is not valid UTF-8" + std::string(kSaveAsUtf8)});
        return;
    }
    // A NUL in the first line may be the sign of UTF-16 without a byte-order mark.
    parse_line(text, number_ == 1 && looks_like_utf16(std::string_view(line)));
}

void ScriptParser::end_line(std::u16string& line) {
    parse_line(line, false);
}

template <typename Unit>
void ScriptParser::tell_too_long(const std::basic_string<Unit>& line) {
    sink_.problem({number_,
                   column_of(std::basic_string_view<Unit>(line), kLongestLine / sizeof(Unit)),
                   std::string("the line is longer than ") + kLongestLineText});
}

template <typename Unit>
void ScriptParser::end_held_line(std::basic_string<Unit>& line) {
    if (line.size() > kLongestLine / sizeof(Unit)) {
        tell_too_long(line);
    } else {
        end_line(line);
    }
}

// The units of one piece: held in line up to one unit past the longest line (a carriage return
// there may belong to the line end), each line handed on at its line feed, and a line found too
// long told at once and skipped up to its line feed.
template <typename Unit>
void ScriptParser::take(std::basic_string_view<Unit> units, std::basic_string<Unit>& line) {
    while (!units.empty()) {
        const size_t lf = units.find(Unit{'\n'});
        const std::basic_string_view<Unit> piece = units.substr(0, lf);
        if (!too_long_) {
            const size_t room = kLongestLine / sizeof(Unit) + 1 - line.size();
            line.append(piece.substr(0, room));
            if (piece.size() > room) {
                tell_too_long(line);
                too_long_ = true;
                std::basic_string<Unit>().swap(line);
            }
        }
        if (lf == units.npos) return;
        units.remove_prefix(lf + 1);
        if (!too_long_) {
            if (!line.empty() && line.back() == Unit{'\r'}) line.pop_back();
            end_held_line(line);
        }
        too_long_ = false;
        line.clear();
        ++number_;
    }
}

void ScriptParser::decide(std::string_view head) {
    if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) {
        encoding_ = head.starts_with("\xFF\xFE") ? Encoding::utf16le : Encoding::utf16be;
        head.remove_prefix(2);
    } else {
        encoding_ = Encoding::utf8;
        if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    }
    feed_decided(head);
}

void ScriptParser::feed(std::string_view bytes) {
    if (encoding_ == Encoding::undecided) {
        // One byte at a time, until the bytes are a byte-order mark or can begin none.
        while (!bytes.empty() && could_begin_mark(head_)) {
            head_.push_back(bytes.front());
            bytes.remove_prefix(1);
        }
        if (could_begin_mark(head_)) return;
        decide(head_);
        std::string().swap(head_);
    }
    feed_decided(bytes);
}

void ScriptParser::feed_decided(std::string_view bytes) {
    if (encoding_ == Encoding::utf8) {
        take(bytes, line8_);
        return;
    }
    const bool big_endian = encoding_ == Encoding::utf16be;
    std::u16string units;
    units.reserve(bytes.size() / 2 + 1);
    for (const char byte : bytes) {
        if (!odd_byte_) {
            odd_byte_ = byte;
            continue;
        }
        const auto first = static_cast<unsigned char>(*odd_byte_);
        const auto second = static_cast<unsigned char>(byte);
        units.push_back(
            static_cast<char16_t>(big_endian ? first << 8 | second : second << 8 | first));
        odd_byte_.reset();
    }
    take(std::u16string_view(units), line16_);
}

void ScriptParser::finish() {
    if (encoding_ == Encoding::undecided) {
        decide(head_);
        std::string().swap(head_);
    }
    const int last = number_;
    const int odd_column = column_of(line16_, line16_.size());
    if (!too_long_) {
        if (!line8_.empty()) end_held_line(line8_);
        if (!line16_.empty()) end_held_line(line16_);
    }
    too_long_ = false;
    if (odd_byte_) sink_.problem({last, odd_column, "the script ends inside a UTF-16 unit"});
}

void parse_script(std::string_view bytes, std::vector<ScriptCall>& calls,
                  std::vector<ScriptProblem>& problems, std::optional<ScriptArguments> arguments) {
    ScriptParser parser(
        {[&calls](ScriptCall&& call) { calls.push_back(std::move(call)); },
         [&problems](ScriptProblem&& problem) { problems.push_back(std::move(problem)); }},
        std::move(arguments));
    parser.feed(bytes);
    parser.finish();
}

std::u16string script_form(std::u16string_view argument) {
    if (!argument.empty() && argument.find_first_of(u" \t\"") == argument.npos) {
        return std::u16string(argument);
    }
    std::u16string quoted = u"\"";
    for (const char16_t c : argument) {
        quoted.push_back(c);
        if (c == u'"') quoted.push_back(c);
    }
    return quoted + u"\"";
}

}  // namespace veqhost
