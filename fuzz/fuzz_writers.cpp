// The three history writers and the two appenders with fuzzed arguments, then the queries: every
// write succeeds, only ever adds bytes at the end, writes its texts unchanged (an unpaired
// surrogate as U+FFFD), and a history written by the writers answers its own queries.
#include "fuzz_support.h"

VEQ_DECLARE(sch_create)
VEQ_DECLARE(sch_entry)
VEQ_DECLARE(sch_param)
VEQ_DECLARE(veqfappend)
VEQ_DECLARE(veqfappendtag)
VEQ_DECLARE(sch_getcorenv)
VEQ_DECLARE(sch_getaps)

namespace {

// A text that reads back as written in one history line: no line end, no surrogate, no bar
// (fields are found by bars) and no dot (markers start with one).
std::u16string field(fuzz::Input& input, size_t max_length) {
    std::u16string text = input.text(max_length);
    for (char16_t& c : text) {
        if (c == u'\n' || c == u'\r' || c == u'|' || c == u'.' || (c >= 0xD800 && c <= 0xDFFF)) {
            c = u'_';
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const std::u16string image = fuzz::path16("plot.img");
    const std::u16string history = fuzz::path16("plot.sch");
    std::filesystem::remove(fuzz::folder() / "plot.sch");
    std::filesystem::remove(fuzz::folder() / "log.txt");
    FUZZ_CHECK(fuzz::call(veqappfuncssch_create, {image}).reports.empty());
    FUZZ_CHECK(
        fuzz::call(veqappfuncssch_entry, {image, u"PROCESS", u"plot.zyrta"}).reports.empty());

    // Any texts, appended as they are.
    std::string log;
    while (!input.empty()) {
        const uint8_t choice = input.byte() % 4;
        if (choice == 0) {
            const std::u16string text = input.text(300);
            FUZZ_CHECK(
                fuzz::call(veqappfuncsveqfappend, {fuzz::path16("log.txt"), text}).reports.empty());
            log += fuzz::utf8(text) + "\n";
            FUZZ_CHECK(fuzz::read_file("log.txt") == log);
        } else if (choice == 1) {
            const std::u16string tag = input.text(100);
            const std::u16string value = input.text(200);
            FUZZ_CHECK(fuzz::call(veqappfuncsveqfappendtag, {fuzz::path16("log.txt"), tag, value})
                           .reports.empty());
            log += fuzz::utf8(tag) + ":" + fuzz::utf8(value) + "\n";
            FUZZ_CHECK(fuzz::read_file("log.txt") == log);
        } else {
            break;
        }
    }

    // A correction step and its parameters, each a text that reads back as written.
    const std::u16string step = field(input, 60);
    const std::u16string output = field(input, 200) + u".corenv";
    std::vector<std::u16string> parameters = {history};
    do {
        parameters.push_back(field(input, 1000));
    } while (!input.empty() && parameters.size() < 6);
    const std::string before = fuzz::read_file("plot.sch");
    FUZZ_CHECK(fuzz::call(veqappfuncssch_entry, {image, step, output}).reports.empty());
    const std::string entry = fuzz::read_file("plot.sch");
    FUZZ_CHECK(entry.compare(0, before.size(), before) == 0);
    FUZZ_CHECK(entry.size() ==
               before.size() + 26 + fuzz::utf8(step).size() + fuzz::utf8(output).size());
    FUZZ_CHECK(fuzz::call(veqappfuncssch_param, parameters).reports.empty());
    std::string lines;
    for (size_t i = 1; i < parameters.size(); ++i)
        lines += "\t>>  " + fuzz::utf8(parameters[i]) + "\n";
    FUZZ_CHECK(fuzz::read_file("plot.sch") == entry + lines);

    const auto correction = fuzz::call(veqappfuncssch_getcorenv, {history});
    FUZZ_CHECK(correction.reports.empty());
    FUZZ_CHECK(correction.result.has_value() && correction.result->size() == 2);
    FUZZ_CHECK((*correction.result)[0] == output);
    const std::u16string first = parameters.size() > 1 ? parameters[1] : u"";
    FUZZ_CHECK((*correction.result)[1] == first);
    // A later core process hides the step again.
    FUZZ_CHECK(
        fuzz::call(veqappfuncssch_entry, {image, u"PROCESS", u"again.zyrta"}).reports.empty());
    FUZZ_CHECK(fuzz::call(veqappfuncssch_getcorenv, {history}).result ==
               std::vector<std::u16string>{u""});
    return 0;
}
