// Macro scripts: one call a line, "NAME ARG ...".
#ifndef VEQHOST_SCRIPT_H
#define VEQHOST_SCRIPT_H

#include <string>
#include <string_view>
#include <vector>

namespace veqhost {

struct ScriptCall {
    int line;    // counted from 1
    int column;  // of the name, in characters from 1
    std::u16string name;
    std::vector<std::u16string> arguments;
};

// A line that cannot be run, and why; the column in characters from 1.
struct ScriptProblem {
    int line;
    int column;
    std::string message;
};

// Parses a whole script into the calls of its lines and a problem for each line that cannot be
// parsed (a misplaced or unterminated quote, bytes that are not UTF-8, a NUL character).
// Arguments are separated by blanks or tabs. Inside double quotes every character stands for
// itself (a backslash and a tab too, so Windows paths pass unchanged), but a double quote, which
// is written twice; "" alone is the empty argument. A quote may only begin an argument, and a
// closing quote must be followed by a blank, a tab or the line end. Empty lines and lines whose
// first word starts with # are skipped; a carriage return before a line feed is dropped. The
// script is UTF-8 (a byte-order mark dropped), or UTF-16 with a byte-order mark (LE or BE).
void parse_script(std::string_view bytes, std::vector<ScriptCall>& calls,
                  std::vector<ScriptProblem>& problems);

// An argument as a script line writes it: unchanged when it can stand alone, else in quotes
// with its quotes doubled.
std::u16string script_form(std::u16string_view argument);

}  // namespace veqhost

#endif
