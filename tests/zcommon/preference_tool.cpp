// Stores or reads preferences in a process of its own, so that two CTest tests show a stored
// value surviving into a new process:
//   zcommon_preference_tool store   starts from a missing file, stores view/grid=1, view/snap=0
//   zcommon_preference_tool read    succeeds when a new process reads exactly those values back
// The file is the one ZCOMMON_PREFERENCES names. The exit status is 0 on success, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zcommon.h"

namespace {

// Prints and releases the chain; true when there was none.
bool no_report(zerr_ErrorReport* chain, const char* what) {
    if (chain == nullptr) return true;
    std::fprintf(stderr, "%s made a report:", what);
    for (const char16_t* c = zerr_ReportMessage(chain); c != nullptr && *c != 0; ++c)
        std::fputc(*c < 0x80 ? static_cast<char>(*c) : '?', stderr);
    std::fputc('\n', stderr);
    zerr_ReleaseErrorReport(chain);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "store") == 0) return store();
    if (argc == 2 && std::strcmp(argv[1], "read") == 0) return read();
    std::fprintf(stderr, "usage: zcommon_preference_tool store|read\n");
    return 1;
}
