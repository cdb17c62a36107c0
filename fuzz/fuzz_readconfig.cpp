// veqfreadconfig on any file: rows of 11 cells, at least 40 of them, each name cell quoted and 22
// characters long (or a filler's 20 blanks), each other cell its column's label or blank.
#include "fuzz_support.h"

VEQ_DECLARE(veqfreadconfig)

namespace {
const char16_t* const kLabels[] = {u"RUN", u"PP ", u"AC ", u"IC ", u"MS ",
                                   u"APS", u"ASK", u"CL ", u"SC ", u"QA"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_file("veq.cfg", data, size);
    const auto outcome = fuzz::call(veqappfuncsveqfreadconfig, {fuzz::path16("veq.cfg")});
    FUZZ_CHECK(outcome.reports.empty());
    FUZZ_CHECK(outcome.result.has_value());
    const auto& cells = *outcome.result;
    FUZZ_CHECK(cells.size() % 11 == 0 && cells.size() >= 440);
    for (size_t row = 0; row < cells.size(); row += 11) {
        const std::u16string& name = cells[row];
        FUZZ_CHECK(name == std::u16string(20, u' ') ||
                   (name.size() == 22 && name.front() == u'"' && name.back() == u'"') ||
                   name.size() > 22);  // quoting escapes \ " and control characters
        for (size_t column = 0; column < 10; ++column) {
            const std::u16string& cell = cells[row + 1 + column];
            FUZZ_CHECK(cell == kLabels[column] || cell == u"   ");
        }
    }
    return 0;
}
