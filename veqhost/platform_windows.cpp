#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform.h"
#include "text.h"

namespace veqhost {
namespace {

const wchar_t* wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// The system's text for an error in one line, without its closing full stop. Inserts are left
// for FormatMessageW to pass through, as no arguments are at hand for them, and then left out:
// "Bad EXE format for %1." becomes "Bad EXE format", "%1 is not a valid Win32 application."
// "is not a valid Win32 application" (the caller names the file).
std::string system_message(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const std::u16string raw =
        length == 0 || text == nullptr
            ? std::u16string()
            : std::u16string(reinterpret_cast<const char16_t*>(text), length);
    LocalFree(text);
    std::u16string message;
    size_t after_insert = std::u16string::npos;  // where the text after the last insert begins
    for (size_t i = 0; i < raw.size(); ++i) {
        const char16_t c = raw[i];
        if (c == u'%' && i + 1 < raw.size()) {
            const char16_t next = raw[i + 1];
            if (next >= u'1' && next <= u'9') {
                // %N, %NN and an optional !printf format!: an insert, left out.
                i += 2;
                while (i < raw.size() && raw[i] >= u'0' && raw[i] <= u'9') ++i;
                if (i < raw.size() && raw[i] == u'!') {
                    const size_t close = raw.find(u'!', i + 1);
                    i = close == std::u16string::npos ? raw.size() : close + 1;
                }
                --i;
                after_insert = message.size();
                continue;
            }
            if (next == u'0') break;  // %0: the text ends here
            ++i;
            message += next == u'n' || next == u'r' || next == u't' ? u' ' : next;
            continue;
        }
        message += c == u'\r' || c == u'\n' || c == u'\t' ? u' ' : c;
    }
    // A word such as "for" that led to an insert at the end is left dangling.
    const bool insert_ends = after_insert != std::u16string::npos &&
                             message.find_first_not_of(u" .", after_insert) == std::u16string::npos;
    // One blank between words, none at either end, no full stop.
    std::u16string tidy;
    for (const char16_t c : message) {
        if (c == u' ' && (tidy.empty() || tidy.back() == u' ')) continue;
        tidy += c;
    }
    const auto ends_with_word = [&tidy](std::u16string_view word) {
        return tidy.size() > word.size() && tidy.ends_with(word) &&
               tidy[tidy.size() - word.size() - 1] == u' ';
    };
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        while (!tidy.empty() && (tidy.back() == u' ' || tidy.back() == u'.')) {
            tidy.pop_back();
            trimmed = true;
        }
        for (const std::u16string_view word : {u"for", u"of", u"in", u"to", u"from", u"by"}) {
            if (insert_ends && ends_with_word(word)) {
                tidy.resize(tidy.size() - word.size());
                trimmed = true;
            }
        }
    }
    return tidy.empty() ? "Windows error " + std::to_string(error) : encode_utf8(tidy);
}

}  // namespace

// The wide command line, so that no character is lost to a code page.
bool program_arguments(int, char**, std::vector<std::u16string>& arguments, std::string& problem) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) {
        problem = "cannot read the command line: " + system_message(GetLastError());
        return false;
    }
    for (int i = 1; i < count; ++i) {
        arguments.emplace_back(reinterpret_cast<const char16_t*>(words[i]));
        if (arguments.back().find(u'"') != std::u16string::npos) {
            std::fprintf(stderr,
                         "veqhost: warning: argument %d holds a double quote, which no Windows "
                         "path can: a backslash before a closing quote keeps the quote in the "
                         "argument, so end a quoted folder with two (\"C:\\My Data\\\\\")\n",
                         i);
        }
    }
    LocalFree(words);
    return true;
}

std::u16string program_folder() {
    std::u16string folder(32768, u'\0');
    const DWORD length = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(folder.data()),
                                            static_cast<DWORD>(folder.size()));
    folder.resize(length);
    const size_t separator = folder.find_last_of(u"\\/");
    folder.resize(separator == std::u16string::npos ? 0 : separator + 1);
    return folder;
}

// Beside the program in a build; in the package veqhost sits in a folder of its own below the
// library, so when its folder holds no library the one in ..\ is used.
std::u16string default_library_path() {
    const std::u16string folder = program_folder();
    const std::u16string file = folder + u"veqappfuncs.dll";
    const std::u16string packaged = folder + u"..\\veqappfuncs.dll";
    const auto exists = [](const std::u16string& path) {
        return GetFileAttributesW(wide(path)) != INVALID_FILE_ATTRIBUTES;
    };
    return !exists(file) && exists(packaged) ? packaged : file;
}

bool load_common_library(std::string& problem) {
    const std::u16string folder = program_folder();
    if (folder.empty()) {
        problem = "cannot tell veqhost's own folder, the only one zCommon.dll is taken from";
        return false;
    }
    const std::u16string path = folder + u"zCommon.dll";
    if (LoadLibraryExW(wide(path), nullptr, 0) != nullptr) return true;
    problem = "cannot load " + shown_text(path) + ": " + system_message(GetLastError()) +
              " (zCommon.dll is taken from veqhost's own folder only)";
    return false;
}

void* load_library(const std::u16string& path, std::string& problem) {
    HMODULE module = LoadLibraryW(wide(path));
    if (module == nullptr) {
        problem =
            "cannot load the library " + shown_text(path) + ": " + system_message(GetLastError());
    }
    return reinterpret_cast<void*>(module);
}

void* find_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

Variable environment(const char* name, std::u16string& value) {
    std::u16string wide_name;
    decode_utf8(name, wide_name);
    const DWORD size = GetEnvironmentVariableW(wide(wide_name), nullptr, 0);
    if (size == 0) return Variable::unset;
    value.assign(size, u'\0');
    const DWORD length =
        GetEnvironmentVariableW(wide(wide_name), reinterpret_cast<wchar_t*>(value.data()), size);
    value.resize(length);
    return Variable::set;
}

std::FILE* open_for_reading(const std::u16string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EISDIR;
        return nullptr;
    }
    return _wfopen(wide(path), L"rb");
}

std::FILE* create_private_file(std::u16string& path, std::string& reason) {
    // The user's temporary folder is the user's own; GetTempFileNameW makes the file new there.
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"veq", 0, name) == 0) {
        reason = system_message(GetLastError());
        return nullptr;
    }
    std::FILE* file = _wfopen(name, L"w+b");
    if (file == nullptr) {
        reason = std::strerror(errno);
        DeleteFileW(name);
        return nullptr;
    }
    path.assign(reinterpret_cast<const char16_t*>(name));
    return file;
}

long read_available(std::FILE* file, char* buffer, size_t size) {
    const auto count = static_cast<unsigned>(std::min<size_t>(size, INT_MAX));
    return _read(_fileno(file), buffer, count);
}

bool reads_from_device(std::FILE* file) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    DWORD mode = 0;
    // A character device that is no console: NUL, a serial port.
    return GetFileType(handle) == FILE_TYPE_CHAR && !GetConsoleMode(handle, &mode);
}

std::FILE* open_regular_file(const std::u16string& path, std::string& reason) {
    const DWORD attributes = GetFileAttributesW(wide(path));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = "it is a folder";
        return nullptr;
    }
    const HANDLE handle = CreateFileW(wide(path), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        reason = system_message(GetLastError());
        return nullptr;
    }
    // A pipe, a console or a device such as NUL is no file to read a history from.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        reason = "it is not a regular file";
        return nullptr;
    }
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        reason = std::strerror(errno);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "rb");
    if (file == nullptr) {
        reason = std::strerror(errno);
        _close(descriptor);
    }
    return file;
}

bool output_shows_colour() {
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return GetConsoleMode(console, &mode) != 0 &&
           SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

namespace {

// The errno value of a failed console write, 0 while none failed.
int console_error = 0;

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void write_output(std::string_view text) {
    static const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    static const bool to_console = is_console(console);
    std::u16string wide_text;
    if (!to_console || !decode_utf8(text, wide_text)) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return;
    }
    std::fflush(stdout);
    for (size_t done = 0; done < wide_text.size();) {
        DWORD written = 0;
        size_t chunk = std::min<size_t>(wide_text.size() - done, 16384);
        // A surrogate pair goes out in one write.
        if (chunk > 1 && wide_text[done + chunk - 1] >= 0xD800 &&
            wide_text[done + chunk - 1] <= 0xDBFF)
            --chunk;
        if (WriteConsoleW(console, wide_text.data() + done, static_cast<DWORD>(chunk), &written,
                          nullptr) == 0 ||
            written == 0) {
            console_error = EIO;
            return;
        }
        done += written;
    }
}

bool flush_output(int& error) {
    if (console_error != 0) {
        error = console_error;
        return false;
    }
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
    error = errno;
    return false;
}

bool input_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

void prepare_output() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
}

}  // namespace veqhost
