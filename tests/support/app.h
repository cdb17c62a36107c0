// Calls the application functions as the host does: the built library loaded by path, each
// export looked up by name, called through the pointer. Results and reports are copied and
// released at once, so a test holds no zCommon memory.
#ifndef VEQ_TESTS_APP_H
#define VEQ_TESTS_APP_H

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library.h"

namespace veqtest {

struct Report {
    std::u16string function;
    int line = 0;
    int severity = 0;
    std::u16string message;
};

struct CallResult {
    std::optional<std::vector<std::u16string>> result;  // nullopt: the function returned null
    std::vector<Report> reports;  // the delivered report first, then its previous ones
    bool reported() const { return !reports.empty(); }
};

// The library built beside the test program, loaded once.
const host::Library& library();
// The export of name; fails the test when it is missing.
veq_ApplicationFunction function(const std::u16string& name);

// Calls name with the arguments and a slot (or a null slot).
CallResult call(const std::u16string& name, const std::vector<std::u16string>& arguments,
                bool with_slot = true);
// Copies a report chain and releases it.
std::vector<Report> take_reports(zerr_ErrorReport* report);

std::string utf8(std::u16string_view text);
std::u16string utf16(std::string_view text);
std::u16string path16(const std::filesystem::path& path);

// The bytes of a file, or nullopt when it cannot be read.
std::optional<std::string> read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);

// A fresh folder, removed with everything in it at the end of the test.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

std::ostream& operator<<(std::ostream& out, const Report& report);

// Checks that the call returned null and delivered one report of function with message (UTF-8),
// whose previous reports come from the zCommon operations in causes, newest first.
void expect_report(const CallResult& outcome, const std::u16string& function,
                   const std::string& message, const std::vector<std::u16string>& causes = {});

// A test of the application functions: nothing injected at its start or end, a fresh folder.
class AppTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    TempFolder folder;

  private:
    int64_t reports_alive_at_start = 0;
};

}  // namespace veqtest

#endif
