// Stores or reads preferences in a process of its own: two CTest tests show a stored value
// surviving into a new process, and the preference tests run it as parallel or killed stores.
//   zcommon_preference_tool store       starts from a missing file, stores view/grid=1, view/snap=0
//   zcommon_preference_tool read        succeeds when a new process reads exactly those values back
//   zcommon_preference_tool store KEY   stores view/KEY=1 into the file as it is
//   zcommon_preference_tool toggle KEY  stores view/KEY=1, =0, =1, ... until it is killed, and
//                                       says "stored" after the first
//   zcommon_preference_tool hold        holds a shared lock on the file's lock file, as another
//                                       program might, says "held", and keeps it until its
//                                       standard input ends
//   zcommon_preference_tool watch FILE  opens FILE for reading over and over until it is killed;
//                                       says "watching" at once, "denied" the first time an open
//                                       is refused, and "read: " with the bytes of each open
//                                       that succeeds
// The file is the one ZCOMMON_PREFERENCES names. The exit status is 0 on success, 1 otherwise;
// a report is printed on standard error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "zcommon.h"

namespace {

// Prints and releases the chain; true when there was none.
bool no_report(zerr_ErrorReport* chain, const char* what) {
    if (chain == nullptr) return true;
    std::fprintf(stderr, "%s made a report:", what);
    for (const char16_t* c = zerr_ReportMessage(chain); c != nullptr && *c != 0; ++c)
        std::fputc(*c < 0x80 ? static_cast<char>(*c) : '?', stderr);
    std::fputc('\n', stderr);
    standin_ReleaseErrorReport(chain);
    return false;
}

bool read_is(const char16_t* key, int default_value, int expected) {
    zerr_ErrorReport* slot = nullptr;
    int value = zpmg_GetBooleanPreference(u"view", key, default_value, &slot);
    if (value != expected) std::fprintf(stderr, "read %d, expected %d\n", value, expected);
    return no_report(slot, "a read") && value == expected;
}

int store() {
    const char* path = std::getenv("ZCOMMON_PREFERENCES");
    if (path == nullptr) return 1;
    std::remove(path);
    if (!read_is(u"grid", 0, 0) || !read_is(u"grid", 1, 1)) return 1;  // nothing stored yet
    zerr_ErrorReport* slot = nullptr;
    bool stored = zpmg_PutBooleanPreference(u"view", u"grid", 1, &slot) == 0 &&
                  zpmg_PutBooleanPreference(u"view", u"snap", 0, &slot) == 0;
    return no_report(slot, "a store") && stored ? 0 : 1;
}

int read() {
    return read_is(u"grid", 0, 1) && read_is(u"grid", 1, 1) && read_is(u"snap", 1, 0) ? 0 : 1;
}

bool store_key(const char* key, int value) {
    std::u16string wide;
    for (const char* c = key; *c != 0; ++c) wide.push_back(static_cast<unsigned char>(*c));
    zerr_ErrorReport* slot = nullptr;
    const bool stored = zpmg_PutBooleanPreference(u"view", wide.c_str(), value, &slot) == 0;
    return no_report(slot, "a store") && stored;
}

// Says "stored" once the first store is done, so that a test knows the stores have begun.
int toggle(const char* key) {
    if (!store_key(key, 1)) return 1;
    std::puts("stored");
    std::fflush(stdout);
    for (int value = 0;; value = 1 - value) {
        if (!store_key(key, value)) return 1;
    }
}

// A shared lock on the byte or the file zCommon locks exclusively: POSIX flock, Windows
// LockFileEx on the first byte. False when it cannot be taken.
bool lock_shared(const std::string& path) {
#ifdef _WIN32
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED at{};
    return file != INVALID_HANDLE_VALUE && LockFileEx(file, 0, 0, 1, 0, &at);
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    return fd >= 0 && ::flock(fd, LOCK_SH) == 0;
#endif
}

int hold() {
    const char* path = std::getenv("ZCOMMON_PREFERENCES");
    if (path == nullptr || !lock_shared(std::string(path) + ".lock")) return 1;
    std::puts("held");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;  // the lock goes with the process
}

// Says what each open of path gives, until the process is killed.
int watch(const char* path) {
    std::puts("watching");
    std::fflush(stdout);
    for (bool denied = false;;) {
        std::FILE* file = std::fopen(path, "rb");
        if (file == nullptr) {
            if (errno == EACCES && !denied) {
                denied = true;
                std::puts("denied");
                std::fflush(stdout);
            }
            continue;
        }
        char bytes[256];
        const size_t got = std::fread(bytes, 1, sizeof bytes, file);
        std::fclose(file);
        std::printf("read: %.*s\n", static_cast<int>(got), bytes);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "store") == 0) return store();
    if (argc == 2 && std::strcmp(argv[1], "read") == 0) return read();
    if (argc == 3 && std::strcmp(argv[1], "store") == 0) return store_key(argv[2], 1) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "toggle") == 0) return toggle(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "hold") == 0) return hold();
    if (argc == 3 && std::strcmp(argv[1], "watch") == 0) return watch(argv[2]);
    std::fprintf(stderr,
                 "usage: zcommon_preference_tool store [KEY] | read | toggle KEY | hold | "
                 "watch FILE\n");
    return 1;
}
