/*
 * Turns the bytes of a macro script into calls, and an argument back into script text.
 * parse_script takes one line at a time, decodes it, skips it if it is blank or a comment, and has
 * split_line cut it into words, with read_quoted handling the quoted ones. The first bad line ends
 * the parse, and calls from the lines before it remain in the list.
 */
#include "script.h"

#include "text.h"

namespace host {
namespace {

bool is_blank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Reads the quoted argument that starts at line[i], a quote, into word and moves i past its
// closing quote; false with a problem.
bool read_quoted(std::u16string_view line, size_t& i, std::u16string& word, std::string& problem) {
    // Starts behind the opening quote. In "a""b" the doubled quote adds one quote and skips the
    // second, giving a"b.
    for (++i; i < line.size(); ++i) {
        if (line[i] != u'"') {
            word.push_back(line[i]);
        } else if (i + 1 < line.size() && line[i + 1] == u'"') {
            word.push_back(u'"');
            ++i;
        } else {
            ++i;
            if (i == line.size() || is_blank(line[i])) return true;
            problem = "a closing quote must be followed by a blank, a tab or the line end";
            return false;
        }
    }
    problem = "unterminated quote";
    return false;
}

// Splits one line into its words; false with a problem.
bool split_line(std::u16string_view line, std::vector<std::u16string>& words,
                std::string& problem) {
    size_t i = 0;
    while (true) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i == line.size()) return true;
        // Added before the quote is looked at, so that "" yields an empty word rather than none.
        std::u16string& word = words.emplace_back();
        if (line[i] == u'"') {
            if (!read_quoted(line, i, word, problem)) return false;
            continue;
        }
        for (; i < line.size() && !is_blank(line[i]); ++i) {
            if (line[i] == u'"') {
                problem = "a quote may only begin an argument";
                return false;
            }
            word.push_back(line[i]);
        }
    }
}

}  // namespace

bool parse_script(std::string_view bytes, std::vector<ScriptCall>& calls, int& bad_line,
                  std::string& problem) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    int number = 0;
    while (!bytes.empty()) {
        ++number;
        const size_t lf = bytes.find('\n');
        std::string_view raw = bytes.substr(0, lf);
        bytes.remove_prefix(lf == bytes.npos ? bytes.size() : lf + 1);
        // A carriage return at the very end of the script, with no line feed after it, is kept as
        // part of the line.
        if (!raw.empty() && raw.back() == '\r' && lf != std::string_view::npos)
            raw.remove_suffix(1);
        // Set for every line, so it names a bad line only when the result is false.
        bad_line = number;
        std::u16string line;
        if (!decode_utf8(raw, line)) {
            problem = "the line is not valid UTF-8";
            return false;
        }
        // Arguments reach the library as terminated strings: a NUL would silently cut one short.
        if (line.find(u'\0') != line.npos) {
            problem = "the line holds a NUL character";
            return false;
        }
        const size_t first = line.find_first_not_of(u" \t");
        if (first == line.npos || line[first] == u'#') continue;
        std::vector<std::u16string> words;
        if (!split_line(line, words, problem)) return false;
        // The line has a character that is not blank, so split_line has produced at least one word
        // and front() exists.
        ScriptCall call{number, std::move(words.front()), {}};
        call.arguments.assign(std::make_move_iterator(words.begin() + 1),
                              std::make_move_iterator(words.end()));
        calls.push_back(std::move(call));
    }
    return true;
}

std::u16string script_form(std::u16string_view argument) {
    // An empty argument must be quoted too, or it would vanish between the blanks.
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

}  // namespace host
