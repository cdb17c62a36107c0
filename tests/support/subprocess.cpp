/*
 * Runs child programs to their end for the tests and hands back exit code, output and error text.
 * The veqhost runners prepare an environment and arguments, then go through run_process, which
 * builds a ChildProcess, waits for it and reads the files its streams went to. For a child still
 * running, wait_until polls a condition such as the one file_reaches makes.
 */
#include "subprocess.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform.h"

namespace veqtest {

// An empty folder fails the test but does not stop it. parent_path drops what follows the last
// separator: "/a/b/" gives "/a/b", but "/a/b" gives "/a".
fs::path program_folder() {
    const std::u16string folder = veqhost::program_folder();
    EXPECT_FALSE(folder.empty()) << "cannot find the test program";
    return fs::path(folder).parent_path();
}

// A file that cannot be read gives the same empty text as a child that wrote nothing.
std::string ChildProcess::out() const {
    return read_bytes(streams_ / "out").value_or("");
}

std::string ChildProcess::err() const {
    return read_bytes(streams_ / "err").value_or("");
}

ProcessResult run_process(const fs::path& program, const std::vector<std::u16string>& arguments,
                          const EnvironmentChanges& environment,
                          const std::optional<std::string>& input, RunAs user) {
    // Without input the child gets an empty file and reads its end at once; passing nullopt on
    // would make a held-open pipe instead.
    ChildProcess child(program, arguments, environment, input.value_or(""), user);
    ProcessResult outcome;
    // The output is complete only once the child has ended, so the wait comes first.
    outcome.exit_code = child.wait();
    outcome.out = child.out();
    outcome.err = child.err();
    return outcome;
}

// The condition is tested before the deadline, so even a zero timeout tests it once.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The path is copied into the closure, which may outlive the caller's. On an error file_size gives
// the largest value, which would pass any size, hence the test of the error code.
std::function<bool()> file_reaches(const fs::path& path, std::uintmax_t size) {
    return [path, size] {
        std::error_code missing;
        const std::uintmax_t now = fs::file_size(path, missing);
        return !missing && now >= size;
    };
}

ProcessResult run_veqhost(const std::vector<std::u16string>& arguments,
                          const EnvironmentChanges& changes,
                          const std::optional<std::string>& input) {
    // The prompt's history goes to a folder of the tests' own, never the user's state folder,
    // unless a test names another.
    static const TempFolder state("veqtest-state");
    EnvironmentChanges environment = {{"VEQ_LIBRARY", std::nullopt},
                                      {"ZCOMMON_FAIL", std::nullopt},
                                      {"XDG_STATE_HOME", path16(state.path())}};
    // Changes are applied in order, so a caller's entry for the same name overrides the default
    // above.
    environment.insert(environment.end(), changes.begin(), changes.end());
    return run_process(veqhost_path(), arguments, environment, input);
}

namespace {
const fs::path kScript = "/usr/bin/script";
}  // namespace

std::optional<std::string> pseudo_terminal_unavailable() {
#ifdef _WIN32
    return "no pseudo-terminal under Wine's console here";
#else
    if (!fs::exists(kScript)) return "script(1), which makes a pseudo-terminal, is missing";
    return std::nullopt;
#endif
}

ProcessResult run_veqhost_at_terminal(const std::vector<std::u16string>& arguments,
                                      const EnvironmentChanges& changes,
                                      const std::optional<std::string>& input) {
    // script(1) runs one shell command: every word in single quotes, a quote in one closed,
    // escaped and opened again.
    const auto shell_word = [](const std::string& word) {
        // For example, it's becomes 'it'\''s'.
        std::string quoted = "'";
        for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    };
    // With -e script exits with the command's own status, so exit_code is veqhost's.
    std::string command = shell_word(veqhost_path().string());
    for (const std::u16string& argument : arguments) command += " " + shell_word(utf8(argument));
    EnvironmentChanges environment = {{"VEQ_LIBRARY", std::nullopt},
                                      {"ZCOMMON_FAIL", std::nullopt}};
    environment.insert(environment.end(), changes.begin(), changes.end());
    // No echo of the input by the terminal: the echo would land before or after veqhost's first
    // prompt as the two happen to be timed, and a person's typing is not what the tests look at.
    return run_process(kScript, {u"--echo", u"never", u"-qec", utf16(command), u"/dev/null"},
                       environment, input);
}

// The expected texts stop just before each source line number, so the library's lines may move.
void expect_refused(int exit_code, const std::string& out, const std::string& function,
                    const std::string& message, const std::string& cause,
                    const std::string& reason) {
    EXPECT_EQ(exit_code, 1) << out;
    EXPECT_TRUE(out.starts_with("result: null\nreport: " + function + ", library source line "))
        << out;
    EXPECT_NE(
        out.find(", severity 1: " + message + "\n  previous: " + cause + ", library source line "),
        std::string::npos)
        << out;
    EXPECT_NE(out.find(": " + reason + "\n"), std::string::npos) << out;
}

EnvironmentChanges traced(EnvironmentChanges changes) {
    // LeakSanitizer does not work under ptrace. Coming last, this entry replaces any ASAN_OPTIONS
    // in changes.
    changes.emplace_back("ASAN_OPTIONS", u"detect_leaks=0");
    return changes;
}

}  // namespace veqtest
