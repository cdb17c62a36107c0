// A test of functions that take one file of the test's folder, always of the same name.
#ifndef VEQ_TESTS_APP_FILE_TEST_H
#define VEQ_TESTS_APP_FILE_TEST_H

#include <string>
#include <utility>
#include <vector>

#include "app.h"

namespace veqtest {

class FileTest : public AppTest {
  protected:
    explicit FileTest(std::string name) : name_(std::move(name)) {}

    // Writes bytes as the file; gives its path.
    std::u16string write(const std::string& bytes) {
        write_bytes(folder / name_, bytes);
        return path16(folder / name_);
    }

    // function's answer for the file holding bytes; fails the test on a report.
    std::vector<std::u16string> ask(const std::u16string& function, const std::string& bytes) {
        const auto outcome = call(function, {write(bytes)});
        EXPECT_FALSE(outcome.reported()) << outcome.reports[0];
        EXPECT_TRUE(outcome.result.has_value());
        return outcome.result.value_or(std::vector<std::u16string>{});
    }

  private:
    std::string name_;
};

}  // namespace veqtest

#endif
