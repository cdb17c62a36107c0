// Making sure a directory exists, and probing whether one can be written: what is created, where
// the probe file goes, and how each failure ends.
#include <gtest/gtest.h>

#include <algorithm>

#include "app.h"

using veqtest::call;
using veqtest::path16;
using veqtest::read_bytes;
using veqtest::write_bytes;
using Entries = std::vector<std::u16string>;

namespace {

const std::string kProbe = "VEQTempFile_DeleteMe";
const std::u16string kSeparator(1, std::filesystem::path::preferred_separator);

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

void expect_quiet_null(const veqtest::CallResult& outcome) {
    EXPECT_FALSE(outcome.result.has_value());
    EXPECT_FALSE(outcome.reported()) << outcome.reports.front();
}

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

TEST_F(Directories, CreateReportsWhatItCouldNotMake) {
    write_bytes(folder / "file", "ordinary");
    // An ordinary file of the name is no directory; the make-directory step's refusal is the cause.
    veqtest::expect_report(call(u"veqdcreate", {at("file")}), u"veqdcreate",
                           "veqdcreate could not create directory", {u"zfio_MakeDir"});
    EXPECT_EQ(read_bytes(folder / "file"), "ordinary");
    veqtest::expect_report(call(u"veqdcreate", {at("file/below")}), u"veqdcreate",
                           "veqdcreate could not create directory", {u"zfio_MakeDir"});

    veqtest::expect_report(call(u"veqdcreate", {u""}), u"veqdcreate", "Invalid directory name", {});
    EXPECT_EQ(ztst_CallCount("zfio_MakeDir"), 2);
    for (const Entries& arguments : {Entries{}, Entries{at("x"), at("y")}}) {
        veqtest::expect_report(call(u"veqdcreate", arguments), u"veqdcreate",
                               "Incorrect number of arguments to veqdcreate", {});
    }

    ASSERT_EQ(ztst_SetFailures("zfio_MakeDir"), 0);
    veqtest::expect_report(call(u"veqdcreate", {at("x")}), u"veqdcreate",
                           "veqdcreate could not create directory", {u"zfio_MakeDir"});
    // Both steps' reports travel with it, the latest first.
    ASSERT_EQ(ztst_SetFailures("zfio_MakeDir,zfio_FileNameExistAsFileOrDir"), 0);
    veqtest::expect_report(call(u"veqdcreate", {at("x")}), u"veqdcreate",
                           "veqdcreate could not create directory",
                           {u"zfio_FileNameExistAsFileOrDir", u"zfio_MakeDir"});
    EXPECT_EQ(names(), (std::vector<std::string>{"file"}));
}

TEST_F(Directories, AWritableDirectoryAnswersNullAndKeepsNoProbe) {
    expect_quiet_null(call(u"veqdreadonly", {path16(folder.path()) + kSeparator}));
    EXPECT_EQ(ztst_CallCount("zfio_Open"), 1);
    EXPECT_EQ(ztst_CallCount("zfio_FileUnlink"), 1);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    for (const Entries& arguments : {Entries{}, Entries{at("x"), at("y")}}) {
        veqtest::expect_report(call(u"veqdreadonly", arguments), u"veqdreadonly",
                               "Incorrect number of arguments", {});
    }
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

TEST_F(Directories, TheProbeIsTheArgumentWithTheSuffixAttached) {
    std::filesystem::create_directory(folder / "sub");
    // The current directory is given back however the test ends, so the folder can be removed.
    struct WorkingDirectory {
        std::filesystem::path saved = std::filesystem::current_path();
        ~WorkingDirectory() { std::filesystem::current_path(saved); }
    } restore;
    std::filesystem::current_path(folder / "sub");
    struct Case {
        std::u16string directory;
        std::filesystem::path probe;
    };
    const Case cases[] = {
        {at("sub") + kSeparator, folder / "sub" / kProbe},
        {at("sub"), folder / ("sub" + kProbe)},  // no separator: the probe goes beside sub
        {u"", folder / "sub" / kProbe},          // relative: in the current directory
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(veqtest::utf8(c.directory));
        ASSERT_EQ(ztst_SetFailures(""), 0);
        expect_quiet_null(call(u"veqdreadonly", {c.directory}));
        EXPECT_EQ(ztst_CallCount("zfio_FileUnlink"), 1);
        EXPECT_EQ(names(), (std::vector<std::string>{"sub"}));
        EXPECT_TRUE(std::filesystem::is_empty(folder / "sub"));
        // A probe that cannot be deleted stays, and shows where it was made.
        ASSERT_EQ(ztst_SetFailures("zfio_FileUnlink"), 0);
        veqtest::expect_report(call(u"veqdreadonly", {c.directory}), u"veqdreadonly",
                               "Error deleting temp file", {u"zfio_FileUnlink"});
        EXPECT_EQ(read_bytes(c.probe), "");
        std::filesystem::remove(c.probe);
    }
}

TEST_F(Directories, AnExistingProbeFileIsEmptiedAndDeleted) {
    write_bytes(folder / kProbe, "someone's data");
    // A second name of the same file outlives the probe's deletion and shows it was emptied.
    std::error_code linked;
    std::filesystem::create_hard_link(folder / kProbe, folder / "witness", linked);
    ASSERT_FALSE(linked) << linked.message();
    expect_quiet_null(call(u"veqdreadonly", {path16(folder.path()) + kSeparator}));
    EXPECT_FALSE(std::filesystem::exists(folder / kProbe));
    EXPECT_EQ(read_bytes(folder / "witness"), "");
}

TEST_F(Directories, CleanUpFailuresAreReportedAndStillAnswerWritable) {
    struct Case {
        const char* failing;
        std::string message;
        std::u16string cause;
        bool probe_left;
    };
    const Case cases[] = {
        {"zfio_Close", "Error closing temp file", u"zfio_Close", false},
        {"zfio_FileUnlink", "Error deleting temp file", u"zfio_FileUnlink", true},
        // The second report takes the place of the first.
        {"zfio_Close,zfio_FileUnlink", "Error deleting temp file", u"zfio_FileUnlink", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        ASSERT_EQ(ztst_SetFailures(c.failing), 0);
        veqtest::expect_report(call(u"veqdreadonly", {path16(folder.path()) + kSeparator}),
                               u"veqdreadonly", c.message, {c.cause});
        EXPECT_EQ(ztst_CallCount("zfio_FileUnlink"), 1);
        EXPECT_EQ(std::filesystem::exists(folder / kProbe), c.probe_left);
        std::filesystem::remove(folder / kProbe);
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

}  // namespace
