// Paths far longer than Windows' classic limit of 260 characters: a history written and queried,
// a copy, a move, a directory made and probed, and the preferences stored, all deeper than 300
// characters, also spelt with "..", forward slashes or relative to the current folder. On Windows
// zCommon passes such paths in their extended form, which the system takes literally, so a path
// whose "..", "/" or relative start reached the system unresolved would name nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "app.h"

using veqtest::call;
using veqtest::expect_quiet_null;
using veqtest::path16;
using veqtest::read_bytes;
using Values = std::vector<std::u16string>;

namespace {

namespace fs = std::filesystem;

// Four folder names of 80 characters: more than 320 characters below the test's folder.
const std::u16string kLevels[] = {
    u"level-one-" + std::u16string(70, u'a'), u"level-two-" + std::u16string(70, u'b'),
    u"level-three-" + std::u16string(68, u'c'), u"level-four-" + std::u16string(69, u'd')};

const std::u16string kSeparator(1, fs::path::preferred_separator);

// Removes folder, which must be empty. The C runtime of the Windows build cannot list a folder
// this deep, but removing one that holds anything fails everywhere.
void expect_removed_empty(const fs::path& folder) {
    std::error_code error;
    EXPECT_TRUE(fs::remove(folder, error)) << folder.string() << ": " << error.message();
}

class LongPaths : public veqtest::AppTest {
  protected:
    // The deep folder, from the test's folder down, spelt with separator.
    std::u16string deep(char16_t separator = kSeparator[0]) const {
        std::u16string path = path16(folder.path());
        for (const std::u16string& level : kLevels) path += separator + level;
        return path;
    }
    fs::path deep_folder() const { return fs::path(deep()); }
    std::u16string in_deep(const std::u16string& name) const { return deep() + kSeparator + name; }
};

TEST_F(LongPaths, DirectoriesAreMadeAndProbedDeepDown) {
    ASSERT_GT(deep().size(), 300u);
    expect_quiet_null(call(u"veqdcreate", {deep()}));  // four missing levels at once
    EXPECT_TRUE(fs::is_directory(deep_folder()));
    expect_quiet_null(call(u"veqdreadonly", {deep() + kSeparator}));  // writable
    expect_removed_empty(deep_folder());                              // the probe file is gone
}

TEST_F(LongPaths, AHistoryIsWrittenAndQueriedDeepDown) {
    fs::create_directories(deep_folder());
    const std::u16string image = in_deep(u"plot12.img");
    const std::u16string history = in_deep(u"plot12.sch");
    EXPECT_FALSE(call(u"sch_create", {image}).reported());
    EXPECT_FALSE(call(u"sch_entry", {image, u"SIGNATURE", u"plot12.asd"}).reported());
    EXPECT_FALSE(
        call(u"sch_param", {history, u"FRACTION = 0.90 CONFIDENCE = 0.80", u"training set 4"})
            .reported());
    const auto asked = call(u"sch_getasd", {history});
    ASSERT_FALSE(asked.reported()) << asked.reports.front();
    EXPECT_EQ(asked.result, (Values{u"plot12.asd", u"0.90", u"0.80", u"training set 4"}));
    EXPECT_TRUE(read_bytes(deep_folder() / "plot12.sch")
                    .value_or("")
                    .starts_with("Processing History File for plot12.img\n"));
}

TEST_F(LongPaths, FilesAreCopiedMovedAndDeletedDeepDown) {
    fs::create_directories(deep_folder() / "copies");
    const std::string bytes("bytes\r\n\0kept", 12);
    veqtest::write_bytes(deep_folder() / "source", bytes);
    const std::u16string copy = in_deep(u"copies" + kSeparator + u"copy");
    expect_quiet_null(call(u"veqfcopy", {in_deep(u"source"), copy}));
    expect_quiet_null(call(u"veqfmove", {copy, in_deep(u"moved")}));
    expect_quiet_null(call(u"veqfdelete", {in_deep(u"source")}));
    EXPECT_EQ(read_bytes(deep_folder() / "moved"), bytes);
    EXPECT_FALSE(fs::exists(deep_folder() / "source"));
    expect_removed_empty(deep_folder() / "copies");  // no temporary file is left

    // A refusal names the path as the caller spelt it.
    const std::u16string missing = in_deep(u"missing" + kSeparator + u"copy");
    const auto refused = call(u"veqfcopy", {in_deep(u"moved"), missing});
    ASSERT_EQ(refused.reports.size(), 2u) << veqtest::describe(refused.reports);
    EXPECT_EQ(refused.reports[0].message, u"Error copying file");
    EXPECT_NE(refused.reports[1].message.find(missing), std::u16string::npos) << refused.reports[1];
}

TEST_F(LongPaths, DotsSlashesAndRelativeNamesReachTheSameFiles) {
    fs::create_directories(deep_folder());
    // "..", "." and forward slashes: resolved before the system is handed the path.
    const std::u16string detour = path16(folder.path()) + u"/" + kLevels[0] + u"/./" + kLevels[1] +
                                  u"/../" + kLevels[1] + u"/" + kLevels[2] + u"/" + kLevels[3];
    EXPECT_FALSE(call(u"sch_create", {detour + u"/plot12.img"}).reported());
    EXPECT_TRUE(fs::exists(deep_folder() / "plot12.sch"));
    expect_quiet_null(call(u"veqdcreate", {detour + u"/made"}));
    EXPECT_TRUE(fs::is_directory(deep_folder() / "made"));

    // Relative to the current folder, given back however the test ends.
    struct WorkingDirectory {
        fs::path saved = fs::current_path();
        ~WorkingDirectory() { fs::current_path(saved); }
    } restore;
    fs::current_path(folder.path());
    std::u16string relative = kLevels[0];
    for (size_t level = 1; level < std::size(kLevels); ++level) relative += u"/" + kLevels[level];
    expect_quiet_null(call(u"veqfcopy", {relative + u"/plot12.sch", relative + u"/copy.sch"}));
    EXPECT_EQ(read_bytes(deep_folder() / "copy.sch"), read_bytes(deep_folder() / "plot12.sch"));
}

TEST_F(LongPaths, PreferencesAreStoredDeepDown) {
    fs::create_directories(deep_folder());
    const veqtest::PreferencesFile store(deep_folder() / "preferences");
    expect_quiet_null(call(u"SetVEQAutoEntry", {u"1"}));
    const auto asked = call(u"GetVEQAutoEntry", {});
    EXPECT_FALSE(asked.reported()) << asked.reports.front();
    EXPECT_EQ(asked.result, (Values{u"1"}));
    EXPECT_NE(read_bytes(store.path()).value_or("").find("filepref/subpixel_auto_filename=1"),
              std::string::npos);
}

}  // namespace
