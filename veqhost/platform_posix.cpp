#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <stdlib.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform.h"
#include "text.h"

namespace veqhost {

bool program_arguments(int argc, char** argv, std::vector<std::u16string>& arguments,
                       std::string& problem) {
    for (int i = 1; i < argc; ++i) {
        std::u16string argument;
        if (!decode_utf8(argv[i], argument)) {
            problem = "argument " + std::to_string(i) + " is not valid UTF-8";
            return false;
        }
        arguments.push_back(std::move(argument));
    }
    return true;
}

// Beside the program in a build; in an installed layout (bin/ and the private folder) the
// program's folder holds no library and the versioned one of the private folder is used, which
// needs no development kit's link.
std::u16string default_library_path() {
    const std::string folder = encode_utf8(program_folder());
    std::string file = folder + "libveqappfuncs.so";
    const std::string installed = folder + VEQ_INSTALLED_LIBRARY;
    if (::access(file.c_str(), F_OK) != 0 && ::access(installed.c_str(), F_OK) == 0) {
        file = installed;
    }
    std::u16string path;
    decode_utf8(file, path);
    return path;
}

// "cannot load the library PATH: REASON", as on Windows: the loader's text begins with the
// path as given ("PATH: invalid ELF header"), which is then not said twice.
void* load_library(const std::u16string& path, std::string& problem) {
    const std::string file = encode_utf8(path);
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = ::dlerror();
        std::string_view reason = text == nullptr ? "the loader gave no reason" : text;
        const std::string named = file + ": ";
        if (reason.starts_with(named) && reason.size() > named.size()) {
            reason.remove_prefix(named.size());
        }
        // The loader's text can name other files (a missing dependency), so it is shown too.
        problem = "cannot load the library " + shown_text(path) + ": " + shown_utf8(reason);
    }
    return handle;
}

void* find_symbol(void* library, const char* name) {
    return ::dlsym(library, name);
}

Variable environment(const char* name, std::u16string& value) {
    const char* text = ::getenv(name);
    if (text == nullptr) return Variable::unset;
    return decode_utf8(text, value) ? Variable::set : Variable::not_utf8;
}

std::FILE* open_for_reading(const std::u16string& path) {
    std::FILE* file = std::fopen(encode_utf8(path).c_str(), "rb");
    struct stat status {};
    if (file != nullptr && ::fstat(::fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

bool reads_from_device(std::FILE* file) {
    struct stat status {};
    const int descriptor = ::fileno(file);
    if (::fstat(descriptor, &status) != 0) return false;
    return (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) && ::isatty(descriptor) == 0;
}

bool load_common_library(std::string& /*problem*/) {
    return true;
}

long read_available(std::FILE* file, char* buffer, size_t size) {
    ssize_t got = 0;
    do {
        got = ::read(::fileno(file), buffer, size);
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

std::FILE* create_private_file(std::u16string& path, std::string& reason) {
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr && *folder == '/' ? folder : "/tmp") +
                       "/veqhost-input-XXXXXX";
    // mkstemp makes the file new (O_EXCL) with the mode 0600.
    const int descriptor = ::mkstemp(name.data());
    if (descriptor < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    std::FILE* file = ::fdopen(descriptor, "w+b");
    if (file == nullptr) {
        reason = std::strerror(errno);
        ::close(descriptor);
        ::unlink(name.c_str());
        return nullptr;
    }
    decode_utf8(name, path);
    return file;
}

std::FILE* open_regular_file(const std::u16string& path, std::string& reason) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
    const int descriptor = ::open(encode_utf8(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        reason = ::fstat(descriptor, &status) != 0 ? std::strerror(errno)
                 : S_ISDIR(status.st_mode)         ? "it is a folder"
                 : S_ISFIFO(status.st_mode)        ? "it is a FIFO, not a regular file"
                                                   : "it is not a regular file";
        ::close(descriptor);
        return nullptr;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(descriptor, "rb");
    if (file == nullptr) {
        reason = std::strerror(errno);
        ::close(descriptor);
    }
    return file;
}

bool output_shows_colour() {
    return ::isatty(STDOUT_FILENO) == 1;
}

void write_output(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

bool flush_output(int& error) {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
    error = errno;
    return false;
}

bool input_is_terminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

void prepare_output() {
    std::signal(SIGPIPE, SIG_IGN);
    // A write past a file-size limit then fails with "File too large", which the library reports
    // (and a copy cleans up after), instead of the signal killing veqhost mid-call.
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace veqhost
