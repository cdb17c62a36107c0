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

// Where a line cannot be split, and why.
struct SplitProblem {
    size_t at;  // unit index
    std::string message;
};

// Reads the quoted argument that starts at line[i], a quote, into word and moves i past its
// closing quote; false with a problem.
bool read_quoted(std::u16string_view line, size_t& i, std::u16string& word, SplitProblem& problem) {
    const size_t opening = i;
    for (++i; i < line.size(); ++i) {
        if (line[i] != u'"') {
            word.push_back(line[i]);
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
bool split_line(std::u16string_view line, std::vector<std::u16string>& words,
                std::vector<size_t>& starts, SplitProblem& problem) {
    size_t i = 0;
    while (true) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i == line.size()) return true;
        starts.push_back(i);
        std::u16string& word = words.emplace_back();
        if (line[i] == u'"') {
            if (!read_quoted(line, i, word, problem)) return false;
            continue;
        }
        for (; i < line.size() && !is_blank(line[i]); ++i) {
            if (line[i] == u'"') {
                problem = {i, "a quote may only begin an argument"};
                return false;
            }
            word.push_back(line[i]);
        }
    }
}

constexpr const char* kSaveAsUtf8 = " (save the script as UTF-8)";

// The lines of a script in UTF-16 after its byte-order mark, big-endian or not; a problem when
// it ends inside a unit.
std::vector<std::u16string> utf16_lines(std::string_view bytes, bool big_endian,
                                        std::vector<ScriptProblem>& problems) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        text.push_back(
            static_cast<char16_t>(big_endian ? first << 8 | second : second << 8 | first));
    }
    std::vector<std::u16string> lines;
    for (size_t from = 0; from < text.size();) {
        const size_t lf = text.find(u'\n', from);
        lines.push_back(text.substr(from, lf == text.npos ? text.npos : lf - from));
        if (lf != text.npos && !lines.back().empty() && lines.back().back() == u'\r') {
            lines.back().pop_back();
        }
        from = lf == text.npos ? text.size() : lf + 1;
    }
    if (bytes.size() % 2 != 0) {
        problems.push_back({static_cast<int>(std::max<size_t>(lines.size(), 1)), 1,
                            "the script ends inside a UTF-16 unit"});
    }
    return lines;
}

// Whether bytes without a byte-order mark look like UTF-16: in the first few units, most of the
// high bytes (the odd bytes for little-endian, the even ones for big-endian) are zero, as they
// are for text in Latin letters. One zero byte somewhere is no such sign.
bool looks_like_utf16(std::string_view bytes) {
    constexpr size_t kUnitsLooked = 32;
    const size_t units = std::min(bytes.size() / 2, kUnitsLooked);
    if (units < 2) return false;
    size_t zero_even = 0;
    size_t zero_odd = 0;
    for (size_t i = 0; i < units; ++i) {
        if (bytes[2 * i] == '\0') ++zero_even;
        if (bytes[2 * i + 1] == '\0') ++zero_odd;
    }
    return std::max(zero_even, zero_odd) * 2 > units;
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

// Adds the call of one line, or its problem.
void parse_line(std::u16string_view line, int number, bool utf16_hint,
                std::vector<ScriptCall>& calls, std::vector<ScriptProblem>& problems) {
    size_t at = 0;
    if (std::string why = unusable_text(line, utf16_hint, at); !why.empty()) {
        problems.push_back({number, column_of(line, at), std::move(why)});
        return;
    }
    const size_t first = line.find_first_not_of(u" \t");
    if (first == line.npos || line[first] == u'#') return;
    std::vector<std::u16string> words;
    std::vector<size_t> starts;
    SplitProblem problem;
    if (!split_line(line, words, starts, problem)) {
        problems.push_back({number, column_of(line, problem.at), problem.message});
        return;
    }
    ScriptCall call{number, column_of(line, starts.front()), std::move(words.front()), {}};
    call.arguments.assign(std::make_move_iterator(words.begin() + 1),
                          std::make_move_iterator(words.end()));
    calls.push_back(std::move(call));
}

}  // namespace

void parse_script(std::string_view bytes, std::vector<ScriptCall>& calls,
                  std::vector<ScriptProblem>& problems) {
    const bool little = bytes.starts_with("\xFF\xFE");
    if (little || bytes.starts_with("\xFE\xFF")) {
        const std::vector<std::u16string> lines = utf16_lines(bytes.substr(2), !little, problems);
        for (size_t i = 0; i < lines.size(); ++i) {
            parse_line(lines[i], static_cast<int>(i + 1), false, calls, problems);
        }
        std::stable_sort(problems.begin(), problems.end(),
                         [](const auto& a, const auto& b) { return a.line < b.line; });
        return;
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    const bool utf16_hint = looks_like_utf16(bytes);
    for (int number = 1; !bytes.empty(); ++number) {
        const size_t lf = bytes.find('\n');
        std::string_view raw = bytes.substr(0, lf);
        bytes.remove_prefix(lf == bytes.npos ? bytes.size() : lf + 1);
        if (!raw.empty() && raw.back() == '\r' && lf != std::string_view::npos) {
            raw.remove_suffix(1);
        }
        std::u16string line;
        if (!decode_utf8(raw, line)) {
            // line holds what came before the first byte that is not UTF-8.
            problems.push_back({number, column_of(line, line.size()),
                                "the line is not valid UTF-8" + std::string(kSaveAsUtf8)});
            continue;
        }
        parse_line(line, number, number == 1 && utf16_hint, calls, problems);
    }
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
