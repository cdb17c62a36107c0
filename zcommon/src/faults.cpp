// Fault injection for tests: ZCOMMON_FAIL or ztst_SetFailures name operations that fail on every
// call or on their N-th call, counted from outside zCommon.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "internal.h"

namespace zc {
namespace {

constexpr std::string_view kOperationNames[] = {
#define ZC_OPERATION_NAME(name) #name,
    ZC_FAILABLE_OPERATIONS(ZC_OPERATION_NAME)
#undef ZC_OPERATION_NAME
};

constexpr int64_t kEveryCall = -1;

struct Plan {
    // 0 (never), kEveryCall or the number of the one call that fails.
    std::array<int64_t, std::size(kOperationNames)> fail_at{};
    bool any = false;  // whether any operation is to fail: most runs plan none
};

struct State {
    Plan plan;
    std::array<int64_t, std::size(kOperationNames)> calls{};
};

State& state() {
    static State instance;
    return instance;
}

int operation_index(std::string_view name) {
    for (size_t i = 0; i < std::size(kOperationNames); ++i) {
        if (kOperationNames[i] == name) return static_cast<int>(i);
    }
    return -1;
}

// Parses "name[@N],name[@N],..."; false with a description of the first bad entry.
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
        int64_t call = kEveryCall;
        if (at != std::string_view::npos) {
            const std::string_view number = entry.substr(at + 1);
            call = 0;
            for (char digit : number) {
                if (digit < '0' || digit > '9' || call > 1'000'000'000'000) {
                    call = 0;
                    break;
                }
                call = call * 10 + (digit - '0');
            }
            if (number.empty() || call == 0) {
                problem = "malformed entry \"" + std::string(entry) + "\"";
                return false;
            }
        }
        plan.fail_at[static_cast<size_t>(index)] = call;
        plan.any = true;
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

// Parsed on the first call. zCommon's calls come one at a time (as a host makes them), so a plain
// flag serves; it keeps the per-call test to one load, where a once-flag costs a thread-local
// lookup on every operation.
bool environment_loaded = false;

void load_environment() {
    if (environment_loaded) return;
    environment_loaded = true;
#if defined(ZCOMMON_FAULT_INJECTION)
    const char* text = std::getenv("ZCOMMON_FAIL");
    if (text == nullptr) return;
    std::string problem;
    if (!parse_plan(text, state().plan, problem)) {
        std::fprintf(stderr, "zCommon: ZCOMMON_FAIL holds an %s\n", problem.c_str());
        std::exit(2);
    }
#endif  // without fault injection, ZCOMMON_FAIL is not even read
}

}  // namespace

bool injected_failure(Op op) {
    if (!environment_loaded) load_environment();
    const auto index = static_cast<size_t>(op);
    State& s = state();
    const int64_t call = ++s.calls[index];
#if defined(ZCOMMON_FAULT_INJECTION)
    if (!s.plan.any) return false;
    const int64_t fail_at = s.plan.fail_at[index];
    return fail_at == kEveryCall || fail_at == call;
#else
    (void)call;
    return false;
#endif
}

}  // namespace zc

extern "C" {

ZCOMMON_API int ztst_SetFailures(const char* failures) {
    zc::load_environment();
    try {
        zc::Plan plan;
        std::string problem;
        if (!zc::parse_plan(failures == nullptr ? "" : failures, plan, problem)) return -1;
#if !defined(ZCOMMON_FAULT_INJECTION)
        if (failures != nullptr && *failures != '\0') return -1;
#endif
        zc::state().plan = plan;
        zc::state().calls = {};
        return 0;
    } catch (...) {
        return -1;
    }
}

ZCOMMON_API int64_t ztst_CallCount(const char* operation) {
    zc::load_environment();
    const int index = zc::operation_index(operation == nullptr ? "" : operation);
    return index < 0 ? -1 : zc::state().calls[static_cast<size_t>(index)];
}

}  // extern "C"
