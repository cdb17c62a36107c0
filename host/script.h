// Macro scripts: one call a line, "NAME ARG ...".
#ifndef VEQHOST_SCRIPT_H
#define VEQHOST_SCRIPT_H

#include <string>
#include <string_view>
#include <vector>

namespace host {

struct ScriptCall {
    int line;  // counted from 1
    std::u16string name;
    std::vector<std::u16string> arguments;
};

// Parses a whole script. Arguments are separated by blanks or tabs. Inside double quotes every
// character stands for itself (a backslash and a tab too, so Windows paths pass unchanged), but a
// double quote, which is written twice; "" alone is the empty argument. A quote may only begin an
// argument, and a closing quote must be followed by a blank, a tab or the line end. Empty lines
// and lines whose first word starts with # are skipped; a byte-order mark and a carriage return
// before a line feed are dropped. False with the line's number and the problem for a line that
// cannot be parsed (a misplaced or unterminated quote, bytes that are not UTF-8, a NUL character).
bool parse_script(std::string_view bytes, std::vector<ScriptCall>& calls, int& bad_line,
                  std::string& problem);

// An argument as a script line writes it: unchanged when it can stand alone, else in quotes
// with its quotes doubled.
std::u16string script_form(std::u16string_view argument);

}  // namespace host

#endif
