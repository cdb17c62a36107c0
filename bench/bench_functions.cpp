// Every application function on a typical input, in-process through its export: time per call
// and allocations per call ("allocs", counted from the call's entry to its return; releasing the
// result afterwards is not counted). Functions that change the file system get their starting
// state back between calls, outside the timing.
#include <filesystem>

#include "bench_support.h"
#include "history_generator.h"
#include "text.h"

namespace veqbench {
namespace {

namespace fs = std::filesystem;

// Takes veqfreadsig through both ways a name gets its tolerance. The version text is not 2.0, so
// the file's own tolerances count. Forest is followed by another name marker and gets the default
// 1.0; Water has a tolerance marker, whose value line has exactly five fields, so the fifth, 0.95,
// is taken. The header token is 2.
const std::string kSignatureFile =
    "version 3.1\n2 signatures\nsignature_name\nForest 12 7\nsignature_name\nWater 3 1\n"
    "signature_tolerance\n0.2 0.4 0.6 0.8 0.95\n";
const std::string kConfigFile = "Forest RUN AC MS\nWater PP APS QA\n\nIgnored RUN\n";

struct FunctionCase {
    std::u16string name;
    std::vector<std::u16string> arguments;
    std::function<void()> before_each;  // restores the starting state; outside the timing
};

// Only builds the path and creates nothing; at("") stands for the functions folder itself.
fs::path at(const std::string& name) {
    return scratch() / "functions" / name;
}
std::u16string at16(const std::string& name) {
    return path16(at(name));
}

// Besides building the table, writes the input files the cases share, so it has to run before any
// case does. The restoring lambdas capture nothing and work out their paths afresh, so they stay
// usable after this function returns.
std::vector<FunctionCase> cases() {
    fs::create_directories(at("folder"));
    write_bytes(at("signatures.sig"), kSignatureFile);
    write_bytes(at("config.txt"), kConfigFile);
    write_bytes(at("move-a"), "moved back and forth\n");
    write_bytes(at("copy-source"), std::string(4096, 'c'));
    write_history(at("plot12.sch"), 2560);  // about 50 lines
    const std::u16string history = at16("plot12.sch");
    const std::u16string image = at16("log-plot12.img");  // its history: log-plot12.sch
    // Cases with an empty last field run on whatever the previous call left: log.txt, shared by
    // both append cases, gains a line at each call. The setters stand before their getters, so
    // that in a full run the getters find a value set.
    return {
        {u"veqfdelete", {at16("doomed")}, [] { write_bytes(at("doomed"), "x\n"); }},
        {u"veqfmove",
         {at16("move-a"), at16("move-b")},
         [] {
             // Each call leaves only move-b, which is renamed back here. Before the very first
             // call move-a is still in place from the setup, hence the test.
             if (!fs::exists(at("move-a"))) fs::rename(at("move-b"), at("move-a"));
         }},
        {u"veqfcopy",
         {at16("copy-source"), at16("copy-target")},
         [] { fs::remove(at("copy-target")); }},
        {u"veqfappend", {at16("log.txt"), u"classification finished"}, {}},
        {u"veqfappendtag", {at16("log.txt"), u"FRACTION", u"0.90"}, {}},
        {u"veqfreadsig", {at16("signatures.sig")}, {}},
        {u"veqfreadconfig", {at16("config.txt")}, {}},
        {u"veqformatname", {u"  plot  twelve "}, {}},
        {u"veqdcreate", {at16("made/inner")}, [] { fs::remove_all(at("made")); }},
        {u"veqdreadonly", {at16("folder")}, {}},
        {u"veqnamezml", {u"  plot  twelve "}, {}},
        {u"veqnospaces", {u"  plot  twelve "}, {}},
        {u"sch_create", {image}, {}},
        {u"sch_entry", {image, u"CLASSIFY", u"plot12c.img"}, {}},
        {u"sch_param", {at16("log-plot12.sch"), u"TOLERANCE = 1.5", u"NCLASSES = 4"}, {}},
        {u"sch_getcorenv", {history}, {}},
        {u"sch_getasd", {history}, {}},
        {u"sch_getaps", {history}, {}},
        {u"sch_getimg", {history}, {}},
        {u"sch_getreport", {history}, {}},
        {u"sch_times_hundred", {u"0.5"}, {}},
        {u"SetVEQImagePath", {u"plot12.img"}, {}},
        {u"GetVEQImagePath", {}, {}},
        {u"SetVEQOutputPath", {u"output"}, {}},
        {u"GetVEQOutputPath", {}, {}},
        {u"SetVEQAutoEntry", {u"1"}, {}},
        {u"GetVEQAutoEntry", {}, {}},
    };
}

// The export is looked up once, outside the loop. The time of an iteration includes releasing the
// result, since Call does both.
void run_case(benchmark::State& state, const FunctionCase& c) {
    Call call(c.name, c.arguments);
    uint64_t counted = 0;
    for (auto _ : state) {
        // An empty std::function tests false and must not be called. Cases without one also skip
        // the cost of pausing and resuming the timer.
        if (c.before_each) {
            state.PauseTiming();
            c.before_each();
            state.ResumeTiming();
        }
        // Read after the restoring step, so that its allocations stay out of the count. The
        // counter is process-wide and never reset, so only differences mean anything.
        const uint64_t before = allocations();
        call();
        counted += allocations() - before;
    }
    // Without the counting build allocations() returns 0, which would look like a measured result,
    // so the counter is left out.
    if (counting_allocations()) {
        // The sum is divided by the iterations: 3000 allocations over 1000 calls show as 3.
        state.counters["allocs"] =
            benchmark::Counter(static_cast<double>(counted), benchmark::Counter::kAvgIterations);
    }
}

}  // namespace

void register_function_benchmarks() {
    fs::create_directories(at(""));
    for (const FunctionCase& c : cases()) {
        // The lambda holds its own copy of the case, because the vector is gone by the time the
        // benchmarks run.
        benchmark::RegisterBenchmark(("function/" + veqhost::encode_utf8(c.name)).c_str(),
                                     [c](benchmark::State& state) { run_case(state, c); });
    }
}

}  // namespace veqbench
