// veqhost: a command-line host for the application-function library. It loads the library,
// asks it for its function names and calls the functions by name, from the command line or from
// a macro script, printing each result and delivered report.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "function_help.h"
#include "library.h"
#include "output.h"
#include "platform.h"
#include "script.h"
#include "text.h"

namespace {

// The values rise with gravity, and run_script merges the statuses of its calls with std::max, so
// a new or changed value has to keep this order.
constexpr int kSuccess = 0;
constexpr int kReported = 1;
constexpr int kUnusable = 2;

// Goes to standard output for --help, and to standard error behind the problem when the command
// line is wrong.
constexpr const char* kUsage =
    "usage: veqhost [--library PATH] list\n"
    "       veqhost [--library PATH] [--json] [--no-slot] call NAME [ARG ...]\n"
    "       veqhost [--library PATH] [--json] [--no-slot] run SCRIPT|-\n"
    "       veqhost help [NAME]\n"
    "       veqhost --help | --version\n";

// --help: the usage, then every command and option with an example.
constexpr const char* kCommands =
    "\n"
    "commands:\n"
    "  list        prints the library's function names, one a line, in table order\n"
    "              example: veqhost list\n"
    "  call NAME   calls one function; every word after NAME is one of its arguments\n"
    "              example: veqhost call veqformatname \"plot 12\"\n"
    "  run SCRIPT  runs a macro script, one call a line (NAME ARG ...); - reads standard input\n"
    "              example: veqhost run examples/plot12\n"
    "  help NAME   prints a function's arguments and result; without NAME, every function\n"
    "              example: veqhost help sch_entry\n"
    "\n"
    "options:\n"
    "  --library PATH  the library to load (else VEQ_LIBRARY, else veqhost's own)\n"
    "                  example: veqhost --library build/native/bin/libveqappfuncs.so list\n"
    "  --json          one JSON object a call: call, args, result and report\n"
    "                  example: veqhost --json call sch_times_hundred 1.5\n"
    "  --no-slot       passes no error slot, so no report is delivered\n"
    "                  example: veqhost --no-slot call veqfdelete missing.txt\n"
    "\n"
    "exit status: 0 no report delivered, 1 a report delivered, 2 the command line, the script\n"
    "or the library could not be used\n";

// --version's second line: whether this build's zCommon can be told to fail operations.
#if VEQ_FAULT_INJECTION
constexpr const char* kFaultInjection = "fault injection: ZCOMMON_FAIL and ztst_SetFailures";
#else
constexpr const char* kFaultInjection = "fault injection: none (ZCOMMON_FAIL has no effect)";
#endif

// What run gathers from the words before the command. An empty library means that none was named,
// which makes run turn to VEQ_LIBRARY and then to the default path.
struct Options {
    std::u16string library;
    bool json = false;
    bool slot = true;
};

// Returns the status as well as printing, so that a caller can leave with a single return
// statement. It ends the message with a line feed itself.
int unusable(const std::string& problem) {
    std::fprintf(stderr, "veqhost: %s\n", problem.c_str());
    return kUnusable;
}

// Flushes standard output. False when a write of it failed, which is then told on standard
// error, but for a broken pipe: its reader has gone and wants nothing more.
bool output_written() {
    // Flushing brings out a failure of bytes still in the buffer. The error flag adds one from an
    // earlier write, which stays set even when this flush succeeds.
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
    // Taken before anything else is called, since the printing below may itself change errno.
    const int error = errno;
    // The write fails with EPIPE, rather than ending the process, only because main called
    // prepare_output first. The result is still false, so the exit status becomes 2 without a
    // message.
    if (error != EPIPE) {
        std::fprintf(stderr, "veqhost: cannot write the output: %s\n", std::strerror(error));
    }
    return false;
}

// Calls one function, prints what it gave and releases it: kReported when a report was
// delivered, kUnusable when the output could not be written.
int call_and_print(const Options& options, veq_ApplicationFunction function,
                   const std::u16string& name, const std::vector<std::u16string>& arguments) {
    // The result list and the report chain belong to this function from here on, so a return added
    // before the two releases below would leak them.
    const host::Outcome outcome = host::Library::call(function, arguments, options.slot);
    if (options.json) {
        host::print_json(stdout, name, arguments, outcome);
    } else {
        host::print_text(stdout, outcome);
    }
    // Noted before the release, because the pointer may not be used once the report is gone.
    const bool reported = outcome.report != nullptr;
    zstr_StringListDelete(outcome.result, nullptr);
    zerr_ReleaseErrorReport(outcome.report);
    // Lost output outranks a delivered report: the status is then 2, not 1.
    if (!output_written()) return kUnusable;
    return reported ? kReported : kSuccess;
}

// The problem of a name that is not among names, with the nearest one as a suggestion when one
// is near; opening says whose names they are.
std::string no_such_function(const std::u16string& name, const std::vector<std::u16string>& names,
                             const std::string& opening) {
    std::string problem = opening + host::encode_utf8(name);
    const std::u16string nearest = host::nearest_name(name, names);
    // For example, veqformatnam with veqformatname as the nearest name gives "the library has no
    // function veqformatnam; did you mean veqformatname?".
    if (!nearest.empty()) problem += "; did you mean " + host::encode_utf8(nearest) + "?";
    return problem;
}

// The function's export, or a problem naming what is missing.
veq_ApplicationFunction resolve(const host::Library& library, const std::u16string& name,
                                std::string& problem) {
    // The name table is asked first, so that a misspelt name gets a suggestion, while a listed
    // name without an export gets the different problem below.
    if (!library.has_name(name)) {
        problem = no_such_function(name, library.names(), "the library has no function ");
        return nullptr;
    }
    veq_ApplicationFunction function = library.find(name);
    if (function == nullptr) {
        // For sch_entry the symbol told here is veqappfuncssch_entry: the prefix and the name are
        // joined with nothing between them.
        problem = "the library names " + host::encode_utf8(name) +
                  " but does not export veqappfuncs" + host::encode_utf8(name);
    }
    return function;
}

// Reads the whole source into bytes. The file is opened in binary mode, so carriage returns and a
// byte-order mark arrive unchanged and are left to parse_script.
bool read_script(const std::u16string& source, std::string& bytes) {
    // Only the bare dash means standard input; a file of that name can still be given as ./-.
    if (source == u"-") {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return !std::cin.bad();
    }
    std::ifstream in(std::filesystem::path(source), std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Works in three passes: parse every line, resolve every name, then call. A bad quote or an
// unknown name on the last line therefore stops the script before its first call has had any
// effect.
int run_script(const Options& options, const host::Library& library, const std::u16string& source) {
    std::string bytes;
    if (!read_script(source, bytes)) return unusable("cannot read " + host::encode_utf8(source));
    std::vector<host::ScriptCall> calls;
    int bad_line = 0;
    std::string problem;
    const std::string where = source == u"-" ? "standard input" : host::encode_utf8(source);
    if (!host::parse_script(bytes, calls, bad_line, problem)) {
        return unusable(where + ", line " + std::to_string(bad_line) + ": " + problem);
    }
    std::vector<veq_ApplicationFunction> functions;
    for (const auto& call : calls) {
        // Exactly one entry is added for each call, a null one ending the run at once, so
        // functions[i] belongs to calls[i] in the loop below.
        functions.push_back(resolve(library, call.name, problem));
        if (functions.back() == nullptr) {
            return unusable(where + ", line " + std::to_string(call.line) + ": " + problem);
        }
    }
    int status = kSuccess;
    for (size_t i = 0; i < calls.size(); ++i) {
        // The JSON object already carries the name and arguments, and an echoed line between the
        // objects would break the form of one object a line.
        if (!options.json) {
            // A script line veqfdelete missing.txt is echoed as > veqfdelete "missing.txt", since
            // arguments are quoted here whether or not the script quoted them.
            std::string shown = "> " + host::encode_utf8(calls[i].name);
            for (const auto& argument : calls[i].arguments)
                shown += " " + host::json_string(argument);
            std::printf("%s\n", shown.c_str());
        }
        const int called = call_and_print(options, functions[i], calls[i].name, calls[i].arguments);
        // Output that cannot be written stops the run before the next call.
        if (called == kUnusable) return kUnusable;
        // A report does not end the run: calls with statuses 0, 1 and 0 are all made and give 1.
        status = std::max(status, called);
    }
    return status;
}

// help: the description of the function name, or with no name every function's usage line.
// Needs no library.
int print_help(const std::u16string* name) {
    if (name == nullptr) {
        for (const host::FunctionHelp& help : host::function_help()) {
            // The std::string copies give %s the terminated strings it needs.
            std::printf("%s %s\n", std::string(help.name).c_str(), std::string(help.usage).c_str());
        }
        return kSuccess;
    }
    const host::FunctionHelp* help = host::find_function_help(*name);
    if (help == nullptr) {
        // The help table holds UTF-8 names, but the search for the nearest one compares UTF-16, so
        // they are converted first.
        std::vector<std::u16string> known;
        for (const host::FunctionHelp& entry : host::function_help()) {
            host::decode_utf8(entry.name, known.emplace_back());
        }
        return unusable(no_such_function(*name, known, "veqhost knows no function "));
    }
    std::fputs(host::help_text(*help).c_str(), stdout);
    return kSuccess;
}

// Options count only before the command. The loop stops at the first word that is not one, and
// later words go to the command as they are: in "call NAME --json" the last word is an argument of
// NAME.
int run(const std::vector<std::u16string>& words) {
    Options options;
    size_t i = 0;
    for (; i < words.size(); ++i) {
        const std::u16string& word = words[i];
        // Acts as soon as it is met, so later words are not looked at, but a wrong option before
        // it is reported first.
        if (word == u"--help") {
            std::fputs(kUsage, stdout);
            std::fputs(kCommands, stdout);
            return kSuccess;
        }
        if (word == u"--version") {
            std::puts("veqhost " VEQ_VERSION);
            std::puts(kFaultInjection);
            return kSuccess;
        }
        if (word == u"--json") {
            options.json = true;
        } else if (word == u"--no-slot") {
            options.slot = false;
        } else if (word == u"--library") {
            // Steps on to the path, which is taken as it stands even when it begins with a dash.
            // When --library is the last word, i reaches the end here and there is nothing to
            // read.
            if (++i == words.size())
                return unusable("--library needs a path\n" + std::string(kUsage));
            options.library = words[i];
        } else if (!word.empty() && word[0] == u'-') {
            // The test for an empty word guards word[0]; such a word ends the options and is then
            // refused as an unknown command.
            return unusable("unknown option " + host::encode_utf8(word) + "\n" + kUsage);
        } else {
            break;
        }
    }
    if (i == words.size()) return unusable(std::string("no command given\n") + kUsage);
    // From here on i is the index of the command's first argument, or words.size() when it has
    // none.
    const std::u16string& command = words[i++];
    if (command == u"help") {
        if (words.size() - i > 1)
            return unusable("wrong arguments for help\n" + std::string(kUsage));
        // Returns before a library path is even chosen, so help works where no library can be
        // loaded.
        return print_help(i < words.size() ? &words[i] : nullptr);
    }
    if (command != u"list" && command != u"call" && command != u"run") {
        return unusable("unknown command " + host::encode_utf8(command) + "\n" + kUsage);
    }
    // list takes no argument, call at least one and run exactly one. For "run a b" there are three
    // words and i is 1, so i + 1 is 2 and the line is refused. The later uses of words[i] rely on
    // this check.
    if ((command == u"list" && i != words.size()) || (command == u"call" && i == words.size()) ||
        (command == u"run" && i + 1 != words.size())) {
        return unusable("wrong arguments for " + host::encode_utf8(command) + "\n" + kUsage);
    }
    // The environment is consulted only when no path was given, so --library wins over
    // VEQ_LIBRARY.
    if (options.library.empty() && !host::environment("VEQ_LIBRARY", options.library)) {
        options.library = host::default_library_path();
    }
    host::Library library;
    std::string problem;
    if (!library.load(options.library, problem)) return unusable(problem);

    if (command == u"list") {
        for (const auto& name : library.names())
            std::printf("%s\n", host::encode_utf8(name).c_str());
        return kSuccess;
    }
    if (command == u"run") return run_script(options, library, words[i]);
    const std::u16string& name = words[i];
    veq_ApplicationFunction function = resolve(library, name, problem);
    if (function == nullptr) return unusable(problem);
    // For "call sch_times_hundred 1.5" i is 1, so the arguments start at index 2 and hold just
    // 1.5. With nothing after the name the range is empty.
    const std::vector<std::u16string> arguments(words.begin() + static_cast<long>(i) + 1,
                                                words.end());
    return call_and_print(options, function, name, arguments);
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the first output, since output_written counts on EPIPE being reported as
    // an error.
    host::prepare_output();
    std::vector<std::u16string> words;
    std::string problem;
    if (!host::program_arguments(argc, argv, words, problem)) return unusable(problem);
    int status = kUnusable;
    try {
        // An exception that escaped main would end the process without the documented exit status;
        // caught here, it becomes a message and status 2.
        status = run(words);
    } catch (const std::exception& error) {
        return unusable(error.what());
    }
    // What list, help and --version printed is checked here; a call's output after each call.
    if (status != kUnusable && !output_written()) return kUnusable;
    return status;
}
