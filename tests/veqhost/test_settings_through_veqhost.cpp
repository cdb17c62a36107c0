// The settings seen from veqhost processes: the two paths live for one load of the library (one
// run) and start empty at every load; the automatic-file-name switch outlives the process, in the
// file that ZCOMMON_PREFERENCES names.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "platform.h"
#include "subprocess.h"

namespace {

using veqtest::ProcessResult;
using Words = std::vector<std::u16string>;

using veqtest::kReported;
using veqtest::kSuccess;

// The lines of standard output, each without its line feed.
std::vector<std::string> lines_of(const std::string& out) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < out.size();) {
        const size_t end = out.find('\n', start);
        lines.push_back(out.substr(start, end - start));
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

// How many copies loading the library makes (one of each name it hands out), counted in this
// process by loading it as veqhost does.
int64_t copies_made_by_loading() {
    EXPECT_EQ(ztst_SetFailures(""), 0);  // counts from here
    veqhost::Library library;
    std::string problem;
    EXPECT_TRUE(library.load(veqhost::default_library_path(), problem)) << problem;
    return ztst_CallCount("zstr_Duplicate");
}

class SettingsThroughVeqhost : public ::testing::Test {
  protected:
    // veqhost with its own preference file and no injected faults unless failing names some.
    ProcessResult veqhost(const Words& arguments, const std::optional<std::string>& script = {},
                          const std::optional<std::u16string>& failing = {}) {
        return veqtest::run_veqhost(
            arguments,
            {{"ZCOMMON_FAIL", failing}, {"ZCOMMON_PREFERENCES", veqtest::path16(preferences)}},
            script);
    }
    std::vector<std::string> run_script(const std::string& script, int expected_exit,
                                        const std::optional<std::u16string>& failing = {}) {
        const ProcessResult run = veqhost({u"--json", u"run", u"-"}, script, failing);
        EXPECT_EQ(run.exit_code, expected_exit) << run.err;
        return lines_of(run.out);
    }

    veqtest::TempFolder folder;
    const std::filesystem::path preferences = folder / "preferences";
};

TEST_F(SettingsThroughVeqhost, PathsLiveForOneLoadOfTheLibrary) {
    const auto lines = run_script(
        "GetVEQImagePath\n"
        "GetVEQOutputPath\n"
        "SetVEQImagePath /data/plot12.img\n"
        "SetVEQOutputPath \"/runs/out put\"\n"
        "GetVEQImagePath\n"
        "GetVEQOutputPath ignored\n",
        kSuccess);
    const std::vector<std::string> expected = {
        // A path never set gives one empty entry.
        R"({"call":"GetVEQImagePath","args":[],"result":[""],"report":null,"script_line":1})",
        R"({"call":"GetVEQOutputPath","args":[],"result":[""],"report":null,"script_line":2})",
        R"({"call":"SetVEQImagePath","args":["/data/plot12.img"],"result":null,"report":null,"script_line":3})",
        R"({"call":"SetVEQOutputPath","args":["/runs/out put"],"result":null,"report":null,"script_line":4})",
        R"({"call":"GetVEQImagePath","args":[],"result":["/data/plot12.img"],"report":null,"script_line":5})",
        R"({"call":"GetVEQOutputPath","args":["ignored"],"result":["/runs/out put"],"report":null,"script_line":6})",
    };
    EXPECT_EQ(lines, expected);

    // A new process loads the library afresh: nothing was written anywhere.
    const ProcessResult next = veqhost({u"--json", u"call", u"GetVEQImagePath"});
    EXPECT_EQ(next.exit_code, kSuccess) << next.err;
    EXPECT_EQ(next.out, R"({"call":"GetVEQImagePath","args":[],"result":[""],"report":null})"
                        "\n");
}

TEST_F(SettingsThroughVeqhost, SwitchOutlivesTheProcess) {
    for (const char* value : {"1", "0"}) {
        SCOPED_TRACE(value);
        const ProcessResult stored = veqhost({u"call", u"SetVEQAutoEntry", veqtest::utf16(value)});
        EXPECT_EQ(stored.exit_code, kSuccess) << stored.out << stored.err;
        EXPECT_EQ(veqtest::read_bytes(preferences),
                  std::string("filepref/subpixel_auto_filename=") + value + "\n");

        const ProcessResult read = veqhost({u"--json", u"call", u"GetVEQAutoEntry"});
        EXPECT_EQ(read.exit_code, kSuccess) << read.err;
        EXPECT_EQ(read.out, std::string(R"({"call":"GetVEQAutoEntry","args":[],"result":[")") +
                                value + R"("],"report":null})" + "\n");
    }
}

// After the copies loading makes, the first setter's copy, then the second's, which fails.
TEST_F(SettingsThroughVeqhost, PathKeptWhenItsCopyCannotBeMade) {
    const int64_t second_setters_copy = copies_made_by_loading() + 2;
    const auto lines = run_script(
        "SetVEQImagePath first\n"
        "SetVEQImagePath second\n"
        "GetVEQImagePath\n",
        kReported, u"zstr_Duplicate@" + veqtest::utf16(std::to_string(second_setters_copy)));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(
        lines[0],
        R"({"call":"SetVEQImagePath","args":["first"],"result":null,"report":null,"script_line":1})");
    EXPECT_NE(lines[1].find(R"("result":null,"report":{"function":"SetVEQImagePath",)"),
              std::string::npos)
        << lines[1];
    EXPECT_NE(
        lines[1].find(
            R"("severity":1,"message":"Error storing path","previous":null},"script_line":2})"),
        std::string::npos)
        << lines[1];
    EXPECT_EQ(lines[2], R"({"call":"GetVEQImagePath","args":[],"result":["first"],"report":null,)"
                        R"("script_line":3})");
}

}  // namespace
