// veq_peak_rss PROGRAM [ARG ...]: runs PROGRAM (standard output discarded) and prints
// "<peak resident KiB> <exit status>" of that child. The kernel carries the spawning process's
// own peak into a child it starts, so the benchmarks measure through this small launcher, whose
// own peak (printed third) lies well below that of a program that loads the library.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>  // environ

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: veq_peak_rss PROGRAM [ARG ...]\n");
        return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int started = posix_spawn(&child, argv[1], &actions, nullptr, argv + 1, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        std::fprintf(stderr, "veq_peak_rss: cannot start %s\n", argv[1]);
        return 2;
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return 2;
    rusage own{};
    getrusage(RUSAGE_SELF, &own);
    std::printf("%ld %d %ld\n", usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                own.ru_maxrss);
    return 0;
}
