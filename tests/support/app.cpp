/*
 * Looks up an export by name in a shared library, calls it, and turns what goes wrong into
 * GoogleTest failures. call() reaches its target through function() and library(), and
 * call_and_copy() gives back plain copies that the expect functions then check. The fixture loads
 * the library before the base set-up and compares the number of live reports at the end with the
 * number at the start.
 */
#include "app.h"

#include "platform.h"

namespace veqtest {

const veqhost::Library& library() {
    // The lambda runs on the first call only, so a failed load is recorded once and later calls
    // get the same object without another attempt.
    static veqhost::Library* loaded = [] {
        auto* library = new veqhost::Library;  // never unloaded, as a host keeps it
        std::string problem;
        if (!library->load(veqhost::default_library_path(), problem)) {
            ADD_FAILURE() << "cannot load the library: " << problem;
        }
        return library;
    }();
    return *loaded;
}

veq_ApplicationFunction function(const std::u16string& name) {
    veq_ApplicationFunction found = library().find(name);
    EXPECT_NE(found, nullptr) << "no export for " << utf8(name);
    return found;
}

CallResult call(const std::u16string& name, const std::vector<std::u16string>& arguments,
                bool with_slot) {
    veq_ApplicationFunction target = function(name);
    // function() has already failed the test here; the empty outcome only lets the caller carry
    // on.
    if (target == nullptr) return {};
    CallResult outcome = call_and_copy(target, arguments, with_slot);
    for (const std::string& fault : outcome.faults) ADD_FAILURE() << utf8(name) << ": " << fault;
    return outcome;
}

void expect_report(const CallResult& outcome, const std::u16string& function,
                   const std::string& message, const std::vector<std::u16string>& causes) {
    EXPECT_FALSE(outcome.result.has_value());
    // The ASSERT leaves this function on a wrong count, so the indexing below stays in range: two
    // causes need three reports, with causes[0] checked against reports[1].
    ASSERT_EQ(outcome.reports.size(), 1 + causes.size()) << describe(outcome.reports);
    EXPECT_EQ(outcome.reports[0].function, function);
    EXPECT_EQ(outcome.reports[0].severity, 1);
    EXPECT_EQ(utf8(outcome.reports[0].message), message);
    for (size_t i = 0; i < causes.size(); ++i) {
        EXPECT_EQ(outcome.reports[i + 1].function, causes[i]);
    }
}

void expect_quiet_null(const CallResult& outcome) {
    EXPECT_FALSE(outcome.result.has_value());
    EXPECT_FALSE(outcome.reported()) << outcome.reports.front();
}

void AppTest::SetUp() {
    library();  // loaded first, so that loading's own zCommon calls never meet a fault plan
    ZCommonTest::SetUp();
    // A fatal failure in the base set-up returns from that function only, so it has to be asked
    // for here.
    if (HasFatalFailure()) return;
    reports_alive_at_start = ztst_ReportsAlive();
}

void AppTest::TearDown() {
    ZCommonTest::TearDown();
    // Every report a call made was released by the call or handed over and released here.
    EXPECT_EQ(ztst_ReportsAlive(), reports_alive_at_start) << "a report was left unreleased";
}

}  // namespace veqtest
