// veqhost: a command-line host for the application-function library. It loads the library,
// asks it for its function names and calls the functions by name, from the command line or from
// a macro script, printing each result and delivered report.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "library.h"
#include "output.h"
#include "platform.h"
#include "script.h"
#include "text.h"

namespace {

constexpr int kSuccess = 0;
constexpr int kReported = 1;
constexpr int kUnusable = 2;

constexpr const char* kUsage =
    "usage: veqhost [--library PATH] list\n"
    "       veqhost [--library PATH] [--json] [--no-slot] call NAME [ARG ...]\n"
    "       veqhost [--library PATH] [--json] [--no-slot] run SCRIPT|-\n"
    "       veqhost --help | --version\n";

struct Options {
    std::u16string library;
    bool json = false;
    bool slot = true;
};

int unusable(const std::string& problem) {
    std::fprintf(stderr, "veqhost: %s\n", problem.c_str());
    return kUnusable;
}

// Calls one function, prints what it gave and releases it. True when a report was delivered.
bool call_and_print(const Options& options, veq_ApplicationFunction function,
                    const std::u16string& name, const std::vector<std::u16string>& arguments) {
    const host::Outcome outcome = host::Library::call(function, arguments, options.slot);
    if (options.json) {
        host::print_json(stdout, name, arguments, outcome);
    } else {
        host::print_text(stdout, outcome);
    }
    std::fflush(stdout);
    const bool reported = outcome.report != nullptr;
    zstr_StringListDelete(outcome.result, nullptr);
    zerr_ReleaseErrorReport(outcome.report);
    return reported;
}

// The function's export, or a problem naming what is missing.
veq_ApplicationFunction resolve(const host::Library& library, const std::u16string& name,
                                std::string& problem) {
    if (!library.has_name(name)) {
        problem = "the library has no function " + host::encode_utf8(name);
        return nullptr;
    }
    veq_ApplicationFunction function = library.find(name);
    if (function == nullptr) {
        problem = "the library names " + host::encode_utf8(name) +
                  " but does not export veqappfuncs" + host::encode_utf8(name);
    }
    return function;
}

bool read_script(const std::u16string& source, std::string& bytes) {
    if (source == u"-") {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return !std::cin.bad();
    }
    std::ifstream in(std::filesystem::path(source), std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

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
        functions.push_back(resolve(library, call.name, problem));
        if (functions.back() == nullptr) {
            return unusable(where + ", line " + std::to_string(call.line) + ": " + problem);
        }
    }
    bool reported = false;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (!options.json) {
            std::string shown = "> " + host::encode_utf8(calls[i].name);
            for (const auto& argument : calls[i].arguments)
                shown += " " + host::json_string(argument);
            std::printf("%s\n", shown.c_str());
        }
        reported |= call_and_print(options, functions[i], calls[i].name, calls[i].arguments);
    }
    return reported ? kReported : kSuccess;
}

int run(const std::vector<std::u16string>& words) {
    Options options;
    size_t i = 0;
    for (; i < words.size(); ++i) {
        const std::u16string& word = words[i];
        if (word == u"--help") {
            std::fputs(kUsage, stdout);
            return kSuccess;
        }
        if (word == u"--version") {
            std::puts("veqhost " VEQ_VERSION);
            return kSuccess;
        }
        if (word == u"--json") {
            options.json = true;
        } else if (word == u"--no-slot") {
            options.slot = false;
        } else if (word == u"--library") {
            if (++i == words.size())
                return unusable("--library needs a path\n" + std::string(kUsage));
            options.library = words[i];
        } else if (!word.empty() && word[0] == u'-') {
            return unusable("unknown option " + host::encode_utf8(word) + "\n" + kUsage);
        } else {
            break;
        }
    }
    if (i == words.size()) return unusable(std::string("no command given\n") + kUsage);
    const std::u16string command = words[i++];
    if (command != u"list" && command != u"call" && command != u"run") {
        return unusable("unknown command " + host::encode_utf8(command) + "\n" + kUsage);
    }
    if ((command == u"list" && i != words.size()) || (command == u"call" && i == words.size()) ||
        (command == u"run" && i + 1 != words.size())) {
        return unusable("wrong arguments for " + host::encode_utf8(command) + "\n" + kUsage);
    }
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
    const std::vector<std::u16string> arguments(words.begin() + static_cast<long>(i) + 1,
                                                words.end());
    return call_and_print(options, function, name, arguments) ? kReported : kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    host::use_binary_output();
    std::vector<std::u16string> words;
    std::string problem;
    if (!host::program_arguments(argc, argv, words, problem)) return unusable(problem);
    try {
        return run(words);
    } catch (const std::exception& error) {
        return unusable(error.what());
    }
}
