// The core's POSIX parts: the environment, FIFOs, links, permissions, open files, file size
// limits and guarded pages.
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

#include "core.h"

namespace veqtest {

void remove_tree(const fs::path& path) {
    std::error_code ignored;
    // The error_code form does not throw for file system errors, which matters because
    // ~TempFolder() calls this.
    fs::remove_all(path, ignored);
}

void set_environment(std::string_view name, std::string_view value) {
    // A string_view need not end in a null character, hence the copies; the 1 lets setenv replace
    // an existing value.
    if (::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) != 0) {
        throw std::runtime_error("cannot set " + std::string(name) + ": " + std::strerror(errno));
    }
}

void unset_environment(std::string_view name) {
    if (::unsetenv(std::string(name).c_str()) != 0) {
        throw std::runtime_error("cannot remove " + std::string(name) + ": " +
                                 std::strerror(errno));
    }
}

std::optional<std::string> environment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    // Copied at once, since a later change of the environment may invalidate getenv's pointer.
    return std::string(value);
}

void open_to_every_user(const fs::path& folder) {
    // Sets the mode outright, so the process's umask does not narrow it.
    fs::permissions(folder, fs::perms::all);
}

std::optional<std::string> make_fifo(const fs::path& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) {
        throw std::runtime_error("cannot make the FIFO " + path.string() + ": " +
                                 std::strerror(errno));
    }
    return std::nullopt;
}

std::optional<std::string> make_symlink(const fs::path& target, const fs::path& link) {
    fs::create_symlink(target, link);
    return std::nullopt;
}

std::optional<fs::path> file_whose_reads_fail() {
    if (!fs::exists("/proc/self/mem")) return std::nullopt;
    return fs::path("/proc/self/mem");
}

std::optional<size_t> open_file_count() {
    std::error_code error;
    fs::directory_iterator entries("/proc/self/fd", error);
    if (error) return std::nullopt;
    // The listing's own descriptor is among them, in every count alike.
    size_t count = 0;
    while (entries != fs::directory_iterator()) {
        ++count;
        // A range-based for would throw on a failed step; here the error is checked after each
        // one, so a listing that breaks off gives nullopt instead of a partial count.
        entries.increment(error);
        if (error) return std::nullopt;
    }
    return count;
}

std::optional<std::string> posix_shell_unavailable() {
    return std::nullopt;
}

std::optional<std::string> file_size_limit_unavailable() {
    return std::nullopt;
}

struct FileSizeLimit::Earlier {
    rlimit limit{};
    void (*handler)(int) = SIG_DFL;
};

FileSizeLimit::FileSizeLimit(std::uintmax_t bytes, Signal signal)
    : earlier_(std::make_unique<Earlier>()) {
    if (::getrlimit(RLIMIT_FSIZE, &earlier_->limit) != 0) {
        throw std::runtime_error(std::string("cannot read the file size limit: ") +
                                 std::strerror(errno));
    }
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft one again without privileges.
    rlimit lowered = earlier_->limit;
    lowered.rlim_cur = static_cast<rlim_t>(bytes);
    // Done before the limit takes effect, so no write meets the new limit under the old handling.
    // Signal::kept installs the default action even if the process ignored the signal until now.
    earlier_->handler = std::signal(SIGXFSZ, signal == Signal::ignored ? SIG_IGN : SIG_DFL);
    if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0) {
        // Saved first, because std::signal may change errno.
        const int error = errno;
        // The destructor does not run for a constructor that throws, so the handler is put back
        // here.
        std::signal(SIGXFSZ, earlier_->handler);
        throw std::runtime_error(std::string("cannot limit the file size: ") +
                                 std::strerror(error));
    }
}

FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &earlier_->limit);
    // Comes after the old limit is back, the reverse of the constructor's order. Nested limits
    // have to end in reverse order too, as each restores what it found.
    std::signal(SIGXFSZ, earlier_->handler);
}

const char* text_line_end() {
    return "\n";
}

std::string shared_library_file(std::string_view name) {
    return "lib" + std::string(name) + ".so";
}

size_t GuardedPages::page_size() {
    return static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

GuardedPages::GuardedPages(size_t pages) : size_(pages * page_size()) {
    // One guard page on each side: with 4096-byte pages and pages = 2, whole is 16384, the usable
    // 8192 bytes start at offset 4096 and the second guard at 12288.
    const size_t whole = size_ + 2 * page_size();
    void* mapping =
        ::mmap(nullptr, whole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        throw std::runtime_error(std::string("mmap: ") + std::strerror(errno));
    mapping_ = static_cast<unsigned char*>(mapping);
    begin_ = mapping_ + page_size();
    if (::mprotect(mapping_, page_size(), PROT_NONE) != 0 ||
        ::mprotect(begin_ + size_, page_size(), PROT_NONE) != 0) {
        // The text is taken before munmap, which may change errno. The mapping is freed by hand,
        // as no destructor runs after the throw.
        const std::string reason = std::strerror(errno);
        ::munmap(mapping_, whole);
        throw std::runtime_error("mprotect: " + reason);
    }
}

GuardedPages::~GuardedPages() {
    ::munmap(mapping_, size_ + 2 * page_size());
}

}  // namespace veqtest
