// What veqhost tells people about the application functions: one description per function
// (its arguments and its result), and the nearest known name for a name that is misspelt.
#ifndef VEQHOST_FUNCTION_HELP_H
#define VEQHOST_FUNCTION_HELP_H

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veqhost {

struct FunctionHelp {
    std::string_view name;
    std::string_view usage;      // the arguments in a call, e.g. "FILE NEW_NAME"
    std::string_view summary;    // what the function does, one sentence
    std::string_view arguments;  // one line an argument: "NAME  meaning", lines joined by '\n'
    std::string_view result;     // what it returns
};

// An argument as the usage shows it: inside [ ] it may be left out, followed by "..." (or
// named again) it may be given more than once.
struct UsageArgument {
    std::string_view name;
    bool optional = false;
    bool repeated = false;
};

// The descriptions, in the library's table order.
std::span<const FunctionHelp> function_help();
// The description of name, or null.
const FunctionHelp* find_function_help(std::u16string_view name);
// "usage: veqhost call NAME ARGUMENTS" and a line feed.
std::string usage_line(const FunctionHelp& help);
// The arguments of the usage, each once, in the order they first appear: "HISTORY PARAMETER
// [PARAMETER ...]" gives HISTORY, then PARAMETER required and repeated; "[ANY ...]" gives ANY
// optional and repeated.
std::vector<UsageArgument> usage_arguments(const FunctionHelp& help);
// Whether the function takes count arguments, as its usage shows them.
bool takes(const FunctionHelp& help, size_t count);
// What `veqhost help NAME` prints, ending with a line feed.
std::string help_text(const FunctionHelp& help);
// The same as one JSON object: name, arguments (each with name, meaning, optional and repeated,
// as the usage shows them), result (null for a function that always returns null, else what it
// returns in words), summary.
std::string help_json(const FunctionHelp& help);

// The name of names nearest to name (fewest single-character edits, a swap of two neighbouring
// characters counting one, letter case ignored), or ""
// when none is near enough to be what was meant.
std::u16string nearest_name(std::u16string_view name, const std::vector<std::u16string>& names);

}  // namespace veqhost

#endif
