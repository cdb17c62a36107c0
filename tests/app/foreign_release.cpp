// A host's own release under the zCommon name, taking the address of the report's pointer (a
// signature the library cannot know): built into the zCommon of bin/without-release, it stops the
// process at once, so that a library calling it by a guessed name fails the test that runs it.
#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#define FOREIGN_RELEASE_API __declspec(dllexport)
#else
#define FOREIGN_RELEASE_API __attribute__((visibility("default")))
#endif

struct zerr_ErrorReport;

extern "C" FOREIGN_RELEASE_API void zerr_ReleaseErrorReport(zerr_ErrorReport** report);

extern "C" FOREIGN_RELEASE_API void zerr_ReleaseErrorReport(zerr_ErrorReport** report) {
    std::fprintf(stderr, "zerr_ReleaseErrorReport was called (with %p)\n",
                 static_cast<void*>(report));
    std::abort();
}
