// The history queries: the latest run of a step after the latest core process, its output and
// the values of its parameter lines.
#include <gtest/gtest.h>

#include <fstream>

#include "file_test.h"

using veqtest::call;
using veqtest::path16;
using Values = std::vector<std::u16string>;

namespace {

// ask(query, bytes) gives the query's answer for a history file holding bytes.
class HistoryQueries : public veqtest::FileTest {
  protected:
    HistoryQueries() : FileTest("plot12.sch") {}
};

std::string entry(const std::string& step, const std::string& output) {
    return "| 02/03/24 10:00:01 | " + step + " | " + output + "\n";
}
std::string parameter(const std::string& text) {
    return "\t>>  " + text + "\n";
}
const std::string kHeader = "Processing History File for plot12.img\n";

// The extension of the output that each query's step writes.
std::string step_extension(const std::u16string& query) {
    if (query == u"sch_getcorenv") return ".corenv";
    if (query == u"sch_getasd") return ".asd";
    if (query == u"sch_getaps") return ".aps";
    if (query == u"sch_getimg") return ".img";
    return ".report";
}

TEST_F(HistoryQueries, WorkedExamples) {
    const std::string correction = kHeader + entry("CORRECT", "plot12a.corenv") +
                                   parameter("cloud mask on") + entry("PROCESS", "plot12.zyrta") +
                                   entry("CORRECT", "plot12b.corenv") + parameter("haze 0.25") +
                                   parameter("bands 1 2 3");
    EXPECT_EQ(ask(u"sch_getcorenv", correction), (Values{u"plot12b.corenv", u"haze 0.25"}));
    const std::string older = kHeader + entry("CORRECT", "plot12a.corenv") +
                              parameter("cloud mask on") + entry("PROCESS", "plot12.zyrta");
    EXPECT_EQ(ask(u"sch_getcorenv", older), (Values{u""}));

    const std::string signature = kHeader + entry("SIGNATURE", "plot12.asd") +
                                  parameter("FRACTION = 0.90 CONFIDENCE = 0.80") +
                                  parameter("training set 4") + entry("PARAMETERS", "plot12.aps") +
                                  parameter("THRESHOLD=0.5 NCLASSES=6") + parameter("mode fast");
    EXPECT_EQ(ask(u"sch_getasd", signature),
              (Values{u"plot12.asd", u"0.90", u"0.80", u"training set 4"}));
    EXPECT_EQ(ask(u"sch_getaps", signature), (Values{u"plot12.aps", u"0.5", u"6", u"mode fast"}));

    const std::string image =
        kHeader + entry("CLASSIFY", "plot12c.img") + parameter("TOLERANCE = 1.5 NCLASSES = 4") +
        parameter("output plot12c.img") + entry("REPORT", "plot12.report") +
        parameter("TOLERANCE = 1.5") + parameter("IMPORTANCE VALID = 120 MISSED = 7 FALSE = 3") +
        parameter("format text");
    EXPECT_EQ(ask(u"sch_getimg", image),
              (Values{u"plot12c.img", u"1.5", u"4", u"output plot12c.img"}));
    EXPECT_EQ(ask(u"sch_getreport", image),
              (Values{u"plot12.report", u"1.5", u"120", u"7", u"3", u"format text"}));
}

TEST_F(HistoryQueries, StepCountsOnlyAfterTheLatestCoreProcess) {
    struct Case {
        const char* what;
        std::string bytes;
        Values expected;
    };
    const Case cases[] = {
        {"empty file", "", {u""}},
        {"header only", kHeader, {u""}},
        {"only a core process", kHeader + entry("PROCESS", "p.zyrta"), {u""}},
        {"step before the core process",
         kHeader + entry("CORRECT", "a.corenv") + entry("CORRECT", "b.corenv") +
             entry("PROCESS", "p.zyrta"),
         {u""}},
        {"step on both sides",
         kHeader + entry("CORRECT", "a.corenv") + entry("PROCESS", "p.zyrta") +
             entry("CORRECT", "b.corenv"),
         {u"b.corenv", u""}},
        {"both markers in one line", kHeader + entry("PROCESS", "p.zyrta.corenv"), {u""}},
        // An entry at the very start of the file counts; "none" is not position 0.
        {"entry starts the file",
         entry("CORRECT", "a.corenv") + parameter("x"),
         {u"a.corenv", u"x"}},
        {"marker outside entry lines",
         "x.corenv\n" + parameter("y.corenv") + entry("P", "p.zyrta"),
         {u""}},
        {"entry followed by an entry",
         kHeader + entry("CORRECT", "a.corenv") + entry("X", "y"),
         {u"a.corenv", u""}},
        {"only the line right after is read",
         kHeader + entry("CORRECT", "a.corenv") + "no arrows here\n" + parameter("later"),
         {u"a.corenv", u""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ask(u"sch_getcorenv", c.bytes), c.expected);
    }
}

TEST_F(HistoryQueries, MarkerRules) {
    struct Case {
        const char16_t* query;
        std::string entry_line;
        bool found;
    };
    const Case cases[] = {
        {u"sch_getcorenv", entry("x.corenv.step", "out"), true},  // anywhere, any field
        {u"sch_getaps", entry("STEP", "plot.apsx"), true},        // as the start of a longer one
        {u"sch_getreport", entry("a.report", "out.txt"), true},
        {u"sch_getasd", entry("STEP", "plot12.asd"), true},
        {u"sch_getasd", entry("STEP", "plot12.asdx"), false},  // must end the line
        {u"sch_getasd", entry("x.asd", "plot12.asd"), false},  // its first occurrence must
        {u"sch_getimg", entry("STEP", "c.img"), true},
        {u"sch_getimg", entry("run.img", "c.img"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(veqtest::utf8(c.query) + ": " + c.entry_line);
        const Values answer = ask(c.query, kHeader + c.entry_line);
        EXPECT_EQ(answer.size() > 1 || answer != Values{u""}, c.found);
    }
    // The image's own name in the header line is no entry of the ".img" step.
    EXPECT_EQ(ask(u"sch_getimg", "Processing History File for a.img\n"), (Values{u""}));
}

TEST_F(HistoryQueries, KeywordLines) {
    struct Case {
        const char16_t* query;
        std::string parameter_text;
        Values values;  // after the entry value
    };
    const Case cases[] = {
        {u"sch_getasd", "FRACTION=0.9", {u"0.9", u""}},
        {u"sch_getasd", "FRACTION = 0.9", {u"0.9", u""}},
        {u"sch_getasd", "FRACTION 0.9 x", {u"0.9", u""}},
        {u"sch_getasd", "FRACTION", {u"", u""}},
        {u"sch_getasd", "x FRACTION==  0.9 CONFIDENCE=0.8", {u"0.9", u"0.8"}},
        {u"sch_getasd", "FRACTION = 0.9 CONFIDENCE 0.8", {u"0.9", u"0.8"}},
        {u"sch_getasd", "CONFIDENCE = 0.8", {u"CONFIDENCE = 0.8"}},
        {u"sch_getasd", " leading blank", {u""}},
        {u"sch_getaps", " leading blank", {u" leading blank"}},
        {u"sch_getaps", "THRESHOLD=0.5", {u"0.5", u""}},
        {u"sch_getaps", "NCLASSES=6", {u"NCLASSES=6"}},
        {u"sch_getimg", "TOLERANCE 1=2 NCLASSES=4", {u"1=2", u"4"}},
        {u"sch_getreport", "TOLERANCE = 1.5 NCLASSES = 4", {u"1.5"}},
        {u"sch_getreport", "IMPORTANCE TOLERANCE=2 VALID=1", {u"2"}},
        {u"sch_getreport", "IMPORTANCE VALID 12=3 FALSE=1", {u"12", u"", u"1"}},
        {u"sch_getreport", "IMPORTANCE INVALID=2 VALID=5", {u"2", u"", u""}},
        {u"sch_getreport", "VALID=5 MISSED=1", {u"VALID=5 MISSED=1"}},
        // Values of up to 20 characters come through whole; longer ones are cut to 20.
        {u"sch_getimg", "TOLERANCE=12345678901234567890", {u"12345678901234567890", u""}},
        {u"sch_getimg", "TOLERANCE=123456789012345678901", {u"12345678901234567890", u""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(veqtest::utf8(c.query) + ": " + c.parameter_text);
        const std::string output = "plot12" + step_extension(c.query);
        Values expected = {veqtest::utf16(output)};
        expected.insert(expected.end(), c.values.begin(), c.values.end());
        EXPECT_EQ(ask(c.query, kHeader + entry("STEP", output) + parameter(c.parameter_text)),
                  expected);
    }
}

TEST_F(HistoryQueries, LinesAfterTheEntry) {
    const std::string after = kHeader + entry("S", "o.asd") + "\n" + kHeader + "no arrows\n" +
                              parameter("") + "\t>>\n" + entry("P", "p.aps");
    EXPECT_EQ(ask(u"sch_getasd", after), (Values{u"o.asd", u"", u"", u"", u"", u""}));
    // An entry line ending right after its last bar, a parameter line right after its ">>".
    EXPECT_EQ(ask(u"sch_getaps", "| t | S.aps |\n\t>> \n"), (Values{u"", u""}));
    // A bar inside the last field: only the text after the last bar (and its blank) is taken.
    EXPECT_EQ(ask(u"sch_getaps", "| t | S | a | b.aps\n"), (Values{u"b.aps"}));
}

TEST_F(HistoryQueries, OnlyTheLineEndIsDropped) {
    // No final line feed: the last entry is found and its last value comes through whole.
    EXPECT_EQ(ask(u"sch_getasd", kHeader + "| t | S | plot12.asd"), (Values{u"plot12.asd"}));
    EXPECT_EQ(ask(u"sch_getcorenv", kHeader + entry("C", "a.corenv") + "\t>>  haze 0.25"),
              (Values{u"a.corenv", u"haze 0.25"}));
    EXPECT_EQ(ask(u"sch_getimg", kHeader + entry("C", "c.img") + "\t>>  TOLERANCE = 1.5"),
              (Values{u"c.img", u"1.5", u""}));

    // Files saved with CR LF answer as their LF twins.
    const std::string lf = kHeader + entry("SIGNATURE", "plot12.asd") +
                           parameter("FRACTION = 0.90 CONFIDENCE = 0.80") + parameter("set 4") +
                           entry("CLASSIFY", "c.img") + parameter("TOLERANCE = 1.5");
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const char16_t* query : {u"sch_getasd", u"sch_getimg", u"sch_getcorenv"}) {
        EXPECT_EQ(ask(query, crlf), ask(query, lf)) << veqtest::utf8(query);
    }

    // A line longer than 1023 characters is read in pieces, each a line of its own; a piece
    // keeps every character.
    const std::string long_text = "TOLERANCE=" + std::string(1013, 'x') + " NCLASSES=7 y";
    EXPECT_EQ(ask(u"sch_getimg", kHeader + entry("C", "c.img") + "\t>>  " + long_text + "\n"),
              (Values{u"c.img", u"xxxxxxxxxxxxxxxxxxxx", u"", u""}));
}

TEST_F(HistoryQueries, PositionsBeyondTwoGibibytes) {
    if (veqtest::kStrictZCommon) GTEST_SKIP() << veqtest::kBeyondTwoGibibytes;
    // The core process runs at the start; the correction entry stands beyond 2 GiB, where a
    // 32-bit position would wrap round and look older.
    const auto history = folder / "big.sch";
    veqtest::write_bytes(history, kHeader + entry("PROCESS", "p.zyrta"));
    std::filesystem::resize_file(history, (int64_t{1} << 31) + 100);
    {
        std::ofstream out(history, std::ios::binary | std::ios::app);
        out << "\n" << entry("CORRECT", "late.corenv") << parameter("found");
    }
    const auto outcome = call(u"sch_getcorenv", {path16(history)});
    std::filesystem::remove(history);
    EXPECT_FALSE(outcome.reported());
    EXPECT_EQ(outcome.result, (Values{u"late.corenv", u"found"}));
}

// The writers take the image's name; the queries take the history's own and refuse the image,
// whether it exists or not, before opening anything. Another image format is read as a file
// without the step.
TEST_F(HistoryQueries, AnImageIsRefusedNotRead) {
    veqtest::write_bytes(folder / "plot7.img", "II*\0raster");
    veqtest::write_bytes(folder / "PLOT8.IMG", kHeader + entry("CLASSIFY", "plot8c.img"));
    veqtest::write_bytes(folder / "scene.tif", "II*\0raster");
    for (const char16_t* query :
         {u"sch_getcorenv", u"sch_getasd", u"sch_getaps", u"sch_getimg", u"sch_getreport"}) {
        SCOPED_TRACE(veqtest::utf8(query));
        for (const char* name : {"plot7.img", "PLOT8.IMG", "missing.Img"}) {
            SCOPED_TRACE(name);
            const std::u16string image = path16(folder / name);
            veqtest::expect_report(
                call(query, {image}), query,
                "File " + veqtest::utf8(image) + " is an image, not a history file");
        }
        const auto tif = call(query, {path16(folder / "scene.tif")});
        EXPECT_FALSE(tif.reported());
        EXPECT_EQ(tif.result, Values{u""});
    }
}

TEST_F(HistoryQueries, Failures) {
    const std::u16string missing = path16(folder / "missing.sch");
    veqtest::expect_report(call(u"sch_getasd", {missing}), u"sch_getasd",
                           "Error opening file " + veqtest::utf8(missing), {u"zfio_Open"});

    const std::string step = kHeader + entry("SIGNATURE", "a.asd") + parameter("FRACTION=1") +
                             parameter("one") + parameter("two");
    const std::u16string path = path16(folder / "plot12.sch");
    struct Case {
        const char* failing;
        bool core_process_last;  // whether the step is followed by a core process
        Values result;           // the list so far
        const char16_t* cause;
    };
    const Case cases[] = {
        // The third read fails in the scan: the core process after it is never seen.
        {"zfio_Fgets@3", true, {u"a.asd", u"1", u"", u"one", u"two"}, u"zfio_Fgets"},
        // A read fails in the walk, after the scan's six and the entry read.
        {"zfio_Fgets@9", false, {u"a.asd", u"1", u""}, u"zfio_Fgets"},
        {"zfio_Close", false, {u"a.asd", u"1", u"", u"one", u"two"}, u"zfio_Close"},
        {"zfio_Close", true, {u""}, u"zfio_Close"},
        {"zstr_StringListAppend@2", true, {}, u"zstr_StringListAppend"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        veqtest::write_bytes(folder / "plot12.sch",
                             step + (c.core_process_last ? entry("PROCESS", "p.zyrta") : ""));
        ASSERT_EQ(ztst_SetFailures(c.failing), 0);
        const auto outcome = call(u"sch_getasd", {path});
        EXPECT_EQ(outcome.result, c.result);
        ASSERT_EQ(outcome.reports.size(), 2u);
        EXPECT_EQ(outcome.reports[0].message, u"Error closing file");
        EXPECT_EQ(outcome.reports[1].function, c.cause);
    }
}

}  // namespace
