#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "app.h"
#include "subprocess.h"

// POSIX leaves declaring it to the program; glibc declares it too, with _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace veqtest {
namespace {

// The current environment with the changes applied, as NAME=VALUE entries.
std::vector<std::string> child_environment(const EnvironmentChanges& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    for (const auto& [name, value] : changes) {
        const std::string prefix = name + "=";
        std::erase_if(entries, [&](const std::string& e) { return e.starts_with(prefix); });
        if (value) entries.push_back(prefix + utf8(*value));
    }
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::u16string>& arguments,
                          const EnvironmentChanges& environment,
                          const std::optional<std::string>& input) {
    ProcessResult outcome;
    const TempFolder streams;
    const std::string in = (streams / "in").string();
    const std::string out = (streams / "out").string();
    const std::string err = (streams / "err").string();
    write_bytes(in, input.value_or(""));

    std::vector<std::string> words = {program.string()};
    for (const auto& argument : arguments) words.push_back(utf8(argument));
    std::vector<std::string> variables = child_environment(environment);
    std::vector<char*> argv = pointers(words);
    std::vector<char*> envp = pointers(variables);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(started);
        return outcome;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "cannot wait for " << program << ": " << std::strerror(errno);
            return outcome;
        }
    }
    outcome.exit_code = WIFEXITED(status)     ? WEXITSTATUS(status)
                        : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                              : -1;
    outcome.out = read_bytes(out).value_or("");
    outcome.err = read_bytes(err).value_or("");
    return outcome;
}

std::filesystem::path program_folder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    EXPECT_FALSE(error) << "cannot find the test program: " << error.message();
    return self.parent_path();
}

std::filesystem::path veqhost_path() {
    return program_folder() / "veqhost";
}

}  // namespace veqtest
