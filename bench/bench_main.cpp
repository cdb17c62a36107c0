// The benchmark program's shared pieces and its main.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench_support.h"
#include "platform.h"
#include "text.h"

namespace veqbench {
namespace {

namespace fs = std::filesystem;

// The parent of the folder veqhost::program_folder() gives; run_veqhost expects both veq_peak_rss
// and veqhost directly in it.
std::filesystem::path program_folder() {
    return std::filesystem::path(veqhost::program_folder()).parent_path();
}

}  // namespace

// Chosen at the first call and the same from then on. A folder named by VEQ_BENCH_DIR is created
// when missing; without the variable a fresh temporary one serves.
const std::filesystem::path& scratch() {
    static const fs::path folder = [] {
        if (const char* chosen = std::getenv("VEQ_BENCH_DIR")) {
            fs::create_directories(chosen);
            return fs::path(chosen);
        }
        // Static, so that the folder object outlives the lambda and the path handed out stays
        // usable until the program exits.
        static const veqtest::TempFolder fresh("veqbench");
        return fresh.path();
    }();
    return folder;
}

const veqhost::Library& library() {
    static veqhost::Library* loaded = [] {
        auto* library = new veqhost::Library;  // never unloaded, as a host keeps it
        std::string problem;
        if (!library->load(veqhost::default_library_path(), problem)) {
            std::fprintf(stderr, "cannot load the library: %s\n", problem.c_str());
            std::exit(1);
        }
        return library;
    }();
    return *loaded;
}

// Ends the program when the name has no export, so a Call never holds a null function.
veq_ApplicationFunction function(const std::u16string& name) {
    veq_ApplicationFunction found = library().find(name);
    if (found == nullptr) {
        std::fprintf(stderr, "no export for %s\n", veqhost::encode_utf8(name).c_str());
        std::exit(1);
    }
    return found;
}

// The name is looked up here, and the library loaded if this is the first use, so neither falls
// within the time of a run.
Call::Call(const std::u16string& name, std::vector<std::u16string> arguments)
    : call(veqbench::function(name), std::move(arguments)) {}

void Call::operator()() const {
    zerr_ErrorReport* report = nullptr;
    zstr_StringList* result = call(&report);
    benchmark::DoNotOptimize(result);
    // Released as a host releases it: a list is deleted with a slot, never a null one.
    if (result != nullptr) zstr_StringListDelete(result, &report);
    // Last, since the list's deletion is handed the same slot and may still write to it.
    standin_ReleaseErrorReport(report);
}

// Times work by hand, so the benchmark must be registered with UseManualTime. The baselines run in
// the same iterations but count only towards their ratios.
void time_against(benchmark::State& state, const std::function<void()>& work,
                  const std::vector<Baseline>& baselines) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> baseline_seconds(baselines.size(), 0.0);
    double work_seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        work();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        work_seconds += elapsed;
        for (size_t i = 0; i < baselines.size(); ++i) {
            const auto baseline_start = Clock::now();
            baselines[i].run();
            baseline_seconds[i] +=
                std::chrono::duration<double>(Clock::now() - baseline_start).count();
        }
    }
    for (size_t i = 0; i < baselines.size(); ++i) {
        // A ratio of totals, not a mean of ratios: 30 ms of work beside 10 ms of "read" gives
        // x_read = 3.
        state.counters["x_" + baselines[i].name] = work_seconds / baseline_seconds[i];
    }
}

// The time taken includes starting the shell and the launcher, not veqhost alone.
ChildRun run_veqhost(const std::vector<std::string>& arguments) {
    const fs::path folder = program_folder();
    std::string command =
        "'" + (folder / "veq_peak_rss").string() + "' '" + (folder / "veqhost").string() + "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    if (FILE* output = ::popen(command.c_str(), "r")) {
        long launcher_kib = 0;
        // Output without all three numbers gives status -1, which no caller accepts as success.
        // The third number is read but not used.
        if (std::fscanf(output, "%ld %d %ld", &run.peak_kib, &run.status, &launcher_kib) != 3) {
            run.status = -1;
        }
        ::pclose(output);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

void register_function_benchmarks();
void register_history_benchmarks();

}  // namespace veqbench

int main(int argc, char** argv) {
    // The settings functions store preferences: keep them in the scratch folder, never in the
    // user's configuration.
    const veqtest::PreferencesFile preferences(veqbench::scratch() / "preferences");
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the flags it knows, so what remains is an error; leaving here comes
    // before registration, which already writes the history files.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    veqbench::register_function_benchmarks();
    veqbench::register_history_benchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
