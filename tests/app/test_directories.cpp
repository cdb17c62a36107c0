// Making sure a directory exists, and probing whether one can be written: what is created, where
// the probe file goes, that a probe touches nothing it did not create, and how each failure ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>

#include "app.h"
#include "subprocess.h"

using veqtest::call;
using veqtest::expect_quiet_null;
using veqtest::path16;
using veqtest::read_bytes;
using veqtest::write_bytes;
using Entries = std::vector<std::u16string>;

namespace {

// The name a probe is moved to once made, after the argument.
const std::string kFixedName = "VEQTempFile_DeleteMe";
const std::u16string kSeparator(1, std::filesystem::path::preferred_separator);

// The probe files left in where under the names they are made under: prefix, "VEQTempFile_" and
// 8 base-32 characters.
std::vector<std::filesystem::path> probes_in(const std::filesystem::path& where,
                                             const std::string& prefix) {
    const std::regex probe(prefix + "VEQTempFile_[a-z2-7]{8}");
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(where)) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, probe)) found.push_back(entry.path());
    }
    return found;
}

class Directories : public veqtest::AppTest {
  protected:
    std::u16string at(const std::string& name) const { return path16(folder / name); }
    // The names in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST_F(Directories, CreateLeavesADirectoryOfTheName) {
    for (const std::string name : {"new", "new", "a/b/c"}) {  // twice: an existing one is fine
        SCOPED_TRACE(name);
        expect_quiet_null(call(u"veqdcreate", {at(name)}));
        EXPECT_TRUE(std::filesystem::is_directory(folder / name));
    }
    // A failed existence test does not undo a directory that is there.
    ASSERT_EQ(ztst_SetFailures("zfio_FileNameExistAsFileOrDir"), 0);
    expect_quiet_null(call(u"veqdcreate", {at("fresh")}));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "fresh"));
}

// Success is a directory of the name afterwards; an ordinary file of the name is a failure, whose
// cause is the make-directory step's refusal. The existence test answers for both (and a host's
// file-only test may count directories too), so a name is tested once more with "/" after it,
// which only a directory passes; a name that ends in a separator is tested once, as given.
TEST_F(Directories, CreateTellsADirectoryFromAnOrdinaryFile) {
    write_bytes(folder / "file", "ordinary");
    std::filesystem::create_directory(folder / "dir");
    struct Case {
        std::string name;
        std::u16string ending;
        bool directory;  // a directory of the name afterwards: null and no report
        int64_t tests;   // existence tests made
    };
    std::vector<Case> cases = {
        {"dir", u"", true, 2},         {"new", u"", true, 2},   {"dir", u"/", true, 1},
        {"slashed", u"/", true, 1},    {"file", u"", false, 2}, {"file", u"/", false, 1},
        {"file/below", u"", false, 1},
    };
    // Where the platform takes a backslash for a separator, it ends a name as "/" does.
    if (kSeparator == u"\\") {
        cases.push_back({"dir", u"\\", true, 1});
        cases.push_back({"backslashed", u"\\", true, 1});
        cases.push_back({"file", u"\\", false, 1});
    }
    for (const Case& c : cases) {
        const std::u16string name = at(c.name) + c.ending;
        SCOPED_TRACE(veqtest::utf8(name));
        ASSERT_EQ(ztst_SetFailures(""), 0);
        const auto outcome = call(u"veqdcreate", {name});
        if (c.directory) {
            expect_quiet_null(outcome);
            EXPECT_TRUE(std::filesystem::is_directory(folder / c.name));
        } else {
            veqtest::expect_report(outcome, u"veqdcreate", "veqdcreate could not create directory",
                                   {u"zfio_MakeDir"});
        }
        EXPECT_EQ(ztst_CallCount("zfio_FileNameExistAsFileOrDir"), c.tests);
        EXPECT_EQ(read_bytes(folder / "file"), "ordinary");
    }
}

TEST_F(Directories, CreateReportsWhatItCouldNotMake) {
    veqtest::expect_report(call(u"veqdcreate", {u""}), u"veqdcreate", "Invalid directory name", {});
    EXPECT_EQ(ztst_CallCount("zfio_MakeDir"), 0);

    ASSERT_EQ(ztst_SetFailures("zfio_MakeDir"), 0);
    veqtest::expect_report(call(u"veqdcreate", {at("x")}), u"veqdcreate",
                           "veqdcreate could not create directory", {u"zfio_MakeDir"});
    // Both steps' reports travel with it, the latest first.
    ASSERT_EQ(ztst_SetFailures("zfio_MakeDir,zfio_FileNameExistAsFileOrDir"), 0);
    veqtest::expect_report(call(u"veqdcreate", {at("x")}), u"veqdcreate",
                           "veqdcreate could not create directory",
                           {u"zfio_FileNameExistAsFileOrDir", u"zfio_MakeDir"});
    EXPECT_TRUE(names().empty());
}

TEST_F(Directories, AWritableDirectoryAnswersNullAndKeepsNoProbe) {
    expect_quiet_null(call(u"veqdreadonly", {path16(folder.path()) + kSeparator}));
    EXPECT_EQ(ztst_CallCount("zfio_Open"), 1);
    EXPECT_EQ(ztst_CallCount("zfio_Frename"), 1);
    EXPECT_EQ(ztst_CallCount("zfio_FileUnlink"), 1);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(Directories, ADirectoryThatCannotBeWrittenAnswersOne) {
    write_bytes(folder / "file", "x");
    for (const std::u16string& directory : {at("missing") + kSeparator, at("file") + kSeparator}) {
        SCOPED_TRACE(veqtest::utf8(directory));
        const auto outcome = call(u"veqdreadonly", {directory});
        EXPECT_EQ(outcome.result, Entries{u"1"});
        EXPECT_FALSE(outcome.reported());
    }
    // A folder that refuses new files (what a root user never meets) fails at the open.
    ASSERT_EQ(ztst_SetFailures("zfio_Open"), 0);
    const auto outcome = call(u"veqdreadonly", {path16(folder.path()) + kSeparator});
    EXPECT_EQ(outcome.result, Entries{u"1"});
    EXPECT_FALSE(outcome.reported());
    EXPECT_EQ(names(), (std::vector<std::string>{"file"}));
    // The answer "1" is never lost to a failure to make the list: that would read as writable.
    ASSERT_EQ(ztst_SetFailures("zfio_Open,zstr_StringListAppend"), 0);
    EXPECT_TRUE(call(u"veqdreadonly", {at("missing") + kSeparator}).reported());
}

TEST_F(Directories, TheProbeIsMadeUnderARandomNameAndMovedToTheFixedOne) {
    std::filesystem::create_directory(folder / "sub");
    // The current directory is given back however the test ends, so the folder can be removed.
    struct WorkingDirectory {
        std::filesystem::path saved = std::filesystem::current_path();
        ~WorkingDirectory() { std::filesystem::current_path(saved); }
    } restore;
    std::filesystem::current_path(folder / "sub");
    struct Case {
        std::u16string directory;
        std::filesystem::path where;  // the folder the probe lands in
        std::string prefix;           // what its name starts with
    };
    const Case cases[] = {
        {at("sub") + kSeparator, folder / "sub", ""},
        {at("sub"), folder.path(), "sub"},  // no separator: the probe goes beside sub
        {u"", folder / "sub", ""},          // relative: in the current directory
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(veqtest::utf8(c.directory));
        ASSERT_EQ(ztst_SetFailures(""), 0);
        expect_quiet_null(call(u"veqdreadonly", {c.directory}));
        EXPECT_EQ(ztst_CallCount("zfio_FileUnlink"), 1);
        EXPECT_EQ(names(), (std::vector<std::string>{"sub"}));
        EXPECT_TRUE(std::filesystem::is_empty(folder / "sub"));
        // A probe that cannot be deleted stays: moved, under the fixed name.
        ASSERT_EQ(ztst_SetFailures("zfio_FileUnlink"), 0);
        veqtest::expect_report(call(u"veqdreadonly", {c.directory}), u"veqdreadonly",
                               "Error deleting temp file", {u"zfio_FileUnlink"});
        const std::filesystem::path fixed = c.where / (c.prefix + kFixedName);
        EXPECT_EQ(read_bytes(fixed), "");
        EXPECT_TRUE(probes_in(c.where, c.prefix).empty());
        // The next one cannot move there, and stays under the name it was made under; so do
        // those whose move fails. Each call draws a name of its own.
        ASSERT_EQ(ztst_SetFailures("zfio_FileUnlink"), 0);
        veqtest::expect_report(call(u"veqdreadonly", {c.directory}), u"veqdreadonly",
                               "Error deleting temp file", {u"zfio_FileUnlink"});
        std::filesystem::remove(fixed);
        ASSERT_EQ(ztst_SetFailures("zfio_Frename,zfio_FileUnlink"), 0);
        veqtest::expect_report(call(u"veqdreadonly", {c.directory}), u"veqdreadonly",
                               "Error deleting temp file", {u"zfio_FileUnlink"});
        EXPECT_FALSE(std::filesystem::exists(fixed));
        const std::vector<std::filesystem::path> left = probes_in(c.where, c.prefix);
        ASSERT_EQ(left.size(), 2u);
        EXPECT_NE(left[0], left[1]);
        for (const auto& probe : left) {
            EXPECT_EQ(read_bytes(probe), "");
            std::filesystem::remove(probe);
        }
    }
}

// What an earlier probe or another user left at the fixed name is never opened, emptied, replaced
// or deleted (the move there never replaces), and changes nothing of the answer.
TEST_F(Directories, WhatLiesAtTheFixedNameIsLeftAlone) {
    const std::u16string directory = path16(folder.path()) + kSeparator;
    write_bytes(folder / kFixedName, "someone's data");
    expect_quiet_null(call(u"veqdreadonly", {directory}));
    EXPECT_EQ(read_bytes(folder / kFixedName), "someone's data");
    EXPECT_EQ(names(), (std::vector<std::string>{kFixedName}));

    // A directory there must not make a writable directory answer "not writable".
    std::filesystem::remove(folder / kFixedName);
    std::filesystem::create_directory(folder / kFixedName);
    expect_quiet_null(call(u"veqdreadonly", {directory}));
    EXPECT_TRUE(std::filesystem::is_empty(folder / kFixedName));
    EXPECT_EQ(names(), (std::vector<std::string>{kFixedName}));
}

TEST_F(Directories, ALinkAtTheFixedNameIsNeitherFollowedNorReplaced) {
    veqtest::TempFolder elsewhere("private");
    write_bytes(elsewhere / "private.txt", "private bytes");
    const std::u16string directory = path16(folder.path()) + kSeparator;
    if (const auto reason = veqtest::make_symlink(elsewhere / "private.txt", folder / kFixedName)) {
        GTEST_SKIP() << *reason;
    }
    expect_quiet_null(call(u"veqdreadonly", {directory}));
    EXPECT_EQ(read_bytes(elsewhere / "private.txt"), "private bytes");
    ASSERT_TRUE(std::filesystem::is_symlink(folder / kFixedName));
    EXPECT_EQ(std::filesystem::read_symlink(folder / kFixedName), elsewhere / "private.txt");
    EXPECT_EQ(names(), (std::vector<std::string>{kFixedName}));

    // A dangling link never has its target created.
    std::filesystem::remove(folder / kFixedName);
    ASSERT_FALSE(veqtest::make_symlink(elsewhere / "planted.txt", folder / kFixedName));
    expect_quiet_null(call(u"veqdreadonly", {directory}));
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "planted.txt"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / kFixedName));
    EXPECT_EQ(names(), (std::vector<std::string>{kFixedName}));
}

TEST_F(Directories, AFifoAtTheFixedNameIsLeftAlone) {
    if (const auto reason = veqtest::make_fifo(folder / kFixedName)) GTEST_SKIP() << *reason;
    expect_quiet_null(call(u"veqdreadonly", {path16(folder.path()) + kSeparator}));
    EXPECT_TRUE(std::filesystem::is_fifo(folder / kFixedName));
    EXPECT_EQ(names(), (std::vector<std::string>{kFixedName}));
}

// Probes that run at once in one directory never delete each other's file.
TEST_F(Directories, ParallelProbesOfOneDirectoryDoNotMeet) {
    constexpr int kProcesses = 8;
    constexpr int kCallsEach = 40;
    std::string script;
    for (int i = 0; i < kCallsEach; ++i) {
        script += "veqdreadonly " + veqtest::quoted(path16(folder.path()) + kSeparator) + "\n";
    }
    const veqtest::EnvironmentChanges plain = {{"VEQ_LIBRARY", std::nullopt},
                                               {"ZCOMMON_FAIL", std::nullopt}};
    std::vector<std::unique_ptr<veqtest::ChildProcess>> children;
    for (int i = 0; i < kProcesses; ++i) {
        children.push_back(std::make_unique<veqtest::ChildProcess>(
            veqtest::veqhost_path(), std::vector<std::u16string>{u"run", u"-"}, plain, script));
        ASSERT_TRUE(children.back()->started());
    }
    for (auto& child : children) {
        EXPECT_EQ(child->wait(), 0) << child->out() << child->err();
        size_t answers = 0;
        for (size_t at = 0; (at = child->out().find("result: null\n", at)) != std::string::npos;
             ++at) {
            ++answers;
        }
        EXPECT_EQ(answers, size_t{kCallsEach}) << child->out();
        EXPECT_EQ(child->out().find("report:"), std::string::npos) << child->out();
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(Directories, CleanUpFailuresAreReportedAndStillAnswerWritable) {
    struct Case {
        const char* failing;
        std::string message;  // empty: no report
        std::u16string cause;
        std::vector<std::string> left;  // what stays in the folder
    };
    const Case cases[] = {
        {"zfio_Close", "Error closing temp file", u"zfio_Close", {}},
        {"zfio_FileUnlink", "Error deleting temp file", u"zfio_FileUnlink", {kFixedName}},
        // The second report takes the place of the first.
        {"zfio_Close,zfio_FileUnlink",
         "Error deleting temp file",
         u"zfio_FileUnlink",
         {kFixedName}},
        // A probe that cannot be moved is deleted where it was made: no failure of the call.
        {"zfio_Frename", "", u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        ASSERT_EQ(ztst_SetFailures(c.failing), 0);
        const auto outcome = call(u"veqdreadonly", {path16(folder.path()) + kSeparator});
        if (c.message.empty()) {
            expect_quiet_null(outcome);
        } else {
            veqtest::expect_report(outcome, u"veqdreadonly", c.message, {c.cause});
        }
        EXPECT_EQ(ztst_CallCount("zfio_FileUnlink"), 1);
        EXPECT_EQ(names(), c.left);
        for (const std::string& name : c.left) std::filesystem::remove(folder / name);
    }
}

// A path of exactly length characters naming the writable directory folder/d or folder/dd,
// padded with "./" steps and ending with a separator.
std::u16string padded_directory(const veqtest::TempFolder& folder, size_t length) {
    std::u16string path = path16(folder.path()) + kSeparator;
    path += (length - path.size()) % 2 == 1 ? u"dd" : u"d";  // leaves an even rest
    path += kSeparator;
    while (path.size() < length) path += u"." + kSeparator;
    return path;
}

TEST_F(Directories, ANameTooLongForTheProbeAnswersOneWithoutWriting) {
    std::filesystem::create_directory(folder / "d");
    std::filesystem::create_directory(folder / "dd");
    const std::u16string fits = padded_directory(folder, 1004);
    ASSERT_EQ(fits.size(), 1004u);
    expect_quiet_null(call(u"veqdreadonly", {fits}));
    EXPECT_EQ(ztst_CallCount("zfio_FileUnlink"), 1);
    // The longest argument still gets the whole probe names: kept, they show every character.
    ASSERT_EQ(ztst_SetFailures("zfio_Frename,zfio_FileUnlink"), 0);
    EXPECT_TRUE(call(u"veqdreadonly", {fits}).reported());
    ASSERT_EQ(ztst_SetFailures("zfio_FileUnlink"), 0);
    EXPECT_TRUE(call(u"veqdreadonly", {fits}).reported());
    auto left = probes_in(folder / "d", "");
    const auto in_dd = probes_in(folder / "dd", "");
    left.insert(left.end(), in_dd.begin(), in_dd.end());
    ASSERT_EQ(left.size(), 1u);
    std::filesystem::remove(left[0]);
    const bool in_d = std::filesystem::remove(folder / "d" / kFixedName);
    EXPECT_TRUE(in_d || std::filesystem::remove(folder / "dd" / kFixedName));

    for (size_t length : {size_t{1005}, size_t{4000}}) {
        ASSERT_EQ(ztst_SetFailures(""), 0);
        const std::u16string too_long = padded_directory(folder, length);
        ASSERT_EQ(too_long.size(), length);
        const auto outcome = call(u"veqdreadonly", {too_long});
        EXPECT_EQ(outcome.result, Entries{u"1"}) << length;
        EXPECT_FALSE(outcome.reported());
        EXPECT_EQ(ztst_CallCount("zfio_Open"), 0) << "no probe is tried";
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder / "d"));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "dd"));
}

// The probe's names are as long as the fixed one, so the probe fits wherever that name does. A
// name may have 255 bytes (units on Windows): given without a separator, an argument ending in
// a name of 235 characters makes probe names of exactly 255, which a writable folder takes; one
// more character, and no probe can be made, which answers "1".
TEST_F(Directories, AProbeFitsTheNameLimitWhereTheFixedNameDoes) {
    struct Case {
        size_t length;  // of the argument's last name
        bool writable;
    };
    for (const Case c : {Case{235, true}, Case{236, false}}) {
        SCOPED_TRACE(c.length);
        ASSERT_EQ(ztst_SetFailures(""), 0);
        const auto outcome = call(u"veqdreadonly", {at(std::string(c.length, 'n'))});
        EXPECT_FALSE(outcome.reported());
        EXPECT_EQ(outcome.result, c.writable ? std::nullopt : std::optional(Entries{u"1"}));
        EXPECT_EQ(ztst_CallCount("zfio_Open"), 1);
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    }
}

}  // namespace
