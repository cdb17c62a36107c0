// A function called through veqhost in a child process that must answer in time: for the calls
// on FIFOs and devices that once waited or read for ever, so that a regression fails its test
// instead of hanging the suite.
#ifndef VEQ_TESTS_TIMED_CALL_H
#define VEQ_TESTS_TIMED_CALL_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "subprocess.h"

namespace veqtest {

struct TimedCall {
    bool answered = false;  // the child printed its outcome before the time ran out
    int exit_code = -1;
    std::string out;                                   // what veqhost printed
    std::chrono::duration<double, std::milli> took{};  // from the start to the outcome
};

// Runs `veqhost call function arguments...` as every user starts it (the library beside it,
// nothing injected, with the further environment changes), waits up to timeout for its outcome
// and kills it when none came. Prints how long the answer took.
inline TimedCall call_in_time(const std::u16string& function, std::vector<std::u16string> arguments,
                              const EnvironmentChanges& changes = {},
                              std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    EnvironmentChanges environment = {{"VEQ_LIBRARY", std::nullopt},
                                      {"ZCOMMON_FAIL", std::nullopt}};
    environment.insert(environment.end(), changes.begin(), changes.end());
    std::string shown = utf8(function);
    for (const std::u16string& argument : arguments) {
        // A long argument is shown by its start.
        shown +=
            " " + (argument.size() > 60 ? utf8(argument.substr(0, 57)) + "..." : utf8(argument));
    }
    for (const auto& [name, value] : changes) {
        shown += " with " + name + "=" + utf8(value.value_or(u""));
    }
    arguments.insert(arguments.begin(), {u"call", function});
    TimedCall call;
    const auto start = std::chrono::steady_clock::now();
    ChildProcess child(veqhost_path(), arguments, environment, std::string());
    if (!child.started()) return call;
    // veqhost writes a call's whole outcome at once, then ends.
    call.answered = wait_until([&] { return !child.out().empty(); }, timeout);
    call.took = std::chrono::steady_clock::now() - start;
    if (!call.answered) child.kill();
    call.exit_code = child.wait();
    call.out = child.out();
    std::printf("[  timed   ] %s: %s in %.1f ms\n", shown.c_str(),
                call.answered ? "answered" : "no answer, killed", call.took.count());
    return call;
}

// The call answered with exit code 1, result null, and the report of function with message
// whose previous report is one of cause holding reason.
inline void expect_refused(const TimedCall& call, const std::string& function,
                           const std::string& message, const std::string& cause,
                           const std::string& reason) {
    ASSERT_TRUE(call.answered) << function << " gave no answer within the time: killed\n"
                               << call.out;
    expect_refused(call.exit_code, call.out, function, message, cause, reason);
}

}  // namespace veqtest

#endif
