// A library for veqhost's tests that names two functions but exports only the first, as the
// application-function library does while one of its functions is not written yet.
#include "veqappfuncs.h"

extern "C" {

VEQ_EXPORT int32_t veqappfuncsInstanceTitleListGet(uint32_t* count, char16_t*** names) {
    const char16_t* const table[] = {u"sch_present", u"sch_absent"};
    *count = 0;
    *names = static_cast<char16_t**>(zmsc_HeapCalloc(2, sizeof(char16_t*)));
    if (*names == nullptr) return 0;
    for (const char16_t* name : table) {
        char16_t* copy = zstr_Duplicate(name);
        if (copy == nullptr) break;
        (*names)[(*count)++] = copy;
    }
    return 0;
}

// Does nothing and delivers nothing.
VEQ_EXPORT zstr_StringList* veqappfuncssch_present(void* /*host*/, void* /*instance*/,
                                                   int32_t /*count*/,
                                                   const char16_t* const* /*arguments*/,
                                                   zerr_ErrorReport** slot) {
    if (slot != nullptr) *slot = nullptr;
    return nullptr;
}

}  // extern "C"
