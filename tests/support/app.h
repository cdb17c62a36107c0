// Calls the application functions as the host does: the built library loaded by path, each
// export looked up by name, called through the pointer. Results and reports are copied and
// released at once, so a test holds no zCommon memory.
#ifndef VEQ_TESTS_APP_H
#define VEQ_TESTS_APP_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core.h"
#include "library.h"
#include "zcommon_support.h"

namespace veqtest {

// The library built beside the test program, loaded once.
const veqhost::Library& library();
// The export of name; fails the test when it is missing.
veq_ApplicationFunction function(const std::u16string& name);

// Calls name with the arguments and a slot (or a null slot); fails the test on a fault of what
// the call gave (a null entry in its result, a report without its function or message).
CallResult call(const std::u16string& name, const std::vector<std::u16string>& arguments,
                bool with_slot = true);

// Checks that the call returned null and delivered one report of function with message (UTF-8),
// whose previous reports come from the zCommon operations in causes, newest first.
void expect_report(const CallResult& outcome, const std::u16string& function,
                   const std::string& message, const std::vector<std::u16string>& causes = {});
// Checks that the call returned null and delivered no report.
void expect_quiet_null(const CallResult& outcome);

// A test of the application functions: a zCommon test whose library is loaded before anything is
// injected, and at whose end every report a call made has been released.
class AppTest : public ZCommonTest {
  protected:
    void SetUp() override;
    void TearDown() override;

  private:
    int64_t reports_alive_at_start = 0;
};

}  // namespace veqtest

#endif
