// The history writers: the exact bytes of each line, the history file's name, and the report of
// each step that fails.
#include <gtest/gtest.h>

#include <regex>

#include "app.h"

using veqtest::call;
using veqtest::path16;
using veqtest::read_bytes;

namespace {

class HistoryWriters : public veqtest::AppTest {
  protected:
};

TEST_F(HistoryWriters, TheTypicalRoadWritesHeaderEntryAndParameterLines) {
    const std::u16string image = path16(folder / "plot12.img");
    const std::u16string history = path16(folder / "plot12.sch");
    EXPECT_FALSE(call(u"sch_create", {image}).reported());
    EXPECT_FALSE(call(u"sch_entry", {image, u"CORRECT", u"plot12a.corenv"}).reported());
    EXPECT_FALSE(call(u"sch_param", {history, u"cloud mask on", u"haze 0.25"}).reported());
    const auto bytes = read_bytes(folder / "plot12.sch");
    ASSERT_TRUE(bytes.has_value());
    // Byte for byte on every platform: LF line ends, no CR, a 17-character time stamp.
    EXPECT_TRUE(std::regex_match(
        *bytes, std::regex("Processing History File for plot12\\.img\n"
                           "\\| [0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \\| CORRECT "
                           "\\| plot12a\\.corenv\n"
                           "\t>>  cloud mask on\n"
                           "\t>>  haze 0\\.25\n")))
        << *bytes;
}

TEST_F(HistoryWriters, HistoryFileIsNamedAfterTheImage) {
    struct Case {
        const char* image;
        const char* history;
    };
    const Case cases[] = {
        {"plot12.img", "plot12.sch"},
        {"plot12.img.bak", "plot12.img.sch"},  // the last three characters, wherever .img is
        {"x.img2", "x.isch"},
        {"IMAGE.IMG", "IMAGE.sch"},  // any letter case, so the image is never written
        {"mixed.Img", "mixed.sch"},
        {"plot12.sch", "plot12.sch"},  // no .img: the name is used as it is
        {"plot12", "plot12"},
        {"runs.img/plot12.tif", "runs.img/plot12.sch"},
    };
    std::filesystem::create_directories(folder / "runs.img");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        EXPECT_FALSE(call(u"sch_create", {path16(folder / c.image)}).reported());
        EXPECT_TRUE(std::filesystem::exists(folder / c.history));
        if (std::string(c.image) != c.history) {
            EXPECT_FALSE(std::filesystem::exists(folder / c.image));
        }
    }
}

TEST_F(HistoryWriters, HeaderNamesTheBaseNameOfTheImageArgument) {
    struct Case {
        std::u16string image;
        std::string base;
    };
    const std::u16string dir = path16(folder.path());
    const Case cases[] = {
        {dir + u"/plot12.img", "plot12.img"},
        {dir + u"/data/sub\\plot12.img", "sub\\plot12.img"},  // cut after the last "/" only
    };
    for (const Case& c : cases) {
        const std::u16string history = c.image.substr(0, c.image.size() - 3) + u"sch";
        std::filesystem::create_directories(std::filesystem::path(history).parent_path());
        EXPECT_FALSE(call(u"sch_create", {c.image}).reported());
        EXPECT_EQ(read_bytes(history), "Processing History File for " + c.base + "\n");
    }
    // Without any "/", the part after the last backslash; without either, the whole name.
    const auto relative = std::filesystem::current_path();
    std::filesystem::create_directories(folder / "a" / "b");  // where Windows puts a\b\c.sch
    std::filesystem::current_path(folder.path());
    EXPECT_FALSE(call(u"sch_create", {u"a\\b\\c.img"}).reported());
    EXPECT_FALSE(call(u"sch_create", {u"solo.img"}).reported());
    std::filesystem::current_path(relative);
    EXPECT_EQ(read_bytes(folder / "a\\b\\c.sch"), "Processing History File for c.img\n");
    EXPECT_EQ(read_bytes(folder / "solo.sch"), "Processing History File for solo.img\n");
}

TEST_F(HistoryWriters, TextsAreWrittenUnchanged) {
    const std::u16string image = path16(folder / "odd%s.img");
    EXPECT_FALSE(call(u"sch_create", {image}).reported());
    EXPECT_FALSE(call(u"sch_entry", {image, u"", u"a|b\tc%d\nd"}).reported());
    EXPECT_FALSE(
        call(u"sch_param", {path16(folder / "odd%s.sch"), u"100% |x|", u"\u00e9\U0001F600"})
            .reported());
    const auto bytes = read_bytes(folder / "odd%s.sch");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(std::regex_match(*bytes, std::regex("Processing History File for odd%s\\.img\n"
                                                    "\\| .{17} \\|  \\| a\\|b\tc%d\nd\n"
                                                    "\t>>  100% \\|x\\|\n"
                                                    "\t>>  \xC3\xA9\xF0\x9F\x98\x80\n")))
        << *bytes;
}

TEST_F(HistoryWriters, ParametersAppendOneLineEachInOrder) {
    const std::u16string history = path16(folder / "any.name");
    std::vector<std::u16string> arguments = {history};
    std::string expected;
    for (int i = 1; i <= 10; ++i) {
        arguments.push_back(u"p" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)));
        expected += "\t>>  p" + std::to_string(i % 10) + "\n";
    }
    EXPECT_FALSE(call(u"sch_param", arguments).reported());
    EXPECT_FALSE(call(u"sch_param", {history, u"last"}).reported());
    EXPECT_EQ(read_bytes(folder / "any.name"), expected + "\t>>  last\n");
}

TEST_F(HistoryWriters, OpenFailureNamesTheHistoryFileAndWritesNothing) {
    const std::u16string missing = path16(folder / "no such folder" / "plot12.img");
    for (const char16_t* writer : {u"sch_create", u"sch_entry"}) {
        std::vector<std::u16string> arguments = {missing};
        if (std::u16string(writer) == u"sch_entry") arguments = {missing, u"STEP", u"x.asd"};
        const auto outcome = call(writer, arguments);
        EXPECT_FALSE(outcome.result.has_value());
        ASSERT_EQ(outcome.reports.size(), 2u);
        EXPECT_EQ(outcome.reports[0].message,
                  u"Error opening file " + path16(folder / "no such folder" / "plot12.sch"));
        EXPECT_EQ(outcome.reports[1].function, u"zfio_Open");
    }
    const std::u16string history = path16(folder / "nowhere" / "h.sch");
    const auto outcome = call(u"sch_param", {history, u"x"});
    ASSERT_FALSE(outcome.reports.empty());
    EXPECT_EQ(outcome.reports[0].message, u"Error opening file " + history);
}

TEST_F(HistoryWriters, FailedStepsAreReportedAndTheRestStillHappens) {
    const std::u16string image = path16(folder / "plot12.img");
    struct Case {
        const char* failing;
        const char* message;
        const char* bytes;  // what the file holds afterwards
    };
    const Case cases[] = {
        {"zfio_Seek", "Error accesing file", "Processing History File for plot12.img\n"},
        {"zfio_FileWriteFormatted", "Error writing to file", ""},
        {"zfio_Close", "Error closing file", "Processing History File for plot12.img\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        std::filesystem::remove(folder / "plot12.sch");
        ASSERT_EQ(ztst_SetFailures(c.failing), 0);
        const auto outcome = call(u"sch_create", {image});
        ASSERT_EQ(outcome.reports.size(), 2u);
        EXPECT_EQ(veqtest::utf8(outcome.reports[0].message), c.message);
        EXPECT_EQ(veqtest::utf8(outcome.reports[1].function), c.failing);
        EXPECT_EQ(read_bytes(folder / "plot12.sch"), c.bytes);
    }
    // A failed write never removes an earlier line: the later lines still go on.
    ASSERT_EQ(ztst_SetFailures("zfio_FileWriteFormatted@1"), 0);
    const auto outcome = call(u"sch_param", {path16(folder / "plot12.sch"), u"lost", u"kept"});
    ASSERT_FALSE(outcome.reports.empty());
    EXPECT_EQ(veqtest::utf8(outcome.reports[0].message), "Error writing to file");
    EXPECT_EQ(read_bytes(folder / "plot12.sch"),
              "Processing History File for plot12.img\n\t>>  kept\n");
}

}  // namespace
