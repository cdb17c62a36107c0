// Appending a line or a tag line to a text file: the bytes added, the file created when missing,
// and each failing step reported while the later steps still run.
#include <gtest/gtest.h>

#include "app.h"

using veqtest::call;
using veqtest::expect_report;
using veqtest::path16;
using veqtest::read_bytes;
using veqtest::write_bytes;

namespace {

// Text mode writes the platform's line end for every line feed.
const std::string kNewline = veqtest::text_line_end();

// AppTest supplies the folder that each test writes its log.txt into.
class TextAppending : public veqtest::AppTest {
  protected:
    // Gives a name inside the folder as the UTF-16 text the called functions take as their file
    // argument.
    std::u16string at(const std::string& name) const { return path16(folder / name); }
};

TEST_F(TextAppending, LinesAreAddedUnchangedToANewFile) {
    struct Case {
        std::u16string function;
        std::vector<std::u16string> texts;  // the arguments after the file
        std::string line;                   // what the call adds, line feeds as "\n"
    };
    // The third text would lose its %s and %d if it were ever used as a format string. It also
    // shows the encoding: U+00E9 must arrive as the two bytes C3 A9, and U+1F600 as four.
    const Case cases[] = {
        {u"veqfappend", {u"first line"}, "first line\n"},
        {u"veqfappend", {u""}, "\n"},
        {u"veqfappend",
         {u" 100%s %d\t\u00e9\U0001F600 "},
         " 100%s %d\t\xC3\xA9\xF0\x9F\x98\x80 \n"},
        {u"veqfappendtag", {u"FRACTION", u"0.90"}, "FRACTION:0.90\n"},
        {u"veqfappendtag", {u"", u""}, ":\n"},
        // Colons and line feeds inside the texts are written as they are.
        {u"veqfappendtag", {u"a:b", u"c\nd %s"}, "a:b:c\nd %s\n"},
    };
    // Grows with the cases, because they all append to the same log.txt. The file is missing
    // before the first case, so that one covers creation, and the later ones check that earlier
    // lines stay.
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(veqtest::utf8(c.function) + " " + c.line);
        std::vector<std::u16string> arguments = {at("log.txt")};
        arguments.insert(arguments.end(), c.texts.begin(), c.texts.end());
        const auto outcome = call(c.function, arguments);
        // Success is silent: neither a report nor a result list comes back.
        EXPECT_FALSE(outcome.reported() || outcome.result.has_value());
        // Line feeds inside a text are translated too, so the last case adds two line ends: one
        // after "c" and one after "%s".
        for (char byte : c.line) expected += byte == '\n' ? kNewline : std::string(1, byte);
        EXPECT_EQ(read_bytes(folder / "log.txt"), expected);
    }
}

TEST_F(TextAppending, ALastLineWithoutLineFeedIsContinued) {
    write_bytes(folder / "log.txt", "first\nunended");
    EXPECT_FALSE(call(u"veqfappend", {at("log.txt"), u" more"}).reported());
    EXPECT_FALSE(call(u"veqfappendtag", {at("log.txt"), u"T", u"v"}).reported());
    // The old line feed is expected as the bare byte it was, since appending leaves existing bytes
    // alone. Only the two added line ends take the platform's form.
    EXPECT_EQ(read_bytes(folder / "log.txt"), "first\nunended more" + kNewline + "T:v" + kNewline);
}

TEST_F(TextAppending, RefusedCallsLeaveTheFileAsItWas) {
    write_bytes(folder / "log.txt", "kept\n");
    for (const std::u16string function : {u"veqfappend", u"veqfappendtag"}) {
        // The empty first element is a slot for the path, filled before each call.
        std::vector<std::u16string> arguments = {u"", u"text"};
        if (function == u"veqfappendtag") arguments.push_back(u"value");
        // Three paths that cannot be opened as a file: one in a missing folder, a directory, and
        // an empty path.
        for (const std::u16string& path : {at("no folder/log.txt"), at("."), std::u16string()}) {
            SCOPED_TRACE(veqtest::utf8(function) + " on " + veqtest::utf8(path));
            arguments[0] = path;
            expect_report(call(function, arguments), function,
                          "Error opening file " + veqtest::utf8(path), {u"zfio_Open"});
        }
        // Here the path itself is usable, so the refusal comes from the injected failure alone.
        ASSERT_EQ(ztst_SetFailures("zfio_Open"), 0);
        arguments[0] = at("log.txt");
        expect_report(call(function, arguments), function,
                      "Error opening file " + veqtest::utf8(at("log.txt")), {u"zfio_Open"});
        EXPECT_EQ(ztst_CallCount("zfio_Close"), 0) << "nothing was open";
        ASSERT_EQ(ztst_SetFailures(""), 0);
        EXPECT_EQ(read_bytes(folder / "log.txt"), "kept\n");
    }
    // A refused open must not create the missing parent folder either.
    EXPECT_FALSE(std::filesystem::exists(folder / "no folder"));
}

TEST_F(TextAppending, AFailedStepIsReportedAndTheLaterStepsStillRun) {
    struct Case {
        const char* failing;
        std::string message;  // of the last step that failed, which the caller receives
        std::vector<std::u16string> causes;
        // False exactly where the write itself fails. A failed seek does not stop the line from
        // being added, and a failed close comes after it.
        bool written;
    };
    const Case cases[] = {
        {"zfio_Seek", "Error accesing file", {u"zfio_Seek"}, true},
        {"zfio_FileWriteFormatted", "Error writing to file", {u"zfio_FileWriteFormatted"}, false},
        {"zfio_Close", "Error closing file", {u"zfio_Close"}, true},
        // Each later report takes the place of the earlier one, with its own step's cause only.
        {"zfio_Seek,zfio_FileWriteFormatted",
         "Error writing to file",
         {u"zfio_FileWriteFormatted"},
         false},
        {"zfio_Seek,zfio_FileWriteFormatted,zfio_Close",
         "Error closing file",
         {u"zfio_Close"},
         false},
    };
    for (const std::u16string function : {u"veqfappend", u"veqfappendtag"}) {
        // The second argument is the whole text for veqfappend but the tag for veqfappendtag,
        // which also gets a value.
        std::vector<std::u16string> arguments = {at("log.txt"), u"tag"};
        if (function == u"veqfappendtag") arguments.push_back(u"value");
        const std::string line = function == u"veqfappend" ? "tag" : "tag:value";
        for (const Case& c : cases) {
            SCOPED_TRACE(veqtest::utf8(function) + " failing " + c.failing);
            // Starts each case from the same content; otherwise lines added by earlier cases would
            // break the whole-file comparison below.
            write_bytes(folder / "log.txt", "old\n");
            ASSERT_EQ(ztst_SetFailures(c.failing), 0);
            expect_report(call(function, arguments), function, c.message, c.causes);
            // One write and one close are expected in every case, even when an earlier step
            // failed: nothing is tried again, and the opened file is still closed.
            EXPECT_EQ(ztst_CallCount("zfio_FileWriteFormatted"), 1);
            EXPECT_EQ(ztst_CallCount("zfio_Close"), 1);
            // For veqfappendtag, a failed seek leaves "old\n" followed by "tag:value" and a line
            // end, while a failed write leaves just "old\n".
            EXPECT_EQ(read_bytes(folder / "log.txt"),
                      c.written ? "old\n" + line + kNewline : "old\n");
        }
    }
}

}  // namespace
