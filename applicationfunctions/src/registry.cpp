// The names the host is given, from the function table.
#include <iterator>

#include "frame.h"

// Duplicates the table's names, in table order, into a heap array; if that array cannot be
// allocated, the count stays 0.
extern "C" VEQ_EXPORT int32_t veqappfuncsInstanceTitleListGet(uint32_t* count, char16_t*** names) {
    constexpr uint32_t kCount = std::size(veq::kFunctions);
    *count = 0;
    *names = static_cast<char16_t**>(zmsc_HeapCalloc(kCount, sizeof(char16_t*)));
    while (*names != nullptr && *count < kCount) {
        char16_t* copy = zstr_Duplicate(veq::kFunctions[*count].name);
        (*names)[*count] = copy;
        // Leaving before the increment keeps this null entry outside the count.
        if (copy == nullptr) break;
        ++*count;
    }
    return 0;
}
