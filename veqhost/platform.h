// What differs between platforms for the host: loading the library, the command line, reading
// a script, standard output. One POSIX and one Windows source, and for what POSIX leaves open
// (the program's own folder) one source per system: platform_linux.cpp.
#ifndef VEQHOST_PLATFORM_H
#define VEQHOST_PLATFORM_H

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace veqhost {

// The arguments after the program name, as UTF-16: from the wide command line on Windows, from
// UTF-8 elsewhere. False with a problem when an argument is not valid UTF-8. On Windows an
// argument holding a double quote is warned about on standard error: no Windows path can hold
// one, so it is most likely a path whose closing backslash escaped its closing quote.
bool program_arguments(int argc, char** argv, std::vector<std::u16string>& arguments,
                       std::string& problem);

// The folder of this program's file, ending in a separator; empty when the system does not tell.
std::u16string program_folder();

// Makes sure the zCommon this program calls is the one in its own folder, before anything calls
// it; false with a problem when there is none. On ELF the search path the build writes is that
// folder alone, so nothing is left to do. On Windows zCommon.dll is delay-loaded and loaded here
// by its full path: the loader's own search would go on to the system folders, the working
// folder and PATH when the program's folder has none. The library's import of zCommon.dll then
// binds to this one, as a DLL of that name is already loaded.
bool load_common_library(std::string& problem);

// The library built beside this program or, when none is there, the installed one: ../lib on
// ELF, one folder up on Windows (the package's layout).
std::u16string default_library_path();

// Loads a shared library for good (it is never unloaded); null with a problem on failure.
void* load_library(const std::u16string& path, std::string& problem);
void* find_symbol(void* library, const char* name);

// An environment variable: not set, set (its value then given), or set to bytes that are not
// UTF-8 (POSIX only, where a value is bytes; on Windows values are UTF-16).
enum class Variable { unset, set, not_utf8 };
Variable environment(const char* name, std::u16string& value);

// Whether standard input is an interactive terminal (a console on Windows).
bool input_is_terminal();

// Opens a file for reading bytes; null with errno set, EISDIR for a directory.
std::FILE* open_for_reading(const std::u16string& path);

// Whether file reads from a device that is neither a terminal (a console on Windows) nor a file
// or a pipe, such as /dev/zero, which never ends: no script is read from one.
bool reads_from_device(std::FILE* file);

// Reads at most size bytes of file, waiting only until some are there or its end (so a pipe's
// bytes are taken as they are written); 0 at the end, -1 with errno set when the read failed.
// file must not have been read through the C library.
long read_available(std::FILE* file, char* buffer, size_t size);

// Opens a regular file for reading bytes, at once whatever the file is (a FIFO is not waited
// on); null with the reason: the system's, or that it is a folder or not a regular file.
std::FILE* open_regular_file(const std::u16string& path, std::string& reason);

// Creates a new, empty file that only this user can read and write, in the system's folder for
// temporary files (TMPDIR or /tmp; on Windows the user's own), open for writing and reading
// bytes; null with the system's reason. The caller removes it.
std::FILE* create_private_file(std::u16string& path, std::string& reason);

// Whether standard output is an interactive terminal (a console on Windows) that shows colour.
bool output_shows_colour();

// Writes UTF-8 text to standard output: to a Windows console as UTF-16, so that it shows right
// whatever the console's code page; anywhere else as the bytes given.
void write_output(std::string_view text);
// Flushes standard output: false with the errno value of the write that failed.
bool flush_output(int& error);

// Makes standard output write bytes unchanged (no CR added before LF), and a write to a pipe
// whose reader is gone (EPIPE) or past a file-size limit (EFBIG) fail instead of ending the
// process.
void prepare_output();

}  // namespace veqhost

#endif
