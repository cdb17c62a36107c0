#include "script.h"

#include "text.h"

namespace host {
namespace {

bool is_blank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Splits one line into its words; false with a problem.
bool split_line(std::u16string_view line, std::vector<std::u16string>& words,
                std::string& problem) {
    size_t i = 0;
    while (true) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i == line.size()) return true;
        std::u16string word;
        while (i < line.size() && !is_blank(line[i])) {
            if (line[i] != u'"') {
                word.push_back(line[i++]);
                continue;
            }
            for (++i;; ++i) {
                if (i == line.size()) {
                    problem = "unterminated quote";
                    return false;
                }
                if (line[i] == u'"') break;
                if (line[i] != u'\\') {
                    word.push_back(line[i]);
                    continue;
                }
                if (++i == line.size()) {
                    problem = "unterminated quote";
                    return false;
                }
                switch (line[i]) {
                    case u'\\': word.push_back(u'\\'); break;
                    case u'"': word.push_back(u'"'); break;
                    case u't': word.push_back(u'\t'); break;
                    case u'n': word.push_back(u'\n'); break;
                    case u'r': word.push_back(u'\r'); break;
                    default:
                        problem = "unknown escape \\" + encode_utf8(line.substr(i, 1));
                        return false;
                }
            }
            ++i;  // past the closing quote
        }
        words.push_back(std::move(word));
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
        if (!raw.empty() && raw.back() == '\r' && lf != std::string_view::npos)
            raw.remove_suffix(1);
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
        ScriptCall call{number, std::move(words.front()), {}};
        call.arguments.assign(std::make_move_iterator(words.begin() + 1),
                              std::make_move_iterator(words.end()));
        calls.push_back(std::move(call));
    }
    return true;
}

}  // namespace host
