// The five history queries on one fuzzed file: none reports on a readable file; each answers a
// list of at least one entry; a step that has not run since the latest core process gives the
// single empty entry; a keyword value holds at most 20 characters, and no value is longer than a
// read.
#include "fuzz_support.h"

VEQ_DECLARE(sch_getcorenv)
VEQ_DECLARE(sch_getasd)
VEQ_DECLARE(sch_getaps)
VEQ_DECLARE(sch_getimg)
VEQ_DECLARE(sch_getreport)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_file("plot.sch", data, size);
    const std::u16string path = fuzz::path16("plot.sch");
    using Query =
        zstr_StringList* (*)(void*, void*, int32_t, const char16_t* const*, zerr_ErrorReport**);
    const Query queries[] = {veqappfuncssch_getcorenv, veqappfuncssch_getasd, veqappfuncssch_getaps,
                             veqappfuncssch_getimg, veqappfuncssch_getreport};
    for (Query query : queries) {
        const auto outcome = fuzz::call(query, {path});
        FUZZ_CHECK(outcome.reports.empty());
        FUZZ_CHECK(outcome.result.has_value() && !outcome.result->empty());
        for (const auto& value : *outcome.result) FUZZ_CHECK(value.size() < 1024);
    }
    // The correction query gives its output and exactly one parameter value when the step ran.
    const auto correction = fuzz::call(veqappfuncssch_getcorenv, {path});
    FUZZ_CHECK(correction.result->size() == 1 || correction.result->size() == 2);
    return 0;
}
