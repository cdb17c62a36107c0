// What the benchmark programs share: the library loaded as the host loads it, calls through its
// exports, a scratch folder outside the repository, allocation counting and timing helpers. Paths
// and file bytes come from the test-support core.
#ifndef VEQ_BENCH_SUPPORT_H
#define VEQ_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core.h"
#include "library.h"

namespace veqbench {

// The library built beside the benchmark program, loaded once (exits when it cannot be loaded).
const veqhost::Library& library();
veq_ApplicationFunction function(const std::u16string& name);

// One call through the export with a slot, as the host makes it; the result and the report are
// released after the call (outside what allocations_during counts).
struct Call {
    veqtest::HostCall call;
    Call(const std::u16string& name, std::vector<std::u16string> arguments);
    void operator()() const;
};

// The folder for every generated file: VEQ_BENCH_DIR when set, else a fresh folder in the
// system's temporary folder, removed at exit.
const std::filesystem::path& scratch();
using veqtest::path16;
using veqtest::write_bytes;

// Calls of malloc, calloc, realloc and the aligned forms in the whole process (operator new
// included, as it allocates through malloc) since the program started; false from
// counting_allocations() in builds that cannot count (the sanitizers replace malloc themselves).
bool counting_allocations();
uint64_t allocations();

// Runs work once per iteration, timing it alone (manual time), and also times each baseline once
// per iteration, alternating with the work, on the same input; reports for each baseline the
// ratio of the work's total time to the baseline's as the counter "x_<name>".
struct Baseline {
    std::string name;
    std::function<void()> run;
};
void time_against(benchmark::State& state, const std::function<void()>& work,
                  const std::vector<Baseline>& baselines);

// The peak resident size (KiB, the child's ru_maxrss, taken through the small launcher
// veq_peak_rss) and the wall time (seconds, launcher included) of veqhost running one call.
struct ChildRun {
    long peak_kib = 0;
    double seconds = 0;
    int status = -1;
};
ChildRun run_veqhost(const std::vector<std::string>& arguments);

}  // namespace veqbench

#endif
