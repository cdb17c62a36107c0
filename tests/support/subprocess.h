// Runs a program as a separate process, the way an outside check runs veqhost: the arguments as
// given, chosen environment variables, standard input from bytes, and standard output, standard
// error and the exit code captured. (Not named process.h: MinGW's own <process.h> must stay
// visible to the runtime's headers.)
#ifndef VEQ_TESTS_SUBPROCESS_H
#define VEQ_TESTS_SUBPROCESS_H

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veqtest {

// Environment changes for the child only, applied in order: a value sets the variable, nullopt
// removes it.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::u16string>>>;

struct ProcessResult {
    int exit_code = -1;  // 128 + the signal's number when a signal ended it (POSIX)
    std::string out;     // standard output, byte for byte
    std::string err;     // standard error, byte for byte
};

// Runs program with arguments (each passed as one argument, UTF-8 on POSIX, UTF-16 on Windows),
// the environment changes, and input as its standard input (empty when nullopt). Waits for it to
// end. Fails the test, with exit code -1, when it cannot be started.
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::u16string>& arguments,
                          const EnvironmentChanges& environment = {},
                          const std::optional<std::string>& input = std::nullopt);

// The folder of the running test program, where the build puts veqhost and the libraries.
std::filesystem::path program_folder();
// veqhost built beside the test program.
std::filesystem::path veqhost_path();

}  // namespace veqtest

#endif
