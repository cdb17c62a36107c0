// veqhost: a command-line host for the application-function library. It loads the library,
// asks it for its function names and calls the functions by name, from the command line or from
// a macro script, printing each result and delivered report.
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "calls.h"
#include "command_line.h"
#include "function_help.h"
#include "history_command.h"
#include "library.h"
#include "output.h"
#include "platform.h"
#include "prompt_reader.h"
#include "script_commands.h"
#include "text.h"

namespace {

using veqhost::call_and_print;
using veqhost::check_script;
using veqhost::kSuccess;
using veqhost::kUnusable;
using veqhost::no_such_function;
using veqhost::output_written;
using veqhost::resolve;
using veqhost::run_script;
using veqhost::unusable;

// --version's second line: whether this build's zCommon can be told to fail operations.
#if VEQ_FAULT_INJECTION
constexpr const char* kFaultInjection = "fault injection: ZCOMMON_FAIL and ztst_SetFailures\n";
#else
constexpr const char* kFaultInjection = "fault injection: none (ZCOMMON_FAIL has no effect)\n";
#endif

// Items one a line, or with json one JSON array of them; each item is already in its form.
void print_listing(const std::vector<std::string>& items, bool json) {
    std::string text = json ? "[" : "";
    for (const std::string& item : items) {
        if (json && text.size() > 1) text += ",";
        text += item;
        if (!json) text += "\n";
    }
    veqhost::write_output(json ? text + "]\n" : text);
}

// Loads the library the settings name, else VEQ_LIBRARY's, else the one beside veqhost. An
// empty VEQ_LIBRARY counts as not set; one that is not UTF-8 is refused, as no UTF-16 name
// would stand for its bytes and another file might be loaded.
bool load(const veqhost::Settings& settings, veqhost::Library& library, std::u16string& path,
          std::string& problem) {
    path = settings.library;
    if (path.empty()) {
        const veqhost::Variable variable = veqhost::environment("VEQ_LIBRARY", path);
        if (variable == veqhost::Variable::not_utf8) {
            problem = "the environment variable VEQ_LIBRARY is not valid UTF-8";
            return false;
        }
        if (variable == veqhost::Variable::unset || path.empty()) {
            path = veqhost::default_library_path();
        }
    }
    return library.load(path, problem);
}

int list_names(const veqhost::Invocation& invocation) {
    const bool json = invocation.settings.json;
    std::vector<std::string> names;
    for (const auto& name : invocation.library->names()) {
        names.push_back(json ? veqhost::json_string(name) : veqhost::encode_utf8(name));
    }
    print_listing(names, json);
    return kSuccess;
}

int call_function(const veqhost::Invocation& invocation) {
    const auto& operands = invocation.operands;
    std::string problem;
    veq_ApplicationFunction function = resolve(*invocation.library, operands.front(), problem);
    if (function == nullptr) return unusable(veqhost::shown_utf8(problem));
    return call_and_print(invocation.settings, function, operands.front(),
                          {operands.begin() + 1, operands.end()}, std::nullopt);
}

const veqhost::Command* find_command(std::u16string_view name);

// help: the description of the function named (or the help of the command named), or with no
// name every function's usage line and summary (in JSON every description). Needs no library.
int describe(const veqhost::Invocation& invocation) {
    const veqhost::Settings& settings = invocation.settings;
    const auto& operands = invocation.operands;
    if (operands.empty()) {
        std::vector<std::string> usages;
        for (const veqhost::FunctionHelp& help : veqhost::function_help()) {
            usages.push_back(settings.json
                                 ? veqhost::help_json(help)
                                 : std::string(help.name) + " " + std::string(help.usage) +
                                       "\n    " + std::string(help.summary));
        }
        print_listing(usages, settings.json);
        return kSuccess;
    }
    // No function has a command's name.
    if (const veqhost::Command* command = find_command(operands.front())) {
        veqhost::write_output(veqhost::command_help_text(*command));
        return kSuccess;
    }
    const veqhost::FunctionHelp* help = veqhost::find_function_help(operands.front());
    if (help == nullptr) {
        std::vector<std::u16string> known;
        for (const veqhost::FunctionHelp& entry : veqhost::function_help()) {
            veqhost::decode_utf8(entry.name, known.emplace_back());
        }
        return unusable(veqhost::shown_utf8(no_such_function(
            operands.front(), known, "veqhost knows no function ", "veqhost help lists them")));
    }
    veqhost::write_output(settings.json ? veqhost::help_json(*help) + "\n"
                                        : veqhost::help_text(*help));
    return kSuccess;
}

constexpr size_t kAny = std::numeric_limits<size_t>::max();

constexpr veqhost::Command kCommands[] = {
    {"list", "[--library PATH] [--json]", "", 0, 0, true, list_names,
     "prints the library's function names, one a line, in table order", "veqhost list"},
    {"call", "[--library PATH] [--json] [--no-slot]", "NAME [ARG ...]", 1, kAny, true,
     call_function, "calls one function; every word after NAME is one of its arguments",
     "veqhost call veqformatname \"plot 12\""},
    {"run", "[--library PATH] [--json] [--no-slot] [--bail]", "SCRIPT|- [ARG ...]", 1, kAny, true,
     run_script,
     "runs a macro script, a call a line; - reads standard input; given ARGs, %1 to %9 in the "
     "script stand for them and %% for a percent sign",
     "veqhost run tag.mac plot12.img"},
    {"check", "[--library PATH] [--json]", "SCRIPT|- [ARG ...]", 1, kAny, true, check_script,
     "checks a macro script without calling anything: every line that cannot run, and every "
     "argument count the function's usage does not allow; ARGs as for run",
     "veqhost check plot12.mac"},
    {"history", "[--library PATH] [--json]", "[--check] FILE|- ...", 1, kAny, true,
     veqhost::show_history,
     "shows a history (FILE, or the history of the image FILE) line by line, the latest core "
     "process marked, and what the queries answer; --check adds the lines that mislead them; "
     "several files are shown in turn; - reads standard input",
     "veqhost history --check plot12.img"},
    {"help", "[--json]", "[NAME|COMMAND]", 0, 1, false, describe,
     "prints a function's arguments and result, or a command's usage; without NAME, every "
     "function",
     "veqhost help sch_entry"},
};

const veqhost::Command* find_command(std::u16string_view name) {
    for (const veqhost::Command& command : kCommands) {
        if (veqhost::encode_utf8(name) == command.name) return &command;
    }
    return nullptr;
}

// --version: veqhost's version, whether its zCommon injects faults, and the library it loads.
int version(const veqhost::Settings& settings) {
    std::string text = "veqhost " VEQ_VERSION "\n" + std::string(kFaultInjection);
    veqhost::Library library;
    std::u16string path;
    std::string problem;
    if (load(settings, library, path, problem)) {
        const size_t count = library.names().size();
        text += "library: " + veqhost::shown_text(path) + ", " + std::to_string(count) +
                (count == 1 ? " function\n" : " functions\n");
    } else {
        text += "library: none loaded: " + problem + "\n";
    }
    text += "line editing at run's prompt: " + std::string(veqhost::PromptReader::editing()) + "\n";
    veqhost::write_output(text);
    return kSuccess;
}

int run_command_line(const std::vector<std::u16string>& words) {
    veqhost::Request request;
    std::string problem;
    if (!veqhost::parse_command_line(kCommands, words, request, problem)) return unusable(problem);
    switch (request.kind) {
        case veqhost::Request::Kind::help:
            veqhost::write_output(veqhost::help_text(kCommands));
            return kSuccess;
        case veqhost::Request::Kind::version: return version(request.settings);
        case veqhost::Request::Kind::command_help:
            veqhost::write_output(veqhost::command_help_text(*request.command));
            return kSuccess;
        case veqhost::Request::Kind::command: break;
    }
    veqhost::Library library;
    if (request.command->needs_library) {
        std::u16string path;
        if (!load(request.settings, library, path, problem)) return unusable(problem);
    }
    return request.command->run({request.settings,
                                 request.command->needs_library ? &library : nullptr,
                                 request.operands, kCommands});
}

}  // namespace

int main(int argc, char** argv) {
    veqhost::prepare_output();
    std::vector<std::u16string> words;
    std::string problem;
    if (!veqhost::load_common_library(problem)) return unusable(problem);
    if (!veqhost::program_arguments(argc, argv, words, problem)) return unusable(problem);
    int status = kUnusable;
    try {
        status = run_command_line(words);
    } catch (const std::bad_alloc&) {
        return unusable("out of memory");
    } catch (const std::exception& error) {
        return unusable(error.what());
    }
    // What list, help and --version printed is checked here; a call's output after each call.
    if (status != kUnusable && !output_written()) return kUnusable;
    return status;
}
