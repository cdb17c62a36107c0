// A libzCommon.so planted among someone else's files: it says so when it is loaded, so that a
// test sees whether a program run from that folder took it.
#include <unistd.h>

namespace {

[[gnu::constructor]] void announce() {
    constexpr char kAnnouncement[] = "planted zCommon loaded\n";
    [[maybe_unused]] const ssize_t written = ::write(2, kAnnouncement, sizeof kAnnouncement - 1);
}

}  // namespace
