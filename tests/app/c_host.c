/* A host written in C: it includes the public headers as C11 does, loads the library, looks up
 * one function by its exported name and calls it, as a host's macro language does.
 *   c_host LIBRARY     (on Windows the library beside the program, LIBRARY unused)
 * Exits 0 when the call gives the one result expected. */
#include <stdio.h>
#include <string.h>

#include "veqappfuncs.h"
#include "zcommon.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

static int same_text(const char16_t* a, const char16_t* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

int main(int argc, char** argv) {
#if defined(_WIN32)
    (void)argc;
    (void)argv;
    HMODULE library = LoadLibraryW(L"veqappfuncs.dll");
    FARPROC found = library == NULL ? NULL : GetProcAddress(library, "veqappfuncsveqnospaces");
#else
    void* library = argc == 2 ? dlopen(argv[1], RTLD_NOW) : NULL;
    void* found = library == NULL ? NULL : dlsym(library, "veqappfuncsveqnospaces");
#endif
    if (found == NULL) {
        fprintf(stderr, "c_host: cannot load the library or find veqappfuncsveqnospaces\n");
        return 1;
    }
    veq_ApplicationFunction no_spaces;
    memcpy(&no_spaces, &found, sizeof no_spaces);  /* a data pointer to a function pointer */

    const char16_t text[] = u"  plot  twelve ";
    const char16_t* arguments[] = {text};
    zerr_ErrorReport* report = NULL;
    zstr_StringList* result = no_spaces(NULL, NULL, 1, arguments, &report);
    int passed = result != NULL && report == NULL && zstr_ListEntryCount(result) == 1 &&
                 same_text(result->strings[0], u"\"plottwelve\"");
    if (!passed) fprintf(stderr, "c_host: veqnospaces did not give \"plottwelve\"\n");
    zstr_StringListDelete(result, &report);
    standin_ReleaseErrorReport(report);
    return passed ? 0 : 1;
}
