// What the tests, the benchmarks and the fuzz targets share, without GoogleTest: fresh folders,
// a file's bytes, UTF-16 text shown as UTF-8, report chains copied into plain values, calls of
// the application functions as the host makes them, the environment and a preferences file of
// one's own, and what only some systems offer: FIFOs, links, a file whose reads fail, a limit on
// file sizes.
// A helper that cannot do its work throws std::runtime_error naming what failed: GoogleTest fails
// the test with that message, a benchmark or a fuzz target stops.
#ifndef VEQ_TEST_CORE_H
#define VEQ_TEST_CORE_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "veqappfuncs.h"
#include "zcommon.h"

namespace veqtest {

namespace fs = std::filesystem;

// ---- Folders and files --------------------------------------------------------------------------

// A fresh folder in the system's temporary folder, named for its purpose with a random part and
// a serial number and made exclusively, so that no two tests share one, not even tests run at
// once in separate processes. Removed with everything in it when the value goes away.
class TempFolder {
  public:
    explicit TempFolder(std::string_view purpose = "veqtest");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }
    // The entry name (UTF-8, may hold '/') in the folder.
    fs::path operator/(std::string_view name) const;

  private:
    fs::path path_;
};

// The bytes of a file, or nullopt when it cannot be read.
std::optional<std::string> read_bytes(const fs::path& path);
// Replaces the file's bytes; throws when it cannot be written.
void write_bytes(const fs::path& path, std::string_view bytes);

// Every ordinary file below folder, by its path relative to folder, with its bytes.
using Snapshot = std::map<fs::path, std::string>;
Snapshot snapshot(const fs::path& folder);

// Removes path and everything in it, as far as it can; failures are ignored. On Windows through
// the wide API in the extended form, since the C runtime's directory listing cannot open a folder
// deeper than 260 characters (it lists some other folder instead).
void remove_tree(const fs::path& path);

// Lets every user read, write and enter folder, so that a child run as another user reaches the
// test's files (POSIX: mode 0777); nothing to do on Windows.
void open_to_every_user(const fs::path& folder);

// These make a FIFO, or a symbolic link at link naming target. nullopt when it was made; the
// reason when this system cannot make one (Windows), for the test to skip with. They throw when
// the system could but failed.
std::optional<std::string> make_fifo(const fs::path& path);
std::optional<std::string> make_symlink(const fs::path& target, const fs::path& link);

// A file any process may open but whose every read fails (Linux: /proc/self/mem, whose offset 0
// is never mapped); nullopt where the system offers none.
std::optional<fs::path> file_whose_reads_fail();

// How many files this process holds open (Linux: the entries of /proc/self/fd), so that a test
// can tell that an operation closed all it opened; nullopt where the system does not tell.
std::optional<size_t> open_file_count();

// A POSIX shell (/bin/sh), for tests that give a child standard streams such as /dev/full, a
// closed one or a pipe whose reader has gone; the reason where the system has none (Windows).
std::optional<std::string> posix_shell_unavailable();

// Why this system cannot limit the size of the files a process writes (Windows), or nullopt.
std::optional<std::string> file_size_limit_unavailable();
// While the value lives, no file this process (or a child it starts) writes may grow beyond bytes:
// a write past it fails as on a full disk (POSIX: RLIMIT_FSIZE, with SIGXFSZ ignored so that the
// write fails rather than ending the process). With the system's signal kept, a write past it
// ends a process that does not ignore SIGXFSZ itself, as in a shell that set `ulimit -f`. Throws
// where file_size_limit_unavailable() gives a reason, or when the system refuses the limit.
class FileSizeLimit {
  public:
    enum class Signal { ignored, kept };
    explicit FileSizeLimit(std::uintmax_t bytes, Signal signal = Signal::ignored);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    struct Earlier;  // the limit and the signal handling it replaced
    std::unique_ptr<Earlier> earlier_;
};

// Whole pages of readable and writable memory between two pages that no access may touch, so
// that a read one byte past either end faults (POSIX mmap and mprotect, Windows VirtualAlloc and
// VirtualProtect). Throws when the system refuses.
class GuardedPages {
  public:
    explicit GuardedPages(size_t pages);
    ~GuardedPages();
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;
    unsigned char* begin() const { return begin_; }
    unsigned char* end() const { return begin_ + size_; }
    static size_t page_size();

  private:
    unsigned char* mapping_ = nullptr;  // the first guard page
    unsigned char* begin_ = nullptr;
    size_t size_ = 0;
};

// ---- Text ---------------------------------------------------------------------------------------

// UTF-8 of UTF-16 text for messages and comparisons; a lone surrogate shows as <DXXX>, so two
// texts compare equal exactly when their units do. A null text shows as <null>.
std::string utf8(std::u16string_view text);
std::string utf8(const char16_t* text);
// The UTF-8 zCommon writes for text: a lone surrogate becomes U+FFFD.
std::string utf8_as_written(std::u16string_view text);
// UTF-16 of UTF-8 text; throws for bytes that are not UTF-8.
std::u16string utf16(std::string_view text);
std::u16string path16(const fs::path& path);
// Bytes with every byte outside printable ASCII (and the backslash) written as \xXX.
std::string escaped(std::string_view bytes);
// The path as a macro script's argument: in double quotes, its quotes doubled.
std::string quoted(const fs::path& path);
// What a text-mode write makes of a line feed: "\n" on POSIX, "\r\n" on Windows.
const char* text_line_end();
// The file name the build gives the shared library target name ("veqappfuncs").
std::string shared_library_file(std::string_view name);

// ---- Reports ------------------------------------------------------------------------------------

struct Report {
    std::u16string function;
    int line = 0;
    int severity = 0;
    std::u16string message;
};

// Copies a chain, newest first, and releases it.
std::vector<Report> take_reports(zerr_ErrorReport* chain);
std::ostream& operator<<(std::ostream& out, const Report& report);
// The chain one report a line, for a failure message.
std::string describe(const std::vector<Report>& reports);

// ---- Calls --------------------------------------------------------------------------------------

// A call of an application function as the host makes it: both host values null, the arguments
// as a vector of pointers (null when there are none). The vector is made once, so that making
// the call again allocates nothing of its own.
class HostCall {
  public:
    HostCall(veq_ApplicationFunction function, std::vector<std::u16string> arguments);
    // A copy points into its own arguments.
    HostCall(const HostCall& other) : HostCall(other.function_, other.arguments_) {}
    HostCall& operator=(const HostCall&) = delete;
    // Makes the call with slot (null: none); the result and the report are the caller's.
    zstr_StringList* operator()(zerr_ErrorReport** slot) const;

  private:
    veq_ApplicationFunction function_;
    std::vector<std::u16string> arguments_;
    std::vector<const char16_t*> pointers_;
};

// What one call gave, copied, with what it got wrong as a host sees it.
struct CallResult {
    std::optional<std::vector<std::u16string>> result;  // nullopt: the function returned null
    std::vector<Report> reports;  // the delivered report first, then its previous ones
    // A null entry in the result (copied as empty), a report without a function or a message,
    // a report from deleting the result: one line each, none for a sound call.
    std::vector<std::string> faults;
    bool reported() const { return !reports.empty(); }
};

// Makes the call (with a slot, or a null one), copies what it gave and releases it as a host
// does: the list deleted with a slot, then the report chain.
CallResult call_and_copy(veq_ApplicationFunction function,
                         const std::vector<std::u16string>& arguments, bool with_slot = true);

// ---- Environment --------------------------------------------------------------------------------

// These change this process's environment, and so its children's, where both the C library's
// getenv and the system's own lookup see it (zCommon reads ZCOMMON_FAIL with the first and
// ZCOMMON_PREFERENCES with the second). Names and values are UTF-8; on Windows an empty value
// removes the variable, as the C library holds no empty ones.
void set_environment(std::string_view name, std::string_view value);
void unset_environment(std::string_view name);
std::optional<std::string> environment(std::string_view name);

// Makes path zCommon's preferences file (ZCOMMON_PREFERENCES) for this process and the children
// it starts while the value lives; the earlier setting comes back when it goes. The file itself is
// neither made nor removed.
class PreferencesFile {
  public:
    explicit PreferencesFile(fs::path path);
    ~PreferencesFile();
    PreferencesFile(const PreferencesFile&) = delete;
    PreferencesFile& operator=(const PreferencesFile&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
    std::optional<std::string> earlier_;
};

}  // namespace veqtest

#endif
