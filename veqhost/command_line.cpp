/*
 * Turns the words after the program's name into a Request, and makes the usage and help texts from
 * the same tables that the words are checked against. Parsing is one pass from left to right: a
 * word is an option, the command, or an operand, depending on what has been read before it. Checks
 * that need the whole line, such as the number of operands, wait until the pass is over. A refused
 * line leaves its explanation in problem, followed by the general usage or by the help of the
 * command concerned.
 */
#include "command_line.h"

#include "function_help.h"
#include "text.h"

namespace veqhost {
namespace {

// One row of the option table. A non-empty value both names what the option needs in the help and
// makes the parser demand it, so a switch must leave it empty.
struct Option {
    std::string_view name;        // "--json"
    std::string_view short_name;  // "-h", or empty
    std::string_view value;       // what the option is followed by, or empty
    enum class Effect { library, json, no_slot, bail, check, help, version } effect;
    std::string_view summary;
    std::string_view example;
};

// Matching, suggestions, usage and help all read these rows, and the help prints them in this
// order. A new option needs a row here and, if its effect is new, a case in apply_option.
constexpr Option kOptions[] = {
    {"--library", "", "PATH", Option::Effect::library,
     "the library to load, else VEQ_LIBRARY's, else veqhost's own",
     "veqhost --library=lib/libveqappfuncs.so list"},
    {"--json", "", "", Option::Effect::json, "one JSON object a call; list and help print JSON too",
     "veqhost --json call sch_times_hundred 1.5"},
    {"--no-slot", "", "", Option::Effect::no_slot,
     "passes no error slot, so no report is delivered",
     "veqhost --no-slot call veqfdelete missing.txt"},
    {"--bail", "", "", Option::Effect::bail, "stops a run at the first call that delivers a report",
     "veqhost --bail run plot12.mac"},
    {"--check", "", "", Option::Effect::check,
     "history: also lists the lines that mislead the queries or that the writers did not write",
     "veqhost history --check plot12.img"},
    {"--help", "-h", "", Option::Effect::help, "prints this help", "veqhost -h"},
    {"--version", "-V", "", Option::Effect::version,
     "prints the version, the fault injection, the library loaded", "veqhost -V"},
};

// The option a word names, with the value glued to it by '=' when it has one.
const Option* find_option(std::u16string_view word, std::u16string& glued, bool& has_glued) {
    const std::string text = encode_utf8(word);
    for (const Option& option : kOptions) {
        if (text == option.name || (!option.short_name.empty() && text == option.short_name)) {
            has_glued = false;
            return &option;
        }
        // A value can be glued only to the long name of an option that takes one. "--json=1"
        // therefore matches no row and is refused as an unknown option.
        if (!option.value.empty() && text.size() > option.name.size() &&
            text.starts_with(option.name) && text[option.name.size()] == '=') {
            has_glued = true;
            // The length was measured in UTF-8 but cuts a UTF-16 word, which agrees because option
            // names are plain ASCII. For "--library=lib" the 9 units of the name and the '=' go,
            // and "lib" is left.
            glued = word.substr(option.name.size() + 1);
            return &option;
        }
    }
    return nullptr;
}

}  // namespace

namespace {

// The problem of an unknown word: the nearest of known as a suggestion when one is near.
std::string unknown(const std::string& what, std::u16string_view word,
                    const std::vector<std::u16string>& known, const std::string& usage) {
    // The word is escaped for display here, as it comes straight from the user. The usage goes
    // last, after the suggestion if there is one.
    std::string problem = "unknown " + what + " " + shown_text(word);
    const std::u16string nearest = nearest_name(word, known);
    if (!nearest.empty()) problem += "; did you mean " + shown_text(nearest) + "?";
    return problem + "\n" + usage;
}

// Long and short spellings both stand as candidates for a suggestion. Each is decoded straight
// into the element just added.
std::vector<std::u16string> option_names() {
    std::vector<std::u16string> names;
    for (const Option& option : kOptions) {
        decode_utf8(option.name, names.emplace_back());
        if (!option.short_name.empty()) decode_utf8(option.short_name, names.emplace_back());
    }
    return names;
}

// Applies option (its value read from the words after i where it takes one); false with a
// problem.
bool apply_option(const Option& option, std::u16string value, bool has_glued,
                  std::span<const std::u16string> words, size_t& i, Request& request,
                  std::string& problem, const std::string& usage) {
    // i is the index of the caller's loop, so taking the next word here also keeps the loop from
    // reading it again as an option or operand. Whatever follows is taken, even a word that begins
    // with '-'. A glued value leaves i alone.
    if (!option.value.empty() && !has_glued && i + 1 < words.size()) value = words[++i];
    // Reached when the option is the last word, when the word after it is empty, and for
    // "--library=" with nothing behind the '='.
    if (!option.value.empty() && value.empty()) {
        problem = std::string(option.name) + " needs a " + std::string(option.value) + "\n" + usage;
        return false;
    }
    switch (option.effect) {
        case Option::Effect::library: request.settings.library = value; break;
        case Option::Effect::json: request.settings.json = true; break;
        case Option::Effect::no_slot: request.settings.slot = false; break;
        case Option::Effect::bail: request.settings.bail = true; break;
        case Option::Effect::check: request.settings.check = true; break;
        case Option::Effect::help:
            // The position decides: "veqhost --help call" has no command yet and gives the general
            // help, while "veqhost call --help" gives the help of call.
            request.kind =
                request.command == nullptr ? Request::Kind::help : Request::Kind::command_help;
            break;
        case Option::Effect::version: request.kind = Request::Kind::version; break;
    }
    return true;
}

}  // namespace

// request is filled in as the words are read, so after a false return it may be partly set. Its
// command points into commands, so that table must outlive the request.
bool parse_command_line(std::span<const Command> commands, std::span<const std::u16string> words,
                        Request& request, std::string& problem) {
    const std::string usage = usage_text(commands);
    bool options_ended = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::u16string& word = words[i];
        // After call's function name every word is one of its arguments.
        const bool arguments_only = request.command != nullptr && request.command->name == "call" &&
                                    !request.operands.empty();
        // The "--" itself is dropped, and only the first one: a second is an operand. As an
        // argument of a called function it is kept too.
        if (!options_ended && !arguments_only && word == u"--") {
            options_ended = true;
            continue;
        }
        // A lone "-" is no option, since it stands for standard input as a script's name. In "call
        // --json sch_times_hundred -1.5" the word --json is still an option, but -1.5 comes after
        // the function's name and goes to the operands.
        if (!options_ended && !arguments_only && word.size() > 1 && word.starts_with(u"-")) {
            std::u16string value;
            bool has_glued = false;
            const Option* option = find_option(word, value, has_glued);
            if (option == nullptr) {
                problem = unknown("option", word, option_names(), usage);
                return false;
            }
            if (!apply_option(*option, value, has_glued, words, i, request, problem, usage)) {
                return false;
            }
            // --help and --version answer at once, whatever follows.
            if (request.kind != Request::Kind::command) return true;
            continue;
        }
        if (request.command == nullptr) {
            const std::string name = encode_utf8(word);
            std::vector<std::u16string> names;
            // The loop runs on after a match, so names is complete in either case; it is used only
            // when no command matched.
            for (const Command& command : commands) {
                if (command.name == name) request.command = &command;
                decode_utf8(command.name, names.emplace_back());
            }
            if (request.command == nullptr) {
                problem = unknown("command", word, names, usage);
                return false;
            }
            continue;
        }
        request.operands.push_back(word);
    }
    if (request.command == nullptr) {
        problem = "no command given\n" + usage;
        return false;
    }
    // Checked only now because --check may stand before the command word, when the command is not
    // yet known.
    if (request.settings.check && request.command->name != "history") {
        problem = "--check is an option of history only\n" + command_help_text(*request.command);
        return false;
    }
    // Both limits are inclusive: a command with least 1 and most 2 takes one or two words.
    const size_t given = request.operands.size();
    if (given < request.command->least || given > request.command->most) {
        problem = "wrong arguments for " + std::string(request.command->name) + "\n" +
                  command_help_text(*request.command);
        return false;
    }
    return true;
}

std::string command_help_text(const Command& command) {
    std::string text = "usage: veqhost ";
    if (!command.options.empty()) text += std::string(command.options) + " ";
    text += std::string(command.name);
    if (!command.operands.empty()) text += " " + std::string(command.operands);
    return text + "\n" + std::string(command.summary) +
           "\nexample: " + std::string(command.example) + "\n";
}

std::string usage_text(std::span<const Command> commands) {
    std::string text;
    // Only the first line carries "usage: "; the later ones begin with seven blanks, the same
    // width, so that every "veqhost" lines up.
    const char* opening = "usage: ";
    for (const Command& command : commands) {
        text += std::string(opening) + "veqhost ";
        if (!command.options.empty()) text += std::string(command.options) + " ";
        text += std::string(command.name);
        if (!command.operands.empty()) text += " " + std::string(command.operands);
        text += "\n";
        opening = "       ";
    }
    text += std::string(opening) + "veqhost";
    const char* separator = " ";
    for (const Option& option : kOptions) {
        // The closing line shows only the options that work without a command: "veqhost --help |
        // -h | --version | -V". Both rows have a short name, which the joining below relies on.
        if (option.effect != Option::Effect::help && option.effect != Option::Effect::version)
            continue;
        text += separator + std::string(option.name) + " | " + std::string(option.short_name);
        separator = " | ";
    }
    return text + "\n";
}

std::string help_text(std::span<const Command> commands) {
    // Each entry: its words padded to a column, what it does, then an example below.
    const auto entry = [](std::string words, std::string_view summary, std::string_view example) {
        // At least two blanks always separate the words from the summary. Words of up to 20
        // characters are padded to 22, which with the two leading blanks puts the summary in
        // column 24, where the example below it also starts; longer words push only their own
        // summary to the right.
        words.resize(std::max<size_t>(words.size() + 2, 22), ' ');
        return "  " + words + std::string(summary) + "\n" + std::string(24, ' ') +
               "example: " + std::string(example) + "\n";
    };
    std::string text = usage_text(commands) + "\ncommands:\n";
    for (const Command& command : commands) {
        std::string words(command.name);
        if (!command.operands.empty()) words += " " + std::string(command.operands);
        text += entry(words, command.summary, command.example);
    }
    text += "\noptions:\n";
    for (const Option& option : kOptions) {
        std::string words = option.short_name.empty() ? "" : std::string(option.short_name) + ", ";
        words += std::string(option.name);
        if (!option.value.empty()) words += " " + std::string(option.value);
        text += entry(words, option.summary, option.example);
    }
    return text +
           "\nOptions may come before or after the command, up to a function's name: every word\n"
           "after it is one of its arguments; -- ends the options. In a script, inside double "
           "quotes every character stands for itself but\n"
           "the double quote, which is written twice: \"C:\\temp\\new plot.img\", \"say "
           "\"\"hi\"\"\".\n"
           "\nexit status: 0 no report delivered, 1 a report delivered, 2 the command line, the\n"
           "script or the library could not be used, or the output could not be written\n";
}

}  // namespace veqhost
