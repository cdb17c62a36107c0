// Runs a program as a separate process, the way an outside check runs veqhost: the arguments as
// given, chosen environment variables, standard input from bytes or from a pipe the test holds
// open, and standard output, standard error and the exit code captured. A child can be killed at
// a moment the test chooses, and run as an unprivileged user. (Not named process.h: MinGW's own
// <process.h> must stay visible to the runtime's headers.)
#ifndef VEQ_TESTS_SUBPROCESS_H
#define VEQ_TESTS_SUBPROCESS_H

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core.h"

namespace veqtest {

// Environment changes for the child only, applied in order: a value sets the variable, nullopt
// removes it.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::u16string>>>;

// The environment a child traced with strace also needs: LeakSanitizer cannot work under
// ptrace, so a sanitized build's traced child leaves leak checks to the runs that are not traced.
EnvironmentChanges traced(EnvironmentChanges changes);

// Who a child runs as.
enum class RunAs {
    current_user,
    // When the tests run as root, the user nobody (uid and gid 65534 where the system names no
    // such user), without supplementary groups; otherwise the current user, who is unprivileged
    // already. Not on Windows: see unprivileged_user_unavailable().
    unprivileged_user,
};

// Why a child cannot be run as an unprivileged user here (Windows), or nullopt.
std::optional<std::string> unprivileged_user_unavailable();
// Why the tests do not run as root here, or nullopt when they do: what an unprivileged child is
// refused can only be seen when the tests have more rights than it.
std::optional<std::string> root_unavailable();

// Why a child's shell cannot give it an address-space limit (`ulimit -v`) here, or nullopt: not
// on Windows, nor under AddressSanitizer (its shadow memory is reserved address space) or
// Valgrind (which runs the children too, inside the same limit).
std::optional<std::string> address_limit_unavailable();

// The exit code of a child that kill() ended: 128 + SIGKILL on POSIX, as a shell shows it; the
// code kill() gives TerminateProcess on Windows.
int killed_exit_code();

// A running child, killed and waited for when the value goes away.
class ChildProcess {
  public:
    // Starts program with arguments (each passed as one argument, UTF-8 on POSIX, UTF-16 on
    // Windows), the environment changes, as user. Its standard input reads input's bytes; with
    // nullopt it is a pipe that this value holds open until close_input(). Standard output and
    // standard error go to files. Fails the test when the program cannot be started; started()
    // is false then.
    ChildProcess(const fs::path& program, const std::vector<std::u16string>& arguments,
                 const EnvironmentChanges& environment = {},
                 const std::optional<std::string>& input = std::nullopt,
                 RunAs user = RunAs::current_user);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const;
    // Writes to the held-open standard input; false when the child no longer reads it.
    bool write_input(std::string_view bytes);
    // Closes the held-open standard input: the child reads its end.
    void close_input();
    // Ends the child at once: SIGKILL on POSIX, TerminateProcess on Windows.
    void kill();
    // Closes a held-open input, waits for the child to end and gives its exit code: 128 + the
    // signal's number when a signal ended it (POSIX); -1 when it never started.
    int wait();
    // What the child wrote to standard output and to standard error so far, byte for byte.
    std::string out() const;
    std::string err() const;

  private:
    struct Native;  // the platform's handles
    std::unique_ptr<Native> native_;
    TempFolder streams_{"veqchild"};
    std::optional<int> exit_code_;
};

struct ProcessResult {
    int exit_code = -1;  // 128 + the signal's number when a signal ended it (POSIX)
    std::string out;     // standard output, byte for byte
    std::string err;     // standard error, byte for byte
};

// Runs program as ChildProcess starts it, with input as its standard input (empty when nullopt),
// and waits for it to end. Fails the test, with exit code -1, when it cannot be started.
ProcessResult run_process(const fs::path& program, const std::vector<std::u16string>& arguments,
                          const EnvironmentChanges& environment = {},
                          const std::optional<std::string>& input = std::nullopt,
                          RunAs user = RunAs::current_user);

// Checks condition about every millisecond until it holds or timeout has passed; true when it
// held. For acting once a child got somewhere: ASSERT_TRUE(wait_until(file_reaches(path, 12))).
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(60));
// The condition that path exists and holds at least size bytes (0: that it exists).
std::function<bool()> file_reaches(const fs::path& path, std::uintmax_t size = 0);

// The folder of the running test program, where the build puts veqhost and the libraries.
fs::path program_folder();
// veqhost built beside the test program.
fs::path veqhost_path();
// Checks veqhost's text answer to a refused call: exit code 1, result null, the report of
// function with message, whose previous report is one of cause ending in ": reason".
void expect_refused(int exit_code, const std::string& out, const std::string& function,
                    const std::string& message, const std::string& cause,
                    const std::string& reason);
// veqhost's exit statuses, as its users rely on them: no report delivered (nothing found), a
// report delivered (something found), the command line, a file or the library unusable.
inline constexpr int kSuccess = 0;
inline constexpr int kReported = 1;
inline constexpr int kUnusable = 2;

// Standard error as written, without the carriage returns Windows's text mode adds.
inline std::string error_lines(std::string text) {
    std::erase(text, '\r');
    return text;
}
// Runs that veqhost as a user starts it, VEQ_LIBRARY and ZCOMMON_FAIL unset, then changes applied.
ProcessResult run_veqhost(const std::vector<std::u16string>& arguments,
                          const EnvironmentChanges& changes = {},
                          const std::optional<std::string>& input = std::nullopt);
// Why veqhost cannot be run at a pseudo-terminal here (Windows, or no script(1), which makes one),
// or nullopt.
std::optional<std::string> pseudo_terminal_unavailable();
// Runs veqhost as run_veqhost does, at a pseudo-terminal that script(1) makes: its standard
// output is what the terminal shows (CR LF line ends), its standard input the terminal's.
ProcessResult run_veqhost_at_terminal(const std::vector<std::u16string>& arguments,
                                      const EnvironmentChanges& changes = {},
                                      const std::optional<std::string>& input = std::nullopt);

}  // namespace veqtest

#endif
