// The core's Windows parts: the environment through the C library, which keeps the system's
// copy in step, removing deep folders, reasons where Windows has no FIFOs or links to offer, and
// guarded pages.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <stdlib.h>
#include <windows.h>

#include <stdexcept>

#include "core.h"

namespace veqtest {
namespace {

// wchar_t is 16 bits wide on Windows, so the UTF-16 units carry over one for one, surrogates
// included. Text that is not UTF-8 makes utf16() throw.
std::wstring wide(std::string_view text) {
    const std::u16string units = utf16(text);
    return std::wstring(units.begin(), units.end());
}

void put(std::string_view name, std::string_view value) {
    if (_wputenv_s(wide(name).c_str(), wide(value).c_str()) != 0) {
        throw std::runtime_error("cannot set " + std::string(name));
    }
}

// Removes the extended path's entries, then the folder itself; a link is removed, not followed.
void remove_extended_tree(const std::wstring& path) {
    // Results of the deletions are not checked: an entry that cannot be removed leaves its parent
    // folders standing, while its siblings still go.
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // These two stand for the folder itself and its parent, not for contents to delete.
            if (name == L"." || name == L"..") continue;
            const std::wstring entry = path + L"\\" + name;
            const DWORD kind = found.dwFileAttributes;
            if ((kind & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                // DeleteFileW refuses a file with the read-only attribute, so it is cleared first.
                SetFileAttributesW(entry.c_str(), FILE_ATTRIBUTE_NORMAL);  // read-only ones too
                DeleteFileW(entry.c_str());
            } else if ((kind & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                // Tested before the recursion, since going into a junction or directory link would
                // delete the target's contents; this call removes just the link.
                RemoveDirectoryW(entry.c_str());
            } else {
                remove_extended_tree(entry);
            }
        } while (FindNextFileW(search, &found));
        // The search handle has to be closed before the folder is removed, as an open one keeps
        // the folder in use.
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

}  // namespace

void remove_tree(const fs::path& path) {
    std::error_code error;
    // The extended form switches off the system's own path handling, so the path must already be
    // absolute and use backslashes.
    const std::wstring full = fs::absolute(path, error).make_preferred().wstring();
    // A drive path: a UNC or device one is left to the C runtime.
    if (!error && full.size() >= 3 && full[1] == L':' && full[2] == L'\\') {
        // C:\Temp\x becomes \\?\C:\Temp\x. A path such as \\server\share has a backslash where the
        // colon is expected and takes the other branch.
        remove_extended_tree(L"\\\\?\\" + full);
    } else {
        fs::remove_all(path, error);
    }
}

void set_environment(std::string_view name, std::string_view value) {
    put(name, value);
}

void unset_environment(std::string_view name) {
    // An empty value makes _wputenv_s remove the variable.
    put(name, "");
}

std::optional<std::string> environment(std::string_view name) {
    // Reads the C library's copy of the environment, the one put() writes through, so a value set
    // here is seen at once.
    const wchar_t* value = _wgetenv(wide(name).c_str());
    if (value == nullptr) return std::nullopt;
    const std::wstring_view units(value);
    return utf8(std::u16string(units.begin(), units.end()));
}

void open_to_every_user(const fs::path&) {}

std::optional<std::string> make_fifo(const fs::path&) {
    return "Windows has no FIFOs in the file system";
}

std::optional<std::string> make_symlink(const fs::path&, const fs::path&) {
    return "Windows lets only administrators and developer-mode accounts make symbolic links";
}

std::optional<fs::path> file_whose_reads_fail() {
    return std::nullopt;
}

std::optional<size_t> open_file_count() {
    return std::nullopt;  // a process's handle count holds every kind of handle, not files alone
}

std::optional<std::string> posix_shell_unavailable() {
    return "Windows has no /bin/sh to give a child /dev/full, a closed output or a broken pipe";
}

std::optional<std::string> file_size_limit_unavailable() {
    return "Windows has no limit on the size of the files a process writes";
}

// Empty, but it has to be defined: the unique_ptr member needs a complete type where the
// constructor and destructor are compiled.
struct FileSizeLimit::Earlier {};

FileSizeLimit::FileSizeLimit(std::uintmax_t, Signal) {
    // Throws on every path, so no FileSizeLimit ever exists on Windows; callers ask
    // file_size_limit_unavailable() first.
    throw std::runtime_error(*file_size_limit_unavailable());
}

FileSizeLimit::~FileSizeLimit() = default;

const char* text_line_end() {
    return "\r\n";
}

std::string shared_library_file(std::string_view name) {
    return std::string(name) + ".dll";
}

size_t GuardedPages::page_size() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

GuardedPages::GuardedPages(size_t pages) : size_(pages * page_size()) {
    // Room for the usable pages and a guard page at each end: pages = 1 reserves three, with
    // begin_ at the second.
    const size_t whole = size_ + 2 * page_size();
    void* mapping = VirtualAlloc(nullptr, whole, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (mapping == nullptr) throw std::runtime_error("VirtualAlloc refused");
    mapping_ = static_cast<unsigned char*>(mapping);
    begin_ = mapping_ + page_size();
    // VirtualProtect fails without a place to store the old protection, though the value is not
    // used.
    DWORD earlier = 0;
    if (!VirtualProtect(mapping_, page_size(), PAGE_NOACCESS, &earlier) ||
        !VirtualProtect(begin_ + size_, page_size(), PAGE_NOACCESS, &earlier)) {
        // Freed here because the destructor does not run when the constructor throws.
        VirtualFree(mapping_, 0, MEM_RELEASE);
        throw std::runtime_error("VirtualProtect refused");
    }
}

GuardedPages::~GuardedPages() {
    // MEM_RELEASE requires a size of 0 and the address VirtualAlloc returned, so mapping_ is
    // passed and not begin_; the guard pages go with it.
    VirtualFree(mapping_, 0, MEM_RELEASE);
}

}  // namespace veqtest
