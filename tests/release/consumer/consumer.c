/* Links the library and its zCommon at build time and calls one function: prints its result. */
#include <stdio.h>

#include "veqappfuncs.h"
#include "zcommon.h"

/* Every export has the type veq_ApplicationFunction; a program that links the library declares
 * the ones it calls. */
zstr_StringList* veqappfuncsveqnospaces(void* host_value, void* host_context, int32_t count,
                                        const char16_t* const* arguments, zerr_ErrorReport** slot);

int main(void) {
    const char16_t* arguments[] = {u"  plot  twelve "};
    zerr_ErrorReport* report = NULL;
    zstr_StringList* result = veqappfuncsveqnospaces(NULL, NULL, 1, arguments, &report);
    if (result == NULL || zstr_ListEntryCount(result) != 1) return 1;
    for (const char16_t* unit = result->strings[0]; *unit != 0; ++unit) putchar((char)*unit);
    putchar('\n');
    zstr_StringListDelete(result, &report);
    standin_ReleaseErrorReport(report);
    return report == NULL ? 0 : 1;
}
