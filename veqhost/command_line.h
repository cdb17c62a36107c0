// veqhost's command line: its options and commands as tables, from which the usage and --help
// are made and by which the words are checked.
#ifndef VEQHOST_COMMAND_LINE_H
#define VEQHOST_COMMAND_LINE_H

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veqhost {

// veqhost's exit statuses.
inline constexpr int kSuccess = 0;   // no report delivered, nothing found
inline constexpr int kReported = 1;  // a report delivered, or something found
inline constexpr int kUnusable = 2;  // the command line, a file or the library could not be used

// What the options chose.
struct Settings {
    std::u16string library;  // empty: VEQ_LIBRARY, else the library beside veqhost
    bool json = false;
    bool slot = true;
    bool bail = false;
    bool check = false;  // history: also the lines that mislead the queries
};

class Library;
struct Command;

// What a command is given: the settings, the loaded library (null for a command that needs
// none), the words after the command, and the command table (run's prompt offers help).
struct Invocation {
    const Settings& settings;
    const Library* library;
    std::span<const std::u16string> operands;
    std::span<const Command> commands;
};

struct Command {
    std::string_view name;
    std::string_view options;   // the options that matter to it, as the usage shows them
    std::string_view operands;  // its words, as the usage shows them
    size_t least;               // how many words it takes
    size_t most;
    bool needs_library;
    int (*run)(const Invocation& invocation);
    std::string_view summary;
    std::string_view example;
};

// What the command line asks for: --help, --version, a command's own help, or a command with
// its words.
struct Request {
    enum class Kind { help, version, command_help, command } kind = Kind::command;
    Settings settings;
    const Command* command = nullptr;
    std::vector<std::u16string> operands;
};

// Reads the options and the command with its words; false with a problem, which ends with the
// usage. Options may stand before and after the command word, up to the function name of call
// (every word after it is an argument) and on either side of a script; "--" ends the options.
// COMMAND --help asks for that command's help. An unknown command or option is refused with the
// nearest one as a suggestion.
bool parse_command_line(std::span<const Command> commands, std::span<const std::u16string> words,
                        Request& request, std::string& problem);

// The usage lines, then for --help every command and option with its example and the exit
// statuses.
std::string usage_text(std::span<const Command> commands);
// A command's usage line, summary and example.
std::string command_help_text(const Command& command);
std::string help_text(std::span<const Command> commands);

}  // namespace veqhost

#endif
