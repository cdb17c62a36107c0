// veqfreadsig on any file: the result is the quoted header token, then a quoted name and a quoted
// tolerance for each signature, so when nothing is reported it holds an odd number of entries,
// each in double quotes.
#include "fuzz_support.h"

VEQ_DECLARE(veqfreadsig)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_file("signatures.sig", data, size);
    const auto outcome = fuzz::call(veqappfuncsveqfreadsig, {fuzz::path16("signatures.sig")});
    FUZZ_CHECK(outcome.result.has_value());  // an existing file always gives a list
    for (const auto& entry : *outcome.result) {
        FUZZ_CHECK(entry.size() >= 2 && entry.front() == u'"' && entry.back() == u'"');
    }
    if (outcome.reports.empty()) FUZZ_CHECK(outcome.result->size() % 2 == 1);
    // Only a file of fewer than two lines is reported: it cannot be read as a signature file.
    if (!outcome.reports.empty()) FUZZ_CHECK(outcome.result->empty());
    return 0;
}
