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

// Parses a whole script. Arguments are separated by blanks or tabs; an argument in double quotes
// may hold blanks and the escapes \\ \" \t \n \r, and "" is the empty argument; empty lines and
// lines whose first word starts with # are skipped; a byte-order mark and a carriage return before
// a line feed are dropped. False with the line's number and the problem for a line that cannot be
// parsed (an unterminated quote, an unknown escape, bytes that are not UTF-8, a NUL character).
bool parse_script(std::string_view bytes, std::vector<ScriptCall>& calls, int& bad_line,
                  std::string& problem);

}  // namespace host

#endif
