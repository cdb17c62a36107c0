#include "script_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "calls.h"
#include "function_help.h"
#include "library.h"
#include "output.h"
#include "platform.h"
#include "prompt_reader.h"
#include "script.h"
#include "text.h"

namespace veqhost {
namespace {

// The longest script run: a script is parsed whole before its first call, so its size bounds
// what veqhost holds. check reads a script of any length, one line at a time.
constexpr size_t kLongestScript = size_t{64} * 1024 * 1024;
constexpr const char* kLongestScriptText = "64 MiB";
constexpr size_t kAnyLength = std::numeric_limits<size_t>::max();

// A script's name as its messages show it: as given, "-" for standard input.
std::string script_name(const std::u16string& source) {
    return source == u"-" ? "-" : veqhost::encode_utf8(source);
}

// Closes a script's file, but standard input.
struct ScriptCloser {
    void operator()(std::FILE* in) const {
        if (in != stdin) std::fclose(in);
    }
};

// Reads the invocation's script into parser, up to longest bytes (kAnyLength: no limit); go_on is
// asked after each piece and at the end, and stops the reading when it answers false. False (after
// its message) when the script cannot be read, is longer than longest ("too large to" use), or
// memory runs out while it is parsed (SCRIPT:LINE: out of memory), or when go_on stopped it.
// Why a script could not be opened or read, the system's error given: a folder is "it is a
// folder", as history words it, whatever the system calls it (Linux "Is a directory").
std::string reason_for(const std::u16string& source, int error) {
    std::error_code ignored;
    if (source != u"-" && std::filesystem::is_directory(std::filesystem::path(source), ignored)) {
        return "it is a folder";
    }
    return std::strerror(error);
}

bool read_script(const std::u16string& source, const char* use, size_t longest,
                 veqhost::ScriptParser& parser, const std::function<bool()>& go_on) {
    const std::string name = script_name(source);
    const auto cannot_read = [&source](const std::string& reason) {
        unusable("cannot read " +
                 (source == u"-" ? "standard input" : veqhost::shown_text(source)) + ": " + reason);
        return false;
    };
    const std::unique_ptr<std::FILE, ScriptCloser> in(
        source == u"-" ? stdin : veqhost::open_for_reading(source));
    if (in == nullptr) return cannot_read(reason_for(source, errno));
    if (veqhost::reads_from_device(in.get())) {
        return cannot_read("it is a device, not a file, a pipe or a terminal");
    }
    try {
        char buffer[65536];
        size_t read = 0;
        long got = 0;
        // The first end of input ends the script: a terminal gives it once (Ctrl-D), and a read
        // after it would wait for another.
        while ((got = veqhost::read_available(in.get(), buffer, sizeof buffer)) > 0) {
            const auto piece = static_cast<size_t>(got);
            read += piece;
            if (read > longest) {
                unusable(veqhost::shown_utf8(name) + ": too large to " + use + " (limit " +
                         kLongestScriptText + ")");
                return false;
            }
            parser.feed({buffer, piece});
            if (!go_on()) return false;
        }
        if (got < 0) return cannot_read(reason_for(source, errno));
        parser.finish();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s:%d: out of memory\n", veqhost::shown_utf8(name).c_str(),
                     parser.line());
        return false;
    }
    return go_on();
}

// A script ready to run: its calls with their functions, or every problem that keeps it from
// running (and then no call).
// The words after the script, which %1 to %9 in it stand for; with none given, the script reads
// as it stands.
std::optional<veqhost::ScriptArguments> script_arguments(const veqhost::Invocation& invocation) {
    if (invocation.operands.size() < 2) return std::nullopt;
    return veqhost::ScriptArguments(invocation.operands.begin() + 1, invocation.operands.end());
}

struct CheckedScript {
    std::string name;  // as given, "-" for standard input
    std::vector<veqhost::ScriptCall> calls;
    std::vector<veq_ApplicationFunction> functions;  // one a call
    std::vector<veqhost::ScriptProblem> problems;
};

// Reads the script of the invocation whole and checks every line: that it can be parsed and names
// a function the library exports. False (after its message) when the script cannot be read.
bool read_and_check(const veqhost::Invocation& invocation, CheckedScript& checked) {
    const std::u16string& source = invocation.operands.front();
    checked.name = script_name(source);
    const auto add_problem = [&checked](veqhost::ScriptProblem&& problem) {
        // Nothing of a script with a problem is run: its calls need not be kept.
        checked.calls.clear();
        checked.functions.clear();
        checked.problems.push_back(std::move(problem));
    };
    veqhost::ScriptParser parser({[&](veqhost::ScriptCall&& call) {
                                      std::string problem;
                                      veq_ApplicationFunction function =
                                          resolve(*invocation.library, call.name, problem);
                                      if (function == nullptr) {
                                          add_problem({call.line, call.column, std::move(problem)});
                                      } else if (checked.problems.empty()) {
                                          checked.calls.push_back(std::move(call));
                                          checked.functions.push_back(function);
                                      }
                                  },
                                  add_problem},
                                 script_arguments(invocation));
    return read_script(source, "run", kLongestScript, parser, [] { return true; });
}

// A problem as SCRIPT:LINE:COLUMN: message, or in JSON one object; the script's name and the
// message, which may quote the script, are escaped for people only.
std::string finding(const std::string& script, const veqhost::ScriptProblem& problem, bool json) {
    if (json) {
        std::u16string script16;
        std::u16string message16;
        veqhost::decode_utf8(script, script16);
        veqhost::decode_utf8(problem.message, message16);
        return "{\"script\":" + veqhost::json_string(script16) +
               ",\"line\":" + std::to_string(problem.line) +
               ",\"column\":" + std::to_string(problem.column) +
               ",\"message\":" + veqhost::json_string(message16) + "}\n";
    }
    return veqhost::shown_utf8(script) + ":" + std::to_string(problem.line) + ":" +
           std::to_string(problem.column) + ": " + veqhost::shown_utf8(problem.message) + "\n";
}

// help at run's prompt: the help command itself, with at most one name.
bool prompt_help(const veqhost::Invocation& invocation, const std::vector<std::u16string>& names) {
    if (names.size() > 1) {
        std::fputs("veqhost: help takes one name at most\n", stderr);
        return false;
    }
    for (const veqhost::Command& command : invocation.commands) {
        if (command.name == "help") {
            return command.run({invocation.settings, nullptr, names, invocation.commands}) ==
                   kSuccess;
        }
    }
    return false;
}

// run - at a terminal: each line is checked and run as soon as it is entered, after a prompt on
// standard error, as interactive shells do (with line editing where veqhost was built with
// libedit); a line with a problem is reported and skipped. The status is the whole session's: 2
// when any line had a problem, else 1 when any call delivered a report, else 0.
int run_at_terminal(const veqhost::Invocation& invocation) {
    const veqhost::Settings& settings = invocation.settings;
    bool problem_seen = false;
    int status = kSuccess;
    std::vector<std::string> names = {"help", "quit", "exit"};
    for (const std::u16string& name : invocation.library->names()) {
        names.push_back(veqhost::encode_utf8(name));
    }
    veqhost::PromptReader reader(std::move(names));
    std::string line;
    for (int number = 1;; ++number) {
        if (!reader.read(line, veqhost::ScriptParser::kLongestLine)) break;
        std::vector<veqhost::ScriptCall> calls;
        std::vector<veqhost::ScriptProblem> problems;
        // The whole line, a NUL in it refused as in a script file.
        veqhost::parse_script(line, calls, problems, script_arguments(invocation));
        // Words of the prompt only, never of a script: quit or exit ends the session, help
        // [NAME] prints what veqhost help does.
        if (problems.empty() && calls.size() == 1) {
            const veqhost::ScriptCall& typed = calls.front();
            if ((typed.name == u"quit" || typed.name == u"exit") && typed.arguments.empty()) break;
            if (typed.name == u"help") {
                if (!prompt_help(invocation, typed.arguments)) problem_seen = true;
                if (!veqhost::output_written()) return kUnusable;
                continue;
            }
        }
        // One line gives one call at most; the reader numbers it 1, the session by its count.
        std::string problem;
        veq_ApplicationFunction function = nullptr;
        if (!calls.empty()) {
            function = resolve(*invocation.library, calls.front().name, problem);
            if (function == nullptr) problems.push_back({1, calls.front().column, problem});
        }
        for (veqhost::ScriptProblem& found : problems) {
            found.line = number;
            std::fputs(finding("-", found, false).c_str(), stderr);
            problem_seen = true;
        }
        if (function == nullptr || !problems.empty()) continue;
        const veqhost::ScriptCall& call = calls.front();
        const int called =
            call_and_print(settings, function, call.name, call.arguments, ScriptPlace{"-", number});
        if (called == kUnusable) return kUnusable;
        status = std::max(status, called);
        if (called == kReported && settings.bail) break;
    }
    std::fputs("\n", stderr);
    return problem_seen ? kUnusable : status;
}

}  // namespace

int run_script(const veqhost::Invocation& invocation) {
    const veqhost::Settings& settings = invocation.settings;
    if (invocation.operands.front() == u"-" && veqhost::input_is_terminal()) {
        return run_at_terminal(invocation);
    }
    CheckedScript checked;
    if (!read_and_check(invocation, checked)) return kUnusable;
    if (!checked.problems.empty()) {
        // Every problem at once, and nothing called.
        for (const veqhost::ScriptProblem& problem : checked.problems) {
            std::fputs(finding(checked.name, problem, false).c_str(), stderr);
        }
        return kUnusable;
    }
    int status = kSuccess;
    std::vector<int> reported_lines;
    size_t made = 0;
    for (size_t i = 0; i < checked.calls.size(); ++i) {
        const veqhost::ScriptCall& call = checked.calls[i];
        int called = kUnusable;
        try {
            called = call_and_print(settings, checked.functions[i], call.name, call.arguments,
                                    ScriptPlace{checked.name, call.line});
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "%s:%d: out of memory\n",
                         veqhost::shown_utf8(checked.name).c_str(), call.line);
            return kUnusable;
        }
        // Output that cannot be written stops the run before the next call, without a summary.
        if (called == kUnusable) return kUnusable;
        ++made;
        status = std::max(status, called);
        if (called != kReported) continue;
        reported_lines.push_back(call.line);
        if (settings.bail) {
            std::fprintf(stderr, "veqhost: stopped at %s:%d (%s delivered a report)\n",
                         veqhost::shown_utf8(checked.name).c_str(), call.line,
                         veqhost::shown_text(call.name).c_str());
            return status;
        }
    }
    if (!reported_lines.empty()) {
        constexpr size_t kLinesShown = 10;  // a long run's summary stays one short line
        std::string lines;
        for (size_t i = 0; i < reported_lines.size() && i < kLinesShown; ++i) {
            lines += (i == 0 ? "" : ", ") + std::to_string(reported_lines[i]);
        }
        if (reported_lines.size() > kLinesShown) lines += ", ...";
        std::fprintf(stderr, "veqhost: %zu of %zu calls delivered a report (line%s %s)\n",
                     reported_lines.size(), made, reported_lines.size() == 1 ? "" : "s",
                     lines.c_str());
    }
    return status;
}

namespace {

// The problem check names for a call, or "": a function the library lacks, or an argument count
// the function's usage does not allow.
std::string call_problem(const veqhost::Library& library, const veqhost::ScriptCall& call) {
    std::string problem;
    if (resolve(library, call.name, problem) == nullptr) return problem;
    const veqhost::FunctionHelp* help = veqhost::find_function_help(call.name);
    const size_t given = call.arguments.size();
    if (help == nullptr || veqhost::takes(*help, given)) return "";
    std::string usage = veqhost::usage_line(*help);
    while (!usage.empty() && usage.back() == '\n') usage.pop_back();
    return veqhost::encode_utf8(call.name) + " is given " + std::to_string(given) +
           (given == 1 ? " argument; " : " arguments; ") + usage;
}

// Where a line likely means something else than it says, each a warning at its argument's
// column: single quotes, which group nothing here (Windows habits quote with double quotes), and
// a decimal comma given to sch_times_hundred, which reads the number up to it.
std::vector<veqhost::ScriptProblem> warnings(const veqhost::ScriptCall& call) {
    std::vector<veqhost::ScriptProblem> found;
    for (size_t i = 0; i < call.arguments.size(); ++i) {
        const std::u16string& argument = call.arguments[i];
        const int column = call.argument_columns[i];
        if (!call.argument_quoted[i] && argument.starts_with(u'\'')) {
            found.push_back({call.line, column,
                             "single quotes do not quote: 'a b' is the two arguments 'a and b' "
                             "(quote with \"a b\")"});
        }
        const size_t comma = argument.find(u',');
        const auto digits = [&](size_t from, size_t to) {
            return from < to && std::all_of(argument.begin() + static_cast<std::ptrdiff_t>(from),
                                            argument.begin() + static_cast<std::ptrdiff_t>(to),
                                            [](char16_t c) { return c >= u'0' && c <= u'9'; });
        };
        const size_t sign = argument.starts_with(u'-') || argument.starts_with(u'+') ? 1 : 0;
        if (call.name == u"sch_times_hundred" && comma != argument.npos && digits(sign, comma) &&
            digits(comma + 1, argument.size())) {
            std::u16string point = argument;
            point[comma] = u'.';
            found.push_back({call.line, column,
                             "a decimal comma: " + veqhost::encode_utf8(argument) + " reads as " +
                                 veqhost::encode_utf8(argument.substr(0, comma)) + " (write " +
                                 veqhost::encode_utf8(point) + ")"});
        }
    }
    return found;
}

}  // namespace

// check: the problems a run would stop at, the calls whose argument count the function's usage
// does not allow, and the warnings above; nothing is called. The script is read as a stream, each
// problem printed as it is found, so a script of any length is checked in bounded memory.
int check_script(const veqhost::Invocation& invocation) {
    const std::u16string& source = invocation.operands.front();
    const std::string name = script_name(source);
    bool found = false;
    const auto tell = [&](veqhost::ScriptProblem&& problem) {
        found = true;
        veqhost::write_output(finding(name, problem, invocation.settings.json));
    };
    veqhost::ScriptParser parser({[&](veqhost::ScriptCall&& call) {
                                      std::string problem = call_problem(*invocation.library, call);
                                      if (!problem.empty()) {
                                          tell({call.line, call.column, std::move(problem)});
                                      }
                                      for (veqhost::ScriptProblem& warning : warnings(call)) {
                                          tell(std::move(warning));
                                      }
                                  },
                                  tell},
                                 script_arguments(invocation));
    // What was found is passed on after each piece read, and a failed write stops the check.
    if (!read_script(source, "check", kAnyLength, parser, output_written)) return kUnusable;
    return found ? kReported : kSuccess;
}

}  // namespace veqhost
