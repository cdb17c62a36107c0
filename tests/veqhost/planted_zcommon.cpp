// A zCommon planted among someone else's files: it says so when it is loaded, so that a test sees
// whether a program run from that folder took it. On ELF this alone is enough (the loader runs it
// before it binds any name); on Windows, where a DLL must export every name a program imports
// before it runs, it is built into a whole zCommon.
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

[[gnu::constructor]] void announce() {
    constexpr char kAnnouncement[] = "planted zCommon loaded\n";
#if defined(_WIN32)
    [[maybe_unused]] const int written = _write(2, kAnnouncement, sizeof kAnnouncement - 1);
#else
    [[maybe_unused]] const ssize_t written = ::write(2, kAnnouncement, sizeof kAnnouncement - 1);
#endif
}

}  // namespace
