// The history queries over generated files of several sizes (VEQ_BENCH_SIZES, default
// "1K,1M,64M"; add 1G by hand, never in CI), each beside two baselines timed in the same
// iterations on the same page-cached file: a plain buffered read ("x_read": 64 KiB reads, the
// bytes untouched) and a count of its line feeds ("x_lf": 64 KiB reads and memchr, as wc -l
// does). Then the peak resident size of veqhost running each query on each file, and a query of
// a 50-line history beside opening, reading and closing that file through zCommon; and the
// peak and time of veqhost history on each file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "bench_support.h"
#include "history_generator.h"
#include "text.h"

namespace veqbench {
namespace {

namespace fs = std::filesystem;

const char16_t* const kQueries[] = {u"sch_getcorenv", u"sch_getasd", u"sch_getaps", u"sch_getimg",
                                    u"sch_getreport"};

// Reads the whole file in 64 KiB reads; calls each chunk's bytes to see them.
template <typename See>
void read_in_chunks(const fs::path& path, See see) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    static char buffer[64 * 1024];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) see(buffer, static_cast<size_t>(got));
    ::close(fd);
}

void plain_read(const fs::path& path) {
    size_t total = 0;
    read_in_chunks(path, [&](const char*, size_t n) { total += n; });
    benchmark::DoNotOptimize(total);
}

void count_line_feeds(const fs::path& path) {
    size_t lines = 0;
    read_in_chunks(path, [&](const char* bytes, size_t n) {
        const char* end = bytes + n;
        for (const char* p = bytes;
             (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) !=
             nullptr;
             ++p) {
            ++lines;
        }
    });
    benchmark::DoNotOptimize(lines);
}

// Opens, reads line by line and closes the file through zCommon, as a query does at least.
void open_read_close(const std::u16string& path) {
    zfio_File* file = zfio_Open(path.c_str(), u"rb", nullptr);
    char16_t line[1024];
    while (zfio_Fgets(line, 1024, file, nullptr) != nullptr) benchmark::DoNotOptimize(line[0]);
    zfio_Close(file, nullptr);
}

std::vector<std::string> sizes() {
    const char* chosen = std::getenv("VEQ_BENCH_SIZES");
    std::stringstream list(chosen != nullptr ? chosen : "1K,1M,64M");
    std::vector<std::string> found;
    for (std::string size; std::getline(list, size, ',');) {
        if (parse_size(size) != 0) found.push_back(size);
    }
    return found;
}

void register_size(const std::string& size) {
    const uint64_t bytes = parse_size(size);
    const fs::path path = scratch() / ("history-" + size + ".sch");
    write_history(path, bytes);
    plain_read(path);  // into the page cache
    const std::u16string path16 = veqbench::path16(path);
    const int64_t iterations = bytes >= (uint64_t{1} << 30) ? 5 : bytes >= (64u << 20) ? 20 : 0;
    const auto file_bytes = static_cast<int64_t>(fs::file_size(path));
    auto limit = [&](benchmark::internal::Benchmark* b) {
        b->UseManualTime()->Unit(benchmark::kMillisecond);
        if (iterations > 0) b->Iterations(iterations);
    };
    for (const char16_t* query : kQueries) {
        const std::string name = veqhost::encode_utf8(query);
        limit(benchmark::RegisterBenchmark(
            ("history/" + name + "/" + size).c_str(), [=](benchmark::State& state) {
                Call call(query, {path16});
                time_against(
                    state, call,
                    {{"read", [&] { plain_read(path); }}, {"lf", [&] { count_line_feeds(path); }}});
                state.SetBytesProcessed(file_bytes * state.iterations());
            }));
    }
    limit(benchmark::RegisterBenchmark(("history/baseline_read/" + size).c_str(),
                                       [=](benchmark::State& state) {
                                           time_against(state, [&] { plain_read(path); }, {});
                                           state.SetBytesProcessed(file_bytes * state.iterations());
                                       }));
    limit(benchmark::RegisterBenchmark(("history/baseline_lf/" + size).c_str(),
                                       [=](benchmark::State& state) {
                                           time_against(state, [&] { count_line_feeds(path); }, {});
                                           state.SetBytesProcessed(file_bytes * state.iterations());
                                       }));
    for (const char16_t* query : kQueries) {
        const std::string name = veqhost::encode_utf8(query);
        benchmark::RegisterBenchmark(
            ("peak/" + name + "/" + size).c_str(),
            [=](benchmark::State& state) {
                for (auto _ : state) {
                    const ChildRun run = run_veqhost({"call", name, path.string()});
                    if (run.status != 0) state.SkipWithError("veqhost failed");
                    state.SetIterationTime(run.seconds);
                    state.counters["peak_KiB"] = static_cast<double>(run.peak_kib);
                }
            })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    // veqhost history streams the file (three readings, the five queries between them), so its
    // peak stays near that of a small file; its time beside a query's, both as veqhost runs them.
    const std::pair<const char*, std::vector<std::string>> history_commands[] = {
        {"view", {"history", path.string()}},
        {"json", {"--json", "history", path.string()}},
        {"check", {"history", "--check", path.string()}}};
    for (const auto& command : history_commands) {
        const std::string label = command.first;
        const std::vector<std::string> arguments = command.second;
        benchmark::RegisterBenchmark(
            ("peak/history_" + label + "/" + size).c_str(),
            [=](benchmark::State& state) {
                for (auto _ : state) {
                    const ChildRun run = run_veqhost(arguments);
                    if (run.status != 0 && run.status != 1) state.SkipWithError("veqhost failed");
                    const ChildRun query = run_veqhost({"call", "sch_getasd", path.string()});
                    state.SetIterationTime(run.seconds);
                    state.counters["peak_KiB"] = static_cast<double>(run.peak_kib);
                    state.counters["x_getasd"] = run.seconds / query.seconds;
                    // What the check adds: the whole run beside the view's alone.
                    if (arguments[1] == "--check") {
                        state.counters["x_view"] =
                            run.seconds / run_veqhost({"history", path.string()}).seconds;
                    }
                }
            })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

void register_fifty_lines() {
    const fs::path path = scratch() / "history-50lines.sch";
    write_history(path, 2560);
    const std::u16string path16 = veqbench::path16(path);
    for (const char16_t* query : kQueries) {
        benchmark::RegisterBenchmark(
            ("history/" + veqhost::encode_utf8(query) + "/50lines").c_str(),
            [=](benchmark::State& state) {
                Call call(query, {path16});
                time_against(state, call, {{"open_read_close", [&] { open_read_close(path16); }}});
            })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark(
        "history/baseline_open_read_close/50lines",
        [=](benchmark::State& state) { time_against(state, [&] { open_read_close(path16); }, {}); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

// veqhost check of a script of 100 000 unknown names of 1 000 characters: it is read one line at a
// time and no suggestion is worked out for a name far longer than any function's, so its time is
// that of reading and printing, and its peak that of a short script.
void register_script_check() {
    const fs::path path = scratch() / "unknown-names.mac";
    {
        std::string script;
        std::string name(1000, 'a');
        for (int i = 0; i < 100000; ++i) {
            for (size_t at = 0, n = static_cast<size_t>(i); at < 6; ++at, n /= 26) {
                name[at] = static_cast<char>('a' + n % 26);
            }
            script += name + "\n";
        }
        write_bytes(path, script);
    }
    benchmark::RegisterBenchmark("peak/check_unknown_names/100000",
                                 [=](benchmark::State& state) {
                                     for (auto _ : state) {
                                         const ChildRun run = run_veqhost({"check", path.string()});
                                         if (run.status != 1) state.SkipWithError("veqhost failed");
                                         state.SetIterationTime(run.seconds);
                                         state.counters["peak_KiB"] =
                                             static_cast<double>(run.peak_kib);
                                     }
                                 })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

void register_history_benchmarks() {
    register_fifty_lines();
    register_script_check();
    for (const std::string& size : sizes()) register_size(size);
}

}  // namespace veqbench
