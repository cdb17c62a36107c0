// Children on POSIX: posix_spawn as the current user; fork, giving up root, then exec for an
// unprivileged one. The child's standard streams are descriptors opened here, so a child that
// runs as another user still reaches them.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0  // without Valgrind's header, no Valgrind to run under
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "subprocess.h"

// POSIX leaves declaring it to the program; glibc declares it too, with _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace veqtest {

struct ChildProcess::Native {
    pid_t pid = -1;
    int input = -1;  // the write end of a held-open standard input
};

namespace {

// The current environment with the changes applied, as NAME=VALUE entries.
std::vector<std::string> child_environment(const EnvironmentChanges& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    for (const auto& [name, value] : changes) {
        const std::string prefix = name + "=";
        std::erase_if(entries, [&](const std::string& e) { return e.starts_with(prefix); });
        if (value) entries.push_back(prefix + utf8_as_written(*value));
    }
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// fd moved to 3 or above, still closed on exec: were a standard stream of the test program closed,
// a descriptor opened for the child could be that very number, and dup2 would leave it as it is.
int above_standard_streams(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

struct Credentials {
    uid_t uid;
    gid_t gid;
};

Credentials unprivileged_credentials() {
    if (const passwd* nobody = ::getpwnam("nobody")) return {nobody->pw_uid, nobody->pw_gid};
    return {65534, 65534};
}

// The child's side of a fork: only calls that are safe between fork and exec.
[[noreturn]] void become_and_exec(const int streams[3], Credentials as, char* const argv[],
                                  char* const envp[]) {
    for (int fd = 0; fd < 3; ++fd) {
        if (::dup2(streams[fd], fd) < 0) ::_exit(127);
    }
    if (::setgroups(0, nullptr) != 0 || ::setgid(as.gid) != 0 || ::setuid(as.uid) != 0) {
        constexpr char kMessage[] = "cannot become the unprivileged user\n";
        [[maybe_unused]] const ssize_t ignored = ::write(2, kMessage, sizeof kMessage - 1);
        ::_exit(126);
    }
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

// Starts the child with streams as its descriptors 0, 1 and 2; its pid, or -1 with errno's code.
pid_t start(const int streams[3], RunAs user, std::vector<char*>& argv, std::vector<char*>& envp,
            int& error) {
    if (user == RunAs::unprivileged_user && ::geteuid() == 0) {
        const Credentials as = unprivileged_credentials();
        const pid_t child = ::fork();
        if (child == 0) become_and_exec(streams, as, argv.data(), envp.data());
        error = errno;
        return child;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&actions, streams[fd], fd);
    pid_t child = -1;
    error = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? child : -1;
}

}  // namespace

std::optional<std::string> unprivileged_user_unavailable() {
    return std::nullopt;
}

std::optional<std::string> root_unavailable() {
    if (::geteuid() == 0) return std::nullopt;
    return "the tests do not run as root: no file is kept from them that an unprivileged child "
           "could be refused";
}

std::optional<std::string> address_limit_unavailable() {
#if defined(__SANITIZE_ADDRESS__)
    return "AddressSanitizer's shadow memory takes more address space than any limit allows";
#else
    if (RUNNING_ON_VALGRIND != 0) {
        return "Valgrind runs the children too, and cannot run inside their limit";
    }
    return std::nullopt;
#endif
}

int killed_exit_code() {
    return 128 + SIGKILL;
}

ChildProcess::ChildProcess(const fs::path& program, const std::vector<std::u16string>& arguments,
                           const EnvironmentChanges& environment,
                           const std::optional<std::string>& input, RunAs user)
    : native_(std::make_unique<Native>()) {
    int streams[3] = {-1, -1, -1};
    if (input) {
        write_bytes(streams_ / "in", *input);
        streams[0] =
            above_standard_streams(::open((streams_ / "in").c_str(), O_RDONLY | O_CLOEXEC));
    } else {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            streams[0] = above_standard_streams(ends[0]);
            native_->input = ends[1];
        }
    }
    for (const int fd : {1, 2}) {
        const fs::path file = streams_ / (fd == 1 ? "out" : "err");
        streams[fd] = above_standard_streams(
            ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    }

    std::vector<std::string> words = {program.string()};
    for (const auto& argument : arguments) words.push_back(utf8_as_written(argument));
    std::vector<std::string> variables = child_environment(environment);
    std::vector<char*> argv = pointers(words);
    std::vector<char*> envp = pointers(variables);
    int error = EBADF;
    if (streams[0] >= 0 && streams[1] >= 0 && streams[2] >= 0) {
        native_->pid = start(streams, user, argv, envp, error);
    }
    for (const int fd : streams) {
        if (fd >= 0) ::close(fd);
    }
    if (native_->pid < 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(error);
        close_input();
    }
}

ChildProcess::~ChildProcess() {
    if (started() && !exit_code_) {
        kill();
        wait();
    }
    close_input();
}

bool ChildProcess::started() const {
    return native_->pid > 0;
}

bool ChildProcess::write_input(std::string_view bytes) {
    if (native_->input < 0) return false;
    // A child that has ended makes the write fail with EPIPE; the signal that comes with it is
    // held back for this thread and taken, so that it never ends the test program.
    sigset_t pipe_signal;
    sigset_t earlier;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &earlier);
    int error = 0;
    while (!bytes.empty()) {
        const ssize_t written = ::write(native_->input, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    if (error == EPIPE) {
        const timespec no_wait{};
        sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &earlier, nullptr);
    return error == 0;
}

void ChildProcess::close_input() {
    if (native_->input >= 0) ::close(native_->input);
    native_->input = -1;
}

void ChildProcess::kill() {
    if (started() && !exit_code_) ::kill(native_->pid, SIGKILL);
}

int ChildProcess::wait() {
    close_input();
    if (!started()) return -1;
    if (exit_code_) return *exit_code_;
    int status = 0;
    while (::waitpid(native_->pid, &status, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "cannot wait for the child: " << std::strerror(errno);
            exit_code_ = -1;
            return -1;
        }
    }
    exit_code_ = WIFEXITED(status)     ? WEXITSTATUS(status)
                 : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                       : -1;
    return *exit_code_;
}

fs::path veqhost_path() {
    return program_folder() / "veqhost";
}

}  // namespace veqtest
