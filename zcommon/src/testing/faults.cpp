// Fault injection for tests: ZCOMMON_FAIL or ztst_SetFailures name operations that fail on every
// call, on their N-th call only, or on their N-th call and every later one, counted from outside
// zCommon.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "testing/faults.h"
#include "testing/strict.h"

namespace zc {
namespace {

constexpr size_t kOperations = std::size(kOperationNames);

// When one operation fails: its call number first (0: never), and every later call too when
// later is set. "Every call" is the first call and every later one.
struct Failing {
    int64_t first = 0;
    bool later = false;
    bool fails(int64_t call) const { return call == first || (later && call > first); }
};

struct Plan {
    std::array<Failing, kOperations> failing{};
    bool any = false;  // whether any operation is to fail: most runs plan none
};

#if defined(ZCOMMON_FAULT_INJECTION)
constinit Plan planned;
#endif

int operation_index(std::string_view name) {
    for (size_t i = 0; i < kOperations; ++i) {
        if (std::string_view(kOperationNames[i]) == name) return static_cast<int>(i);
    }
    return -1;
}

// Parses "name[@N[+]],name[@N[+]],..."; false with a description of the first bad entry.
bool parse_plan(std::string_view text, Plan& plan, std::string& problem) {
    plan = Plan{};
    if (text.empty()) return true;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string_view entry =
            text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        const size_t at = entry.find('@');
        const std::string_view name = entry.substr(0, at);
        const int index = operation_index(name);
        if (index < 0) {
            problem = "unknown operation \"" + std::string(entry) + "\"";
            return false;
        }
        Failing failing{1, true};  // no number: every call
        if (at != std::string_view::npos) {
            std::string_view number = entry.substr(at + 1);
            failing.later = number.ends_with('+');
            if (failing.later) number.remove_suffix(1);
            failing.first = 0;
            for (char digit : number) {
                if (digit < '0' || digit > '9' || failing.first > 1'000'000'000'000) {
                    failing.first = 0;
                    break;
                }
                failing.first = failing.first * 10 + (digit - '0');
            }
            if (failing.first == 0) {
                problem = "malformed entry \"" + std::string(entry) + "\"";
                return false;
            }
        }
        plan.failing[static_cast<size_t>(index)] = failing;
        plan.any = true;
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

// Parsed on the first call. zCommon's calls come one at a time (as a host makes them), so plain
// flags serve, where a once-flag would cost a thread-local lookup on every operation.
bool environment_loaded = false;

void load_environment() {
    if (environment_loaded) return;
    environment_loaded = true;
#if defined(ZCOMMON_FAULT_INJECTION)
    const char* text = std::getenv("ZCOMMON_FAIL");
    if (text != nullptr) {
        std::string problem;
        if (!parse_plan(text, planned, problem)) {
            std::fprintf(stderr, "zCommon: ZCOMMON_FAIL holds an %s\n", problem.c_str());
            std::exit(2);
        }
    }
    fault_counts.consult_plan = planned.any;
#endif  // without fault injection, ZCOMMON_FAIL is not even read
}

int64_t call_count(size_t index) {
#if defined(ZCOMMON_FAULT_INJECTION)
    return fault_counts.calls[index];
#else
    (void)index;
    return 0;  // nothing is counted
#endif
}

}  // namespace

#if defined(ZCOMMON_FAULT_INJECTION)
constinit FaultCounts fault_counts;

bool planned_failure(Op op) {
    load_environment();
    const auto index = static_cast<size_t>(op);
    return planned.failing[index].fails(fault_counts.calls[index]);
}
#endif

#if defined(ZCOMMON_STRICT)
void refuse_null_slot(Op op) {
    strict::refuse(kOperationNames[static_cast<size_t>(op)], "null slot");
}
#endif

}  // namespace zc

extern "C" {

ZCOMMON_API int ztst_SetFailures(const char* failures) {
    zc::load_environment();
    try {
        zc::Plan plan;
        std::string problem;
        if (!zc::parse_plan(failures == nullptr ? "" : failures, plan, problem)) return -1;
#if defined(ZCOMMON_FAULT_INJECTION)
        zc::planned = plan;
        zc::fault_counts = zc::FaultCounts{};
        zc::fault_counts.consult_plan = plan.any;
        return 0;
#else
        return plan.any ? -1 : 0;
#endif
    } catch (...) {
        return -1;
    }
}

ZCOMMON_API const char* ztst_FailableOperation(int index) {
    return index < 0 || static_cast<size_t>(index) >= zc::kOperations ? nullptr
                                                                      : zc::kOperationNames[index];
}

ZCOMMON_API int64_t ztst_CallCount(const char* operation) {
    zc::load_environment();
    const int index = zc::operation_index(operation == nullptr ? "" : operation);
    return index < 0 ? -1 : zc::call_count(static_cast<size_t>(index));
}

}  // extern "C"
