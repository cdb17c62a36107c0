// Calling one function as veqhost does for every command: finding its export by name, with the
// nearest name as a suggestion when there is none, and printing what the call gave.
#ifndef VEQHOST_CALLS_H
#define VEQHOST_CALLS_H

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "library.h"

namespace veqhost {

// Where a script's call stands: the script's name as given ("-" for standard input) and its line.
struct ScriptPlace {
    std::string script;
    int line;
};

// Calls one function, prints what it gave and releases it: kReported when a report was
// delivered, kUnusable when the output could not be written.
int call_and_print(const Settings& settings, veq_ApplicationFunction function,
                   const std::u16string& name, const std::vector<std::u16string>& arguments,
                   const std::optional<ScriptPlace>& place);

// The problem of a name that is not among names: the nearest one as a suggestion when one is
// near, else where the names are. opening says whose names they are. The name stays as given,
// for --json to carry whole: text output shows the problem with shown_utf8.
std::string no_such_function(const std::u16string& name, const std::vector<std::u16string>& names,
                             const std::string& opening, const std::string& listing);

// The function's export, or a problem naming what is missing (the name as given, unescaped).
veq_ApplicationFunction resolve(const Library& library, const std::u16string& name,
                                std::string& problem);

}  // namespace veqhost

#endif
