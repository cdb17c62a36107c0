// What differs between platforms for the host: loading the library, the command line, standard
// output. One POSIX and one Windows source.
#ifndef VEQHOST_PLATFORM_H
#define VEQHOST_PLATFORM_H

#include <string>
#include <vector>

namespace host {

// The arguments after the program name, as UTF-16: from the wide command line on Windows, from
// UTF-8 elsewhere. False with a problem when an argument is not valid UTF-8.
bool program_arguments(int argc, char** argv, std::vector<std::u16string>& arguments,
                       std::string& problem);

// The library built beside this program or, when none is there, the installed one: ../lib on
// ELF, one folder up on Windows (the package's layout).
std::u16string default_library_path();

// Loads a shared library for good (it is never unloaded); null with a problem on failure.
void* load_library(const std::u16string& path, std::string& problem);
void* find_symbol(void* library, const char* name);

// The value of an environment variable, false when it is not set.
bool environment(const char* name, std::u16string& value);

// Makes standard output write bytes unchanged (no CR added before LF), and a write to a pipe
// whose reader is gone fail with EPIPE instead of ending the process.
void prepare_output();

}  // namespace host

#endif
