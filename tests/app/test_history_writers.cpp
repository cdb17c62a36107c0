// The history writers: the exact bytes of each line, the history file's name, a torn last line
// ended before the next one, the image refused to sch_param, and the report of each step that
// fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <random>
#include <regex>

#include "file_test.h"
#include "subprocess.h"

using veqtest::call;
using veqtest::path16;
using veqtest::read_bytes;

namespace {

// write(bytes) writes the history file plot12.sch and gives its name.
class HistoryWriters : public veqtest::FileTest {
  protected:
    HistoryWriters() : FileTest("plot12.sch") {}
    // sch_getasd's answer for plot12.sch.
    std::optional<std::vector<std::u16string>> signature_step() {
        const auto outcome = call(u"sch_getasd", {path16(folder / "plot12.sch")});
        EXPECT_FALSE(outcome.reported()) << outcome.reports[0];
        return outcome.result;
    }
};

const std::string kHeader = "Processing History File for plot12.img\n";
// A parameter line cut short: an entry line that continued it would begin no line with "|".
const std::string kTorn = "\t>>  train";

// The beginnings of the lines a history holds.
const std::string kLineStarts[] = {"Processing History File for", "|", "\t>>"};

std::string zeros(size_t count) {
    return std::string(count, '\0');
}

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

TEST_F(HistoryWriters, ALastLineWithoutItsLineFeedIsEndedBeforeTheNewLine) {
    struct Case {
        std::string before;  // the file's bytes
        std::string after;   // what sch_param "p" leaves
    };
    const Case cases[] = {
        {"", "\t>>  p\n"},
        {kHeader, kHeader + "\t>>  p\n"},
        {"| header\r\n", "| header\r\n\t>>  p\n"},
        {"\n", "\n\t>>  p\n"},
        {kHeader + kTorn, kHeader + kTorn + "\n\t>>  p\n"},
        {"|", "|\n\t>>  p\n"},                          // shorter than the two bytes looked at
        {kHeader + "x", kHeader + "x\n\t>>  p\n"},      // its last two bytes: a line feed, then x
        {"| caf\xC3\xA9", "| caf\xC3\xA9\n\t>>  p\n"},  // a character of two bytes
        {"| header\r", "| header\r\n\t>>  p\n"},        // a lone carriage return ends no line
        // Zero bytes where a crash cut the line: torn, whatever the zeros; zeros that come before
        // the line feed end nothing and need no repair.
        {kHeader + "| as" + zeros(3), kHeader + "| as" + zeros(3) + "\n\t>>  p\n"},
        {kHeader + zeros(1), kHeader + zeros(1) + "\n\t>>  p\n"},
        {kHeader + "| as" + zeros(2) + "\n", kHeader + "| as" + zeros(2) + "\n\t>>  p\n"},
        {kHeader + zeros(14), kHeader + zeros(14) + "\n\t>>  p\n"},
        {kHeader + "| 01/01/24 " + zeros(1) + " junk\n",
         kHeader + "| 01/01/24 " + zeros(1) + " junk\n\t>>  p\n"},
        {kHeader + "| x\n" + zeros(1), kHeader + "| x\n" + zeros(1) + "\n\t>>  p\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(veqtest::escaped(c.before));
        EXPECT_FALSE(call(u"sch_param", {write(c.before), u"p"}).reported());
        EXPECT_EQ(read_bytes(folder / "plot12.sch"), c.after);
    }
    std::filesystem::remove(folder / "plot12.sch");
    EXPECT_FALSE(call(u"sch_param", {path16(folder / "plot12.sch"), u"p"}).reported());
    EXPECT_EQ(read_bytes(folder / "plot12.sch"), "\t>>  p\n");

    // A zero tail is ended once; the lines after it end their own.
    const std::u16string zero_tail = write(kHeader + zeros(14));
    EXPECT_FALSE(call(u"sch_param", {zero_tail, u"p"}).reported());
    EXPECT_FALSE(call(u"sch_param", {zero_tail, u"q"}).reported());
    EXPECT_EQ(read_bytes(folder / "plot12.sch"), kHeader + zeros(14) + "\n\t>>  p\n\t>>  q\n");

    // Only the first line of the call gets it; sch_create ends a torn line as well.
    EXPECT_FALSE(call(u"sch_param", {write(kTorn), u"a", u"b"}).reported());
    EXPECT_EQ(read_bytes(folder / "plot12.sch"), kTorn + "\n\t>>  a\n\t>>  b\n");
    EXPECT_FALSE(call(u"sch_create", {write(kTorn)}).reported());
    EXPECT_EQ(read_bytes(folder / "plot12.sch"),
              kTorn + "\nProcessing History File for plot12.sch\n");
}

TEST_F(HistoryWriters, TheQueriesSeeAStepLoggedAfterATornLine) {
    const std::u16string file = write(kHeader + kTorn);
    EXPECT_FALSE(call(u"sch_entry", {file, u"SIGNATURE", u"new.asd"}).reported());
    EXPECT_FALSE(call(u"sch_param", {file, u"FRACTION=0.5 CONFIDENCE=0.7"}).reported());
    EXPECT_EQ(signature_step(), (std::vector<std::u16string>{u"new.asd", u"0.5", u"0.7"}));
    const auto bytes = read_bytes(folder / "plot12.sch").value_or("");
    EXPECT_TRUE(bytes.starts_with(kHeader + kTorn + "\n| ")) << veqtest::escaped(bytes);
}

// A real append cut short: a veqhost child whose files may not grow past a limit writes part of
// its parameter line, and the next entry still stands on a line of its own.
TEST_F(HistoryWriters, AnAppendCutShortByAFileSizeLimitLosesNoLaterStep) {
    if (const auto reason = veqtest::file_size_limit_unavailable()) GTEST_SKIP() << *reason;
    // Longer than anything the child prints, which the limit holds to as well.
    std::string earlier = kHeader;
    for (int step = 0; step < 100; ++step) earlier += "| 12/24/26 09:00:00 | PROCESS | p.zyrta\n";
    const std::u16string file = write(earlier);
    // A parameter line: the entry that continued it would no longer begin a line with "|".
    const std::vector<std::u16string> cut = {u"call", u"sch_param", file,
                                             u"training set with a long description"};
    veqtest::ProcessResult child;
    {
        const veqtest::FileSizeLimit limit(earlier.size() + 12);
        child =
            veqtest::run_process(veqtest::veqhost_path(), cut,
                                 {{"VEQ_LIBRARY", std::nullopt}, {"ZCOMMON_FAIL", std::nullopt}});
    }
    EXPECT_EQ(child.exit_code, 1) << child.out << child.err;
    EXPECT_NE(child.out.find("Error writing to file"), std::string::npos) << child.out;
    const auto torn = read_bytes(folder / "plot12.sch").value_or("");
    ASSERT_EQ(torn.size(), earlier.size() + 12) << veqtest::escaped(torn);
    ASSERT_NE(torn.back(), '\n');

    EXPECT_FALSE(call(u"sch_entry", {file, u"SIGNATURE", u"new.asd"}).reported());
    EXPECT_FALSE(call(u"sch_param", {file, u"FRACTION=0.5 CONFIDENCE=0.7"}).reported());
    EXPECT_EQ(signature_step(), (std::vector<std::u16string>{u"new.asd", u"0.5", u"0.7"}));
}

TEST_F(HistoryWriters, ParametersAreNeverWrittenIntoAnImage) {
    const std::string raster("\x00\x01\x02\xFF raster", 11);
    for (const char* image : {"plot.img", "PLOT.IMG", "plot.Img"}) {
        SCOPED_TRACE(image);
        veqtest::write_bytes(folder / image, raster);
        ASSERT_EQ(ztst_SetFailures(""), 0);
        const std::u16string name = path16(folder / image);
        veqtest::expect_report(call(u"sch_param", {name, u"oops"}), u"sch_param",
                               "File " + veqtest::utf8(name) + " is an image, not a history file");
        EXPECT_EQ(ztst_CallCount("zfio_Open"), 0);
        EXPECT_EQ(read_bytes(folder / image), raster);
        std::filesystem::remove(folder / image);
    }
    for (const char* other : {"plot.img.sch", "plot.sch"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(call(u"sch_param", {path16(folder / other), u"kept"}).reported());
        EXPECT_EQ(read_bytes(folder / other), "\t>>  kept\n");
    }
}

// A file named as the history itself is written only when it is empty or begins as a history
// does (a first line cut short included); any other file, an image of another format above all,
// is refused and left as it was, by each of the three writers.
TEST_F(HistoryWriters, AFileThatIsNoHistoryIsNeverWritten) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* title;
        std::optional<std::string> bytes;  // nullopt: no such file
        bool written;
        bool repaired = false;  // a line feed ends its last line first
    };
    const Case cases[] = {
        {"a TIFF", std::string("II*\0tiffdata", 12), false},
        {"a JPEG", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11), false},
        {"a raw raster's text header", "samples = 4\nlines = 4\nbands = 1\n", false},
        {"notes", "my notes\n", false},
        {"a raw raster of a zero byte first", std::string("\0\x01\x02raster", 9), false},
        {"a raster of P and a zero byte", std::string("P\0\x01\x02", 4), false},
        {"a first line cut short by a zero byte", "Processing Hist" + zeros(1), false},
        {"a zero byte inside a first line", "Processing" + zeros(1) + " History\n", false},
        {"a history with a zero byte in its second line",
         kHeader + "| 01/01/24 " + zeros(1) + " junk\n", true},
        {"a history with a zero tail", kHeader + zeros(14), true, true},
        {"a zero byte past the first 1023 characters of an entry",
         "|" + std::string(1100, 'x') + zeros(1) + "\n", true},
        // A read one character short of its room: a pair that did not fit, or a zero byte.
        {"a pair after 1022 characters", "|" + std::string(1021, 'x') + "\xF0\x9F\x98\x80\n", true},
        {"a zero byte after 1022 characters", "|" + std::string(1021, 'x') + zeros(1) + "\n",
         false},
        {"a history", kHeader + "| 02/03/24 10:00:01 | CORRECT | a.corenv\n", true},
        {"a history begun by sch_param", "\t>>  cloud mask on\n", true},
        {"a first line cut short", "Processing Hist", true, true},
        {"a first line cut short and repaired", "Processing Hist\n\t>>  p\n", true},
        {"a history with a byte-order mark", bom + kHeader, true},
        {"a byte-order mark alone", bom, true},
        {"an empty file", "", true},
        {"an empty first line", "\n" + kHeader, true},
        {"no file", std::nullopt, true},
    };
    struct Writer {
        const char16_t* name;
        std::vector<std::u16string> more;  // the arguments after the file's name
        std::string line;                  // how the line it writes ends
    };
    const Writer writers[] = {
        {u"sch_create", {}, "Processing History File for scene.tif\n"},
        {u"sch_entry", {u"CLASSIFY", u"scenec.tif"}, " | CLASSIFY | scenec.tif\n"},
        {u"sch_param", {u"p"}, "\t>>  p\n"},
    };
    const std::filesystem::path file = folder / "scene.tif";
    for (const Writer& writer : writers) {
        SCOPED_TRACE(veqtest::utf8(writer.name));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.title);
            std::filesystem::remove(file);
            if (c.bytes) veqtest::write_bytes(file, *c.bytes);
            std::vector<std::u16string> arguments = {path16(file)};
            arguments.insert(arguments.end(), writer.more.begin(), writer.more.end());
            const auto outcome = call(writer.name, arguments);
            const auto after = read_bytes(file);
            if (!c.written) {
                veqtest::expect_report(
                    outcome, writer.name,
                    "File " + veqtest::utf8(path16(file)) + " is not a history file");
                EXPECT_EQ(after, c.bytes);
                continue;
            }
            EXPECT_FALSE(outcome.reported()) << outcome.reports[0];
            ASSERT_TRUE(after.has_value());
            const std::string kept = c.bytes.value_or("") + (c.repaired ? "\n" : "");
            EXPECT_EQ(after->substr(0, kept.size()), kept);
            EXPECT_TRUE(after->ends_with(writer.line)) << veqtest::escaped(*after);
            EXPECT_EQ(std::count(after->begin() + static_cast<ptrdiff_t>(kept.size()), after->end(),
                                 '\n'),
                      1);
        }
    }
    // A look that cannot read the file tells nothing: the file is written as before.
    veqtest::write_bytes(file, kHeader);
    ASSERT_EQ(ztst_SetFailures("zfio_Fgets"), 0);
    EXPECT_FALSE(call(u"sch_param", {path16(file), u"p"}).reported());
    EXPECT_EQ(read_bytes(file), kHeader + "\t>>  p\n");
}

// Files of every shape the looks meet (zero bytes anywhere, line feeds, the beginnings of a
// history's lines, first lines about the 1023 characters a read takes), in one-byte characters so
// that the bytes are the characters read: each is refused exactly when its first read holds a zero
// or begins no history line, and otherwise written with a line feed first exactly when it ends
// inside a line.
TEST_F(HistoryWriters, EveryFileIsRefusedOrEndedAsItsBytesSay) {
    const std::string starts[] = {"",
                                  "Processing History File for a.img\n",
                                  "| 01/01/24 | S | o\n",
                                  "\t>>  p\n",
                                  "Proc",
                                  "|",
                                  "\t>"};
    const char alphabet[] = {'\0', '\n', '|', 'x', 'P', '\t', '>'};
    std::mt19937 random(20270103);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    for (int round = 0; round < 300; ++round) {
        std::string bytes = starts[pick(std::size(starts))];
        const size_t more = pick(4) == 0 ? 1000 + pick(60) : pick(24);
        for (size_t i = 0; i < more; ++i) {
            bytes += pick(3) == 0 ? alphabet[pick(std::size(alphabet))] : 'x';
        }
        if (pick(3) == 0) bytes += '\n';
        // The first read: up to 1023 characters, the line feed that ends it counted.
        const size_t line_feed = bytes.find('\n');
        const std::string first = bytes.substr(
            0,
            std::min(line_feed == std::string::npos ? bytes.size() : line_feed + 1, size_t{1023}));
        const std::string text = first.substr(0, first.find_first_of(std::string("\n\0", 2)));
        const bool begins = std::any_of(
            std::begin(kLineStarts), std::end(kLineStarts), [&](const std::string& start) {
                return text.starts_with(start) || start.starts_with(text);
            });
        const bool refused = first.find('\0') != std::string::npos || !begins;
        const bool torn = !bytes.empty() && bytes.back() != '\n';
        SCOPED_TRACE(veqtest::escaped(bytes));
        const auto outcome = call(u"sch_param", {write(bytes), u"p"});
        EXPECT_EQ(outcome.reported(), refused);
        EXPECT_EQ(read_bytes(folder / "plot12.sch"),
                  refused ? bytes : bytes + (torn ? "\n" : "") + "\t>>  p\n");
    }
}

// A refusal is made before anything is opened for writing: the only open is the look's, and a
// failure of the look's own close is nobody's report.
TEST_F(HistoryWriters, ARefusedFileIsNeverOpenedForWriting) {
    const std::u16string notes = write("my notes\n");
    for (const char* failures : {"", "zfio_Close"}) {
        SCOPED_TRACE(failures);
        ASSERT_EQ(ztst_SetFailures(failures), 0);
        veqtest::expect_report(call(u"sch_param", {notes, u"p"}), u"sch_param",
                               "File " + veqtest::utf8(notes) + " is not a history file");
        EXPECT_EQ(ztst_CallCount("zfio_Open"), 1);
        EXPECT_EQ(ztst_CallCount("zfio_Seek"), 0);
        EXPECT_EQ(read_bytes(folder / "plot12.sch"), "my notes\n");
    }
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
