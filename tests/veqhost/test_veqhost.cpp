// veqhost's command line as outside checks use it: every test starts veqhost as a process of its
// own and looks at its standard output, standard error, exit code and the history files written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"
#include "json.h"
#include "registry.h"
#include "subprocess.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;
using veqtest::error_lines;
using veqtest::Json;
using veqtest::JsonReader;
using veqtest::path16;
using veqtest::ProcessResult;
using veqtest::quoted;
using veqtest::Report;
using veqtest::utf8;
using Words = std::vector<std::u16string>;

using veqtest::kReported;
using veqtest::kSuccess;
using veqtest::kUnusable;

// These are bare file names. Tests join them to program_folder() for a full path to hand to
// --library or VEQ_LIBRARY. The partial library's name list holds sch_present and sch_absent, but
// it exports just the first.
const std::string kLibraryFile = veqtest::shared_library_file("veqappfuncs");
const std::string kCommonLibraryFile = veqtest::shared_library_file("zCommon");
const std::string kPartialLibraryFile = veqtest::shared_library_file("veqhost_partial_library");

// The library's names in table order, each in front of separator and after opening.
std::string table_names(const std::string& opening, const std::string& separator) {
    // The separator also follows the last name. With "" and "\n" the result is the complete output
    // of list; with "\"" and "\"," it ends in a comma, which the JSON test overwrites with the
    // closing bracket.
    std::string names;
    for (const veq::FunctionInfo& function : veq::kFunctions) {
        names += opening + utf8(function.name) + separator;
    }
    return names;
}

// Works in another folder until it goes, then back in the one before: a test's folder goes with
// the test, and the tests may run in one process.
class WorkingFolder {
  public:
    explicit WorkingFolder(const fs::path& folder) { fs::current_path(folder); }
    ~WorkingFolder() {
        std::error_code ignored;
        fs::current_path(before_, ignored);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

  private:
    fs::path before_ = fs::current_path();
};

// This function shares its name with the namespace veqhost. Lookup of a name in front of ::
// ignores functions, so veqhost::json_string still finds the namespace while veqhost(...) calls
// this one.
ProcessResult veqhost(const Words& arguments, const veqtest::EnvironmentChanges& changes = {},
                      const std::optional<std::string>& input = std::nullopt) {
    return veqtest::run_veqhost(arguments, changes, input);
}

// What one output line says about a call; its shape is checked on the way.
// Whether this veqhost edits the lines of run's prompt (built with libedit).
bool edits_lines() {
    return veqtest::run_veqhost({u"--version"}).out.find("libedit") != std::string::npos;
}

// What one output line says about a call; its shape is checked on the way.
struct CallLine {
    std::u16string call;
    Words args;
    // Of the result, just its being null is kept; an array's entries are dropped here. Tests that
    // care about the entries compare the raw output instead.
    bool result_is_null = false;
    std::vector<Report> reports;  // the delivered report, then its previous ones
    // Stays 0 for a line with four keys, which is what call prints. call_lines expects a positive
    // number when the fifth key is there, so 0 cannot be mistaken for a line of a script.
    int script_line = 0;          // in run: the call's line in the script
};

using Keys = std::vector<std::string>;

// Flattens the nested "previous" objects into a list, newest first: a report whose previous is a
// report whose previous is null gives two entries. It walks by pointer into the parsed value, so
// nothing is copied but the fields kept.
std::vector<Report> report_chain(const Json& report) {
    std::vector<Report> chain;
    const Json* r = &report;
    // The step follows items[4], the value of "previous". That index exists because a body that
    // reaches the step has passed the five-key check below.
    for (; r->kind == Json::Kind::object; r = &r->items[4]) {
        EXPECT_EQ(r->keys, (Keys{"function", "line", "severity", "message", "previous"}));
        // EXPECT_EQ records a failure but lets the function go on, and ASSERT_EQ cannot be used in
        // a function that returns a value. Without this return, the reads of f[0] to f[3] and the
        // loop's step could run past the end of items.
        if (r->keys.size() != 5) return chain;
        const std::vector<Json>& f = r->items;
        EXPECT_EQ(f[0].kind, Json::Kind::string);
        EXPECT_EQ(f[1].kind, Json::Kind::number);
        EXPECT_GT(f[1].number, 0) << "a report's line is a source line";
        EXPECT_EQ(f[2].kind, Json::Kind::number);
        EXPECT_EQ(f[3].kind, Json::Kind::string);
        chain.push_back({f[0].string, static_cast<int>(f[1].number), static_cast<int>(f[2].number),
                         f[3].string});
    }
    // The loop ends at the first value that is not an object. Null is the proper end of a chain; a
    // string or number in that place ends the loop just the same and is caught here.
    EXPECT_EQ(r->kind, Json::Kind::null) << "a report or its previous is neither null nor a report";
    return chain;
}

// Standard output read as one JSON object a line, each line ended by LF alone.
std::vector<CallLine> call_lines(const std::string& out) {
    // Empty output passes, since a command that fails before its first call prints nothing.
    // Callers that need lines must check the size of the returned vector before they index it.
    EXPECT_TRUE(out.empty() || out.back() == '\n') << "the output does not end with LF";
    EXPECT_EQ(out.find('\r'), std::string::npos) << "the output holds a CR";
    std::vector<CallLine> lines;
    // Takes the text up to each LF and starts again behind it. A last piece without its LF is not
    // parsed at all; the first check above is what reports it.
    for (size_t start = 0, lf = out.find('\n'); lf != std::string::npos;
         start = lf + 1, lf = out.find('\n', start)) {
        // A view into out, not a copy. It stays good because out belongs to the caller and
        // outlives the loop.
        const std::string_view text(out.data() + start, lf - start);
        const std::optional<Json> line = JsonReader(text).read();
        EXPECT_TRUE(line.has_value()) << "not one JSON value: " << text;
        if (!line) continue;
        // A run's calls say their line too.
        Keys keys = {"call", "args", "result", "report"};
        // The count of keys decides which of the two shapes is expected; the comparison then
        // settles names and order. A line with five keys whose last is not script_line therefore
        // fails, as does one with three.
        if (line->keys.size() == 5) keys.push_back("script_line");
        EXPECT_EQ(line->keys, keys) << text;
        // A line of the wrong shape is left out of the result, because f[0] to f[4] below are read
        // by position. The test has already been marked as failed by then, and a later size check
        // in the caller usually shows it too.
        if (line->keys != keys) continue;
        const std::vector<Json>& f = line->items;
        CallLine seen;
        EXPECT_EQ(f[0].kind, Json::Kind::string);
        seen.call = f[0].string;
        EXPECT_EQ(f[1].kind, Json::Kind::array);
        for (const Json& argument : f[1].items) {
            EXPECT_EQ(argument.kind, Json::Kind::string);
            seen.args.push_back(argument.string);
        }
        EXPECT_TRUE(f[2].kind == Json::Kind::null || f[2].kind == Json::Kind::array);
        seen.result_is_null = f[2].kind == Json::Kind::null;
        seen.reports = report_chain(f[3]);
        if (keys.size() == 5) {
            EXPECT_EQ(f[4].kind, Json::Kind::number);
            seen.script_line = static_cast<int>(f[4].number);
            // Script lines count from 1, comments and blank lines included.
            EXPECT_GT(seen.script_line, 0);
        }
        lines.push_back(std::move(seen));
    }
    return lines;
}

// GoogleTest builds a new fixture object for each test, so a test starts with a folder of its own
// and finds no history left by another. Rounds of a loop inside one test do share the folder.
class Veqhost : public ::testing::Test {
  protected:
    std::u16string in_folder(const std::string& name) const { return path16(folder / name); }
    std::string file(const std::string& name) const {
        // A missing file becomes a text that no history holds, so a comparison fails with a
        // readable message and a missing file is told apart from an empty one.
        return veqtest::read_bytes(folder / name).value_or("(no file)");
    }
    veqtest::TempFolder folder;
};

// Output that cannot be written is a failure: one line on standard error and status 2; in `run`
// it stops before the next call. A reader that has gone (a broken pipe) wants no message.
TEST_F(Veqhost, OutputThatCannotBeWrittenIsAFailure) {
    if (const auto reason = veqtest::posix_shell_unavailable()) GTEST_SKIP() << *reason;
    fs::create_directories(folder / "a");
    fs::create_directories(folder / "b");
    // The two calls write to different folders, so the histories left behind show which of them
    // ran.
    veqtest::write_bytes(folder / "two.mac", "sch_create " + quoted(folder / "a" / "plot12.img") +
                                                 "\nsch_create " +
                                                 quoted(folder / "b" / "plot12.img") + "\n");
    // The shell runs veqhost ("$0", its arguments "$@") with its output sent where the case says.
    auto through_shell = [&](const std::string& command, const Words& arguments) {
        // With sh -c, the first word after the command becomes $0 and the rest become $1 and up.
        // The program's path and its arguments thus reach the shell as separate words and need no
        // quoting inside the command text.
        Words words = {u"-c", veqtest::utf16(command), path16(veqtest::veqhost_path())};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return veqtest::run_process("/bin/sh", words, {{"VEQ_LIBRARY", std::nullopt}});
    };
    struct Case {
        const char* command;
        Words arguments;
        const char* reason;
    };
    // /dev/full can be opened but refuses each write for lack of space, while >&- starts veqhost
    // with standard output closed. The order matters: the first case creates plot12.sch, and the
    // second reads that history.
    const Case cases[] = {
        {R"("$0" "$@" >/dev/full)",
         {u"--json", u"call", u"sch_create", in_folder("plot12.img")},
         "No space left on device"},
        {R"("$0" "$@" >/dev/full)",
         {u"history", in_folder("plot12.sch")},
         "No space left on device"},
        {R"("$0" "$@" >&-)", {u"list"}, "Bad file descriptor"},
        {R"("$0" "$@" >/dev/full)", {u"run", in_folder("two.mac")}, "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ProcessResult run = through_shell(c.command, c.arguments);
        EXPECT_EQ(run.exit_code, kUnusable);
        // The whole of standard error is compared, so a second line, such as a summary of the run,
        // would fail the test as well.
        EXPECT_EQ(run.err, std::string("veqhost: cannot write the output: ") + c.reason + "\n");
    }
    // The call whose output failed was made; the run's next call was not.
    EXPECT_EQ(file("plot12.sch"), "Processing History File for plot12.img\n");
    // Together with the next check this pins where the run stopped: folder a has its history, so
    // the first call was made, and folder b has none, so the second was not.
    EXPECT_EQ(file("a/plot12.sch"), "Processing History File for plot12.img\n");
    EXPECT_FALSE(fs::exists(folder / "b" / "plot12.sch"));

    // The reader is gone before veqhost writes: status 2 and no message (its standard error goes
    // to the same place as the status), and SIGPIPE did not end it.
    const ProcessResult broken = through_shell(
        R"(exec 3>&1; (sleep 0.5; "$0" "$@" 2>&3; echo "status $?" >&3) | true)", {u"list"});
    // exec 3>&1 keeps a way to the captured output before the pipe takes over standard output.
    // true exits at once and closes the reading end, and the sleep gives it time to do so before
    // veqhost writes. Had SIGPIPE ended veqhost, the shell would report a status above 128 instead
    // of 2, and a message would stand in front of the status line.
    EXPECT_EQ(broken.out, "status 2\n");
    EXPECT_EQ(broken.err, "");
    // Nor does a run with reports whose reader is gone say how it went.
    veqtest::write_bytes(folder / "reports.mac", "veqnospaces\nveqnospaces\n");
    // Both calls lack their argument, so each would deliver a report. With a working output that
    // means status 1 and a summary line on standard error; here the failed output decides, giving
    // status 2 and no summary.
    const ProcessResult broken_run =
        through_shell(R"(exec 3>&1; (sleep 0.5; "$0" "$@" 2>&3; echo "status $?" >&3) | true)",
                      {u"run", in_folder("reports.mac")});
    EXPECT_EQ(broken_run.out, "status 2\n");
    EXPECT_EQ(broken_run.err, "");
}

TEST_F(Veqhost, ListPrintsTheNamesOneALineInTableOrder) {
    const ProcessResult listed = veqhost({u"list"});
    EXPECT_EQ(listed.exit_code, kSuccess);
    // Comparing the complete text fails on a name that is missing, added, repeated or out of
    // order.
    EXPECT_EQ(listed.out, table_names("", "\n"));
    EXPECT_EQ(listed.err, "");
}

TEST_F(Veqhost, HelpAndVersionNeedNoLibrary) {
    // A path that cannot be loaded proves more than leaving the variable unset would, since
    // veqhost falls back to the library beside it when the variable is empty.
    const veqtest::EnvironmentChanges no_library = {{"VEQ_LIBRARY", u"/nonexistent"}};
    const ProcessResult help = veqhost({u"--help"}, no_library);
    EXPECT_EQ(help.exit_code, kSuccess);
    EXPECT_NE(help.out.find("call NAME"), std::string::npos) << help.out;
    for (const char16_t* option : {u"--version", u"-V"}) {
        const ProcessResult version = veqhost({option}, no_library);
        EXPECT_EQ(version.exit_code, kSuccess);
        EXPECT_TRUE(version.out.starts_with("veqhost ")) << version.out;
        // A library that cannot be loaded does not make --version fail: it exits 0 and gives the
        // reason in the library line. Just the fixed words and the path are checked, as the rest
        // of the reason differs between systems.
        EXPECT_NE(version.out.find("\nlibrary: none loaded: "), std::string::npos) << version.out;
        EXPECT_NE(version.out.find("/nonexistent"), std::string::npos) << version.out;
    }
    const ProcessResult short_help = veqhost({u"-h"}, no_library);
    EXPECT_EQ(short_help.exit_code, kSuccess);
    EXPECT_EQ(short_help.out, help.out);
}

// veqhost finds zCommon only in its own folder: copied alone and run from a folder that holds a
// zCommon of someone else's, it fails to start rather than load that one.
TEST_F(Veqhost, CopiedAloneItLoadsNoZCommonFromTheWorkingFolder) {
    const fs::path alone = folder / "alone";
    fs::create_directories(alone);
    const fs::path copy = alone / veqtest::veqhost_path().filename();
    fs::copy_file(veqtest::veqhost_path(), copy);
    const fs::path planted = veqtest::program_folder() / "planted";
    ASSERT_TRUE(fs::exists(planted / kCommonLibraryFile));
#if defined(_WIN32)
    const ProcessResult run = [&] {
        const WorkingFolder in_planted(planted);
        return veqtest::run_process(copy, {u"--version"});
    }();
    EXPECT_EQ(run.exit_code, kUnusable);
    // The copy's own folder is named, as Windows spells it.
    EXPECT_TRUE(run.err.starts_with("veqhost: cannot load ")) << run.err;
    EXPECT_NE(run.err.find("\\alone\\zCommon.dll: "), std::string::npos) << run.err;
    EXPECT_TRUE(
        error_lines(run.err).ends_with("(zCommon.dll is taken from veqhost's own folder only)\n"))
        << run.err;
#else
    // Started by a shell in the planted folder; the test's own working folder stays as it is.
    const ProcessResult run = veqtest::run_process(
        "/bin/sh", {u"-c", u"cd \"$1\" && exec \"$0\" --version", path16(copy), path16(planted)});
    EXPECT_NE(run.exit_code, kSuccess);
    EXPECT_NE(run.err.find(kCommonLibraryFile + ": cannot open shared object file"),
              std::string::npos)
        << run.err;
#endif
    EXPECT_EQ(run.err.find("planted zCommon loaded"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

// The release builds say "none"; the development build, which the tests need, says it obeys both.
// Then the library veqhost loads and how many functions it has, and whether run's prompt edits
// lines (libedit where the build found it, as on Linux here; never on Windows).
TEST_F(Veqhost, VersionSaysWhetherTheBuildInjectsFaults) {
    const std::u16string library = path16(veqtest::program_folder() / kLibraryFile);
    const ProcessResult version = veqhost({u"--library", library, u"--version"});
    EXPECT_EQ(version.exit_code, kSuccess);
#ifdef _WIN32
    const std::string editing = "none (veqhost was built without libedit)";
#else
    const std::string editing =
        edits_lines() ? "libedit (a history in the user's state folder, Tab completing names)"
                      : "none (veqhost was built without libedit)";
#endif
    EXPECT_EQ(version.out, "veqhost " VEQ_VERSION
                           "\nfault injection: ZCOMMON_FAIL and ztst_SetFailures\nlibrary: " +
                               utf8(library) + ", " + std::to_string(std::size(veq::kFunctions)) +
                               " functions\nline editing at run's prompt: " + editing + "\n");
    EXPECT_EQ(version.err, "");
}

TEST_F(Veqhost, CallWritesTheHistoryAndPrintsOneJsonLine) {
    // No image is created: sch_create needs just the name, from which it derives plot12.sch in the
    // same folder.
    const fs::path image = folder / "plot12.img";
    const ProcessResult json = veqhost({u"--json", u"call", u"sch_create", path16(image)});
    EXPECT_EQ(json.exit_code, kSuccess) << json.err;
    // The path goes through veqhost's own json_string, so that a path with backslashes is escaped
    // in the expected text as it is in the output. What json_string does is checked elsewhere by
    // reading the output back with JsonReader.
    EXPECT_EQ(json.out, "{\"call\":\"sch_create\",\"args\":[" +
                            veqhost::json_string(path16(image)) +
                            "],\"result\":null,\"report\":null}\n");
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(file("plot12.sch"), "Processing History File for plot12.img\n");

    const ProcessResult text = veqhost({u"call", u"sch_create", path16(image)});
    EXPECT_EQ(text.exit_code, kSuccess);
    EXPECT_EQ(text.out, "result: null\n");
    // The second call adds its line behind the first one's: sch_create appends to an existing
    // history and does not start it afresh.
    EXPECT_EQ(file("plot12.sch"),
              "Processing History File for plot12.img\n"
              "Processing History File for plot12.img\n");
}

TEST_F(Veqhost, AReportIsPrintedWithItsWholeChainAndExitsOne) {
    // The folder "missing" is never made, so the history beside the image cannot be opened. That
    // gives a report from sch_create with the report of zfio_Open as its previous one.
    const fs::path image = folder / "missing" / "plot12.img";
    const ProcessResult json = veqhost({u"--json", u"call", u"sch_create", path16(image)});
    EXPECT_EQ(json.exit_code, kReported);
    const auto lines = call_lines(json.out);
    ASSERT_EQ(lines.size(), 1u) << json.out;
    EXPECT_EQ(lines[0].call, u"sch_create");
    EXPECT_EQ(lines[0].args, Words{path16(image)});
    EXPECT_TRUE(lines[0].result_is_null);
    const std::vector<Report>& chain = lines[0].reports;
    // This stops the test at once, because chain[1] is read below. Two is a lower bound: reports
    // from deeper down may follow zfio_Open's, and their number is not fixed here.
    ASSERT_GE(chain.size(), 2u) << json.out;
    EXPECT_EQ(utf8(chain[0].function), "sch_create");
    EXPECT_EQ(chain[0].severity, 1);
    EXPECT_EQ(utf8(chain[0].message),
              "Error opening file " + utf8(path16(folder / "missing" / "plot12.sch")));
    EXPECT_EQ(utf8(chain[1].function), "zfio_Open");

    // As text: the null result, then one line a report with its function, line, severity and
    // message.
    const ProcessResult text = veqhost({u"call", u"sch_create", path16(image)});
    EXPECT_EQ(text.exit_code, kReported);
    std::vector<std::string> shown;
    for (size_t start = 0, lf = text.out.find('\n'); lf != std::string::npos;
         start = lf + 1, lf = text.out.find('\n', start)) {
        shown.push_back(text.out.substr(start, lf - start));
    }
    // One line for the result and one for each report. The check is fatal because the loop below
    // reads shown[i + 1] for each i in the chain.
    ASSERT_EQ(shown.size(), 1 + chain.size()) << text.out;
    EXPECT_EQ(shown[0], "result: null");
    for (size_t i = 0; i < chain.size(); ++i) {
        for (const std::string& part :
             {utf8(chain[i].function), "line " + std::to_string(chain[i].line),
              "severity " + std::to_string(chain[i].severity), utf8(chain[i].message)}) {
            // The JSON run and the text run are separate processes making the same call, so their
            // reports must agree in function, source line, severity and message. The parts are
            // searched for singly, which leaves the wording between them free.
            EXPECT_NE(shown[i + 1].find(part), std::string::npos) << part << " in " << shown[i + 1];
        }
    }
}

TEST_F(Veqhost, ArgumentsReachTheLibraryWholeAndComeBackEscaped) {
    // These are the texts that quoting, escaping or encoding could spoil on the way: quotes and
    // backslashes in several orders, control characters, an empty text, a character outside the
    // 16-bit range and a lone dash. A new kind of text needs just an entry here, as the expected
    // arguments and history are built from the list.
    const Words texts = {
        u"q\"uote",    u"back\\slash",   u"trailing\\", u"\\\"\\\\\"", u"tab\there",
        u"line\nfeed", u"cr\rhere",      u"bell\x07",   u"\x1f",       u"two words",
        u"",           u"\u00e9t\u00e9", u"\U0001F600", u"-"};
    const std::u16string history = in_folder("plot12.sch");
    Words command = {u"--json", u"call", u"sch_param", history};
    command.insert(command.end(), texts.begin(), texts.end());
    const ProcessResult run = veqhost(command);
    EXPECT_EQ(run.exit_code, kSuccess) << run.err;
    // The scan below stops one short of end(), which needs at least one character, so empty output
    // must end the test here.
    ASSERT_FALSE(run.out.empty());
    // Control characters are escaped: the line's LF is the only one left.
    EXPECT_TRUE(std::none_of(run.out.begin(), run.out.end() - 1, [](char c) {
        // The cast is needed where char is signed: the bytes of a UTF-8 character, such as 0xC3,
        // would otherwise be negative and count as control characters.
        return static_cast<unsigned char>(c) < 0x20;
    })) << run.out;
    // Other characters are written as UTF-8, not as escapes.
    EXPECT_NE(run.out.find("\"\xC3\xA9t\xC3\xA9\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"\xF0\x9F\x98\x80\""), std::string::npos) << run.out;
    const auto lines = call_lines(run.out);
    ASSERT_EQ(lines.size(), 1u);
    Words expected = {history};
    expected.insert(expected.end(), texts.begin(), texts.end());
    // This is the full round trip: command line to veqhost, out as JSON, and back through
    // JsonReader. An escape that is valid JSON but stands for another character fails here.
    EXPECT_EQ(lines[0].args, expected);
    std::string written;
    // The history takes the texts raw, without escapes. A text such as "line\nfeed" therefore
    // spans two lines of the file, and the empty text leaves just the prefix.
    for (const auto& text : texts) written += "\t>>  " + utf8(text) + "\n";
    EXPECT_EQ(file("plot12.sch"), written);
}

#ifdef _WIN32
TEST_F(Veqhost, AnUnpairedSurrogateOfTheWideCommandLineIsWrittenAsAnEscape) {
    // A high surrogate followed by a full stop has no partner and so has no UTF-8 form. It can
    // pass through a Windows command line because that consists of 16-bit units.
    const std::u16string lone = in_folder("missing") + u"\\x" + char16_t{0xD800} + u".img";
    const ProcessResult run = veqhost({u"--json", u"call", u"sch_create", lone});
    const auto lines = call_lines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(lines[0].args, Words{lone});
    std::string lower = run.out;
    // JSON allows the hex digits of an escape in either case, so the output is lowered before the
    // search. The cast to unsigned char is required, as tolower is undefined for negative values
    // other than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(lower.find("\\\\x\\ud800.img\""), std::string::npos) << run.out;
}

// No Windows path holds a double quote: one in an argument most likely comes from a quoted
// folder whose last backslash escaped the closing quote, so veqhost warns and still calls.
TEST_F(Veqhost, AnArgumentHoldingAQuoteIsWarnedAbout) {
    const ProcessResult run = veqhost({u"call", u"veqnospaces", u"C:\\My Data\""});
    EXPECT_EQ(run.exit_code, kSuccess);
    EXPECT_EQ(run.out, "result: 1 entry\n  1: \"C:\\\\MyData\\\"\"\n");
    EXPECT_NE(run.err.find("veqhost: warning: argument 3 holds a double quote"), std::string::npos)
        << run.err;
    const ProcessResult plain = veqhost({u"call", u"veqnospaces", u"C:\\My Data\\"});
    EXPECT_EQ(plain.err, "");
}
#endif

TEST_F(Veqhost, AnUnusableCommandLineOrLibraryExitsTwoWithOnlyAMessage) {
    veqtest::write_bytes(folder / "not-a-library.dll", "just text\n");
    const std::u16string image = in_folder("plot12.img");
    const std::u16string text_file = in_folder("not-a-library.dll");
    const std::u16string common = path16(veqtest::program_folder() / kCommonLibraryFile);
    struct Case {
        const char* what;
        Words arguments;
        veqtest::EnvironmentChanges environment;
        std::string mentioned;  // what the message must name
    };
    const Case cases[] = {
        {"no command", {}, {}, "usage"},
        {"unknown command", {u"frobnicate"}, {}, "frobnicate"},
        {"unknown option", {u"--verbose", u"call", u"sch_create", image}, {}, "--verbose"},
        {"list with an argument", {u"list", u"extra"}, {}, "list"},
        {"a command misspelt", {u"lst"}, {}, "unknown command lst; did you mean list?"},
        {"an option misspelt",
         {u"--jsno", u"list"},
         {},
         "unknown option --jsno; did you mean --json?"},
        {"call without a name", {u"call"}, {}, "call"},
        {"run without a script", {u"run"}, {}, "run"},
        {"history without a file", {u"history", u"--check"}, {}, "history [--check] FILE"},
        {"--check given to another command",
         {u"--check", u"list"},
         {},
         "--check is an option of history only"},
        {"--library without a path", {u"--library"}, {}, "--library"},
        {"function the library does not name", {u"call", u"sch_nothing", image}, {}, "sch_nothing"},
        {"script that does not exist",
         {u"run", in_folder("missing.txt")},
         {},
         "cannot read " + utf8(in_folder("missing.txt")) + ": No such file or directory"},
        {"script that is a directory",
         {u"run", path16(folder.path())},
         {},
         "cannot read " + utf8(path16(folder.path())) + ": it is a folder"},
        {"--library= without a path", {u"--library=", u"list"}, {}, "--library"},
        {"-h glued to another letter", {u"-hV"}, {}, "unknown option -hV"},
        {"--library that does not exist",
         {u"--library", u"/nonexistent", u"call", u"sch_create", image},
         {},
         "veqhost: cannot load the library /nonexistent: "},
        {"VEQ_LIBRARY that does not exist",
         {u"call", u"sch_create", image},
         {{"VEQ_LIBRARY", u"/nonexistent"}},
         "nonexistent"},
        {"--library that is no library",
         {u"--library", text_file, u"call", u"sch_create", image},
         {},
         "veqhost: cannot load the library " + utf8(text_file) + ": "},
        {"VEQ_LIBRARY that is no library",
         {u"call", u"sch_create", image},
         {{"VEQ_LIBRARY", text_file}},
         "not-a-library"},
        {"library without the name list",
         {u"--library", common, u"call", u"sch_create", image},
         {},
         "InstanceTitleListGet"},
        {"ZCOMMON_FAIL naming no operation",
         {u"call", u"sch_create", image},
         {{"ZCOMMON_FAIL", u"bogus"}},
         "bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult run = veqhost(c.arguments, c.environment);
        EXPECT_EQ(run.exit_code, kUnusable);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.mentioned), std::string::npos) << run.err;
        // The system's reason in one line, with no insert left unfilled (Windows's "%1"); a usage
        // that may follow it speaks of run's %1 itself.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')).find('%'), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(folder / "plot12.sch"));
    }
}

// run - at a terminal (a pseudo-terminal that script(1) makes): each line runs as it is entered,
// a line with a problem is reported and skipped, one end of input ends the session, and the
// status is the whole session's.
TEST_F(Veqhost, RunAtATerminalRunsEachLineAsItComes) {
    if (const auto reason = veqtest::pseudo_terminal_unavailable()) GTEST_SKIP() << *reason;
    const ProcessResult session = veqtest::run_veqhost_at_terminal(
        {u"run", u"-"}, {}, "veqnospaces a\nveqnospcaes b\nveqnospaces c\n");
    EXPECT_EQ(session.exit_code, kUnusable) << session.out;
    // The prompt, then (with line editing) the line as typed, echoed by the editor.
    EXPECT_TRUE(session.out.starts_with("veqhost> ")) << session.out;
    EXPECT_NE(session.out.find("-:1: veqnospaces a\r\nresult: 1 entry\r\n  1: \"a\""),
              std::string::npos)
        << session.out;
    EXPECT_NE(session.out.find("-:2:1: the library has no function veqnospcaes; did you mean "
                               "veqnospaces?"),
              std::string::npos)
        << session.out;
    EXPECT_NE(session.out.find("-:3: veqnospaces c\r\nresult: 1 entry\r\n  1: \"c\""),
              std::string::npos)
        << session.out;
}

// With line editing (libedit): Tab completes a function name, and Up brings back a line of an
// earlier session, kept in the state folder's history, which only the user can read.
TEST_F(Veqhost, RunsPromptEditsLinesWithAHistory) {
    if (const auto reason = veqtest::pseudo_terminal_unavailable()) GTEST_SKIP() << *reason;
    if (!edits_lines()) GTEST_SKIP() << "veqhost was built without libedit";
    const veqtest::EnvironmentChanges state = {{"XDG_STATE_HOME", path16(folder / "state")},
                                               {"TERM", u"xterm"}};
    const ProcessResult first = veqtest::run_veqhost_at_terminal(
        {u"run", u"-"}, state, "veqnosp\tfirst\nsch_times_hun\t1.5\n");
    EXPECT_EQ(first.exit_code, kSuccess) << first.out;
    EXPECT_NE(first.out.find("-:1: veqnospaces first\r\n"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("-:2: sch_times_hundred 1.5\r\n"), std::string::npos) << first.out;
    const fs::path history = folder / "state" / "veqhost" / "history";
    ASSERT_TRUE(fs::exists(history));
    EXPECT_EQ(fs::status(history).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Up twice: the first session's first line, run again.
    const ProcessResult second =
        veqtest::run_veqhost_at_terminal({u"run", u"-"}, state, "\x1b[A\x1b[A\n");
    EXPECT_NE(second.out.find("-:1: veqnospaces first\r\n"), std::string::npos) << second.out;
}

// At the prompt only, help [NAME] prints what veqhost help does and quit or exit ends the
// session; in a script (a pipe or a file) the same words name no function of the library.
TEST_F(Veqhost, RunsPromptTakesHelpAndQuit) {
    if (const auto reason = veqtest::pseudo_terminal_unavailable()) GTEST_SKIP() << *reason;
    for (const char* end : {"quit", "exit"}) {
        SCOPED_TRACE(end);
        const ProcessResult session = veqtest::run_veqhost_at_terminal(
            {u"run", u"-"}, {},
            "help veqnospaces\nhelp a b\nveqnospaces x\n" + std::string(end) + "\nveqnospaces y\n");
        EXPECT_EQ(session.exit_code, kUnusable) << session.out;  // help a b is a problem
        EXPECT_NE(session.out.find("usage: veqhost call veqnospaces TEXT"), std::string::npos)
            << session.out;
        EXPECT_NE(session.out.find("help takes one name at most"), std::string::npos)
            << session.out;
        EXPECT_NE(session.out.find("1: \"x\""), std::string::npos) << session.out;
        EXPECT_EQ(session.out.find("\"y\""), std::string::npos) << session.out;
    }
    const ProcessResult piped = veqhost({u"run", u"-"}, {}, "help\nquit\n");
    EXPECT_EQ(piped.exit_code, kUnusable);
    EXPECT_NE(piped.err.find("-:1:1: the library has no function help"), std::string::npos)
        << piped.err;
    EXPECT_NE(piped.err.find("-:2:1: the library has no function quit"), std::string::npos)
        << piped.err;
}

// A NUL typed at the terminal (Ctrl-V Ctrl-@) would cut the argument short: without line editing
// the line is refused, as one in a script file is, with no hint at UTF-16; the editor takes no
// NUL into a line at all (it beeps), so the line run is the line shown. The session goes on.
TEST_F(Veqhost, RunAtATerminalRefusesALineHoldingANul) {
    if (const auto reason = veqtest::pseudo_terminal_unavailable()) GTEST_SKIP() << *reason;
    const std::string typed = std::string("veqnospaces ab\x16\0cd\n", 19) + "veqnospaces e\n";
    const ProcessResult session = veqtest::run_veqhost_at_terminal({u"run", u"-"}, {}, typed);
    if (edits_lines()) {
        EXPECT_EQ(session.exit_code, kSuccess) << session.out;
        EXPECT_NE(session.out.find("-:1: veqnospaces abcd\r\nresult: 1 entry\r\n  1: \"abcd\""),
                  std::string::npos)
            << session.out;
    } else {
        EXPECT_EQ(session.exit_code, kUnusable) << session.out;
        EXPECT_NE(session.out.find("-:1:15: the line holds a NUL character\r\n"), std::string::npos)
            << session.out;
    }
    EXPECT_EQ(session.out.find("\"ab\""), std::string::npos) << session.out;
    EXPECT_EQ(session.out.find("UTF-16"), std::string::npos) << session.out;
    EXPECT_NE(session.out.find("-:2: veqnospaces e\r\nresult: 1 entry\r\n  1: \"e\""),
              std::string::npos)
        << session.out;
}

// veqhost's own options where people put them: before or after the command word, up to call's
// function name and on either side of a script; -- before a script whose name begins with -;
// COMMAND --help and help COMMAND print the command's usage and example.
TEST_F(Veqhost, OptionsAndHelpWherePeoplePutThem) {
    veqtest::write_bytes(folder / "-dash.mac", "veqnospaces \"a b\"\n");
    veqtest::write_bytes(folder / "plain.mac", "veqnospaces \"a b\"\n");
    const std::string json_line =
        "{\"call\":\"veqnospaces\",\"args\":[\"a b\"],\"result\":[\"\\\"ab\\\"\"],\"report\":null,"
        "\"script_line\":1}\n";
    const Words runs[] = {
        {u"run", in_folder("plain.mac"), u"--json"},
        {u"run", u"--json", in_folder("plain.mac")},
        {u"--json", u"run", in_folder("plain.mac")},
    };
    for (const Words& words : runs) {
        const ProcessResult run = veqhost(words);
        EXPECT_EQ(run.exit_code, kSuccess) << run.err;
        EXPECT_EQ(run.out, json_line);
    }
    const WorkingFolder working_folder(folder.path());
    const ProcessResult dashed = veqhost({u"--json", u"run", u"--", u"-dash.mac"});
    EXPECT_EQ(dashed.exit_code, kSuccess) << dashed.err;
    EXPECT_EQ(dashed.out, json_line);
    const ProcessResult listed = veqhost({u"list", u"--json"});
    EXPECT_EQ(listed.exit_code, kSuccess) << listed.err;
    EXPECT_TRUE(listed.out.starts_with("[\"veqfdelete\",")) << listed.out;
    // After call's function name every word is an argument, an option's spelling too.
    const ProcessResult argument = veqhost({u"call", u"--json", u"veqnospaces", u"--json"});
    EXPECT_EQ(argument.exit_code, kSuccess) << argument.err;
    EXPECT_EQ(argument.out,
              "{\"call\":\"veqnospaces\",\"args\":[\"--json\"],\"result\":"
              "[\"\\\"--json\\\"\"],\"report\":null}\n");
    for (const Words& words : {Words{u"run", u"--help"}, Words{u"help", u"run"}}) {
        const ProcessResult help = veqhost(words);
        EXPECT_EQ(help.exit_code, kSuccess) << help.err;
        EXPECT_TRUE(
            help.out.starts_with("usage: veqhost [--library PATH] [--json] [--no-slot] "
                                 "[--bail] run SCRIPT|- [ARG ...]\n"))
            << help.out;
        EXPECT_NE(help.out.find("example: veqhost run "), std::string::npos) << help.out;
    }
    const ProcessResult call_help = veqhost({u"call", u"--help"});
    EXPECT_EQ(call_help.exit_code, kSuccess) << call_help.err;
    EXPECT_TRUE(
        call_help.out.starts_with("usage: veqhost [--library PATH] [--json] [--no-slot] "
                                  "call NAME [ARG ...]\n"))
        << call_help.out;
}

TEST_F(Veqhost, LibraryOptionAndVariableSelectTheLibrary) {
    const std::u16string library = path16(veqtest::program_folder() / kLibraryFile);
    const std::u16string image = in_folder("plot12.img");
    // In the fourth case the variable names a path that cannot be loaded, so success is possible
    // only if the option is preferred to it.
    const std::pair<Words, veqtest::EnvironmentChanges> cases[] = {
        {{u"--library", library, u"call", u"sch_create", image}, {}},
        {{u"--library=" + library, u"call", u"sch_create", image}, {}},
        {{u"call", u"sch_create", image}, {{"VEQ_LIBRARY", library}}},
        // The option wins over the variable.
        {{u"--library", library, u"call", u"sch_create", image},
         {{"VEQ_LIBRARY", u"/nonexistent"}}},
        // An empty variable counts as not set: the library beside veqhost.
        {{u"call", u"sch_create", image}, {{"VEQ_LIBRARY", u""}}},
    };
    std::string expected;
    for (const auto& [arguments, environment] : cases) {
        const ProcessResult run = veqhost(arguments, environment);
        EXPECT_EQ(run.exit_code, kSuccess) << run.err;
        expected += "Processing History File for plot12.img\n";
        // The runs share one history and sch_create appends, so the expected text grows by one
        // line a round: after the third case it has three. This shows that each choice of library
        // made its call exactly once.
        EXPECT_EQ(file("plot12.sch"), expected);
    }
}

// A VEQ_LIBRARY of bytes that are not UTF-8 names no file a UTF-16 name reaches: refused with
// the variable's name, where veqhost would load the library it names.
TEST_F(Veqhost, AVeqLibraryThatIsNotUtf8IsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows variables are UTF-16 and cannot hold bytes that are not UTF-8";
#else
    // The test harness passes variables as UTF-16, so this one is set here for the child to
    // inherit.
    struct SetHere {
        SetHere() { veqtest::set_environment("VEQ_LIBRARY", "/tmp/caf\xE9/libveqappfuncs.so"); }
        ~SetHere() { veqtest::unset_environment("VEQ_LIBRARY"); }
    } set_here;
    const std::u16string library = path16(veqtest::program_folder() / kLibraryFile);
    const std::u16string image = in_folder("plot12.img");
    const std::string refused = "the environment variable VEQ_LIBRARY is not valid UTF-8";
    const struct {
        Words words;
        int exit_code;
        std::string out;
        std::string err;
    } cases[] = {
        {{u"call", u"sch_create", image}, kUnusable, "", "veqhost: " + refused + "\n"},
        {{u"list"}, kUnusable, "", "veqhost: " + refused + "\n"},
        {{u"--version"}, kSuccess, "library: none loaded: " + refused + "\n", ""},
        // The option wins: the variable is not read.
        {{u"--library", library, u"call", u"sch_create", image}, kSuccess, "result: null\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.words.front()));
        const ProcessResult run = veqtest::run_process(veqtest::veqhost_path(), c.words,
                                                       {{"ZCOMMON_FAIL", std::nullopt}});
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(file("plot12.sch"), "Processing History File for plot12.img\n");
#endif
}

TEST_F(Veqhost, NoSlotCallsTheFunctionButDeliversNoReport) {
    // The first list succeeds. The other two would deliver a report if there were a slot for it:
    // one because its folder is missing, the other because sch_create needs an argument.
    const Words arguments_of[] = {{in_folder("plot12.img")}, {in_folder("missing/plot12.img")}, {}};
    for (const Words& arguments : arguments_of) {
        SCOPED_TRACE(std::to_string(arguments.size()) + " arguments");
        Words command = {u"--json", u"--no-slot", u"call", u"sch_create"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const ProcessResult run = veqhost(command);
        // The exit code follows the reports delivered, not what the function managed to do.
        // Without a slot nothing is delivered, so even the two failing calls end with 0.
        EXPECT_EQ(run.exit_code, kSuccess);
        const auto lines = call_lines(run.out);
        ASSERT_EQ(lines.size(), 1u) << run.out;
        EXPECT_EQ(lines[0].args, arguments);
        EXPECT_TRUE(lines[0].reports.empty()) << run.out;
    }
    EXPECT_EQ(file("plot12.sch"), "Processing History File for plot12.img\n");
}

TEST_F(Veqhost, WordsAfterTheFunctionNameAreItsArgumentsEvenWithADash) {
    const ProcessResult run = veqhost({u"call", u"sch_param", in_folder("plot12.sch"), u"-x",
                                       u"--json", u"--library", u"/nonexistent"});
    EXPECT_EQ(run.exit_code, kSuccess) << run.err;
    EXPECT_EQ(run.out, "result: null\n");  // text: the --json was the function's
    // Four words, four lines, in the order given. Had veqhost taken --library for itself, loading
    // /nonexistent would have ended it with status 2 and no history.
    EXPECT_EQ(file("plot12.sch"), "\t>>  -x\n\t>>  --json\n\t>>  --library\n\t>>  /nonexistent\n");
}

TEST_F(Veqhost, CallWithoutArgumentsPassesNone) {
    const ProcessResult run = veqhost({u"--json", u"call", u"sch_create"});
    // veqhost does not check the argument count before it calls. The call is made with none, and
    // the refusal comes from the library as a report, hence status 1 and not 2.
    EXPECT_EQ(run.exit_code, kReported);
    const auto lines = call_lines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_TRUE(lines[0].args.empty());
    // Exactly one report: the function itself found the fault, so there is no earlier report
    // beneath it.
    ASSERT_EQ(lines[0].reports.size(), 1u) << run.out;
    EXPECT_EQ(utf8(lines[0].reports[0].function), "sch_create");
    EXPECT_EQ(utf8(lines[0].reports[0].message), "Incorrect number of arguments");
}

TEST_F(Veqhost, InjectedFailuresReachTheLibrary) {
    const ProcessResult run = veqhost({u"--json", u"call", u"sch_create", in_folder("plot12.img")},
                                      {{"ZCOMMON_FAIL", u"zfio_Seek"}});
    EXPECT_EQ(run.exit_code, kReported) << run.err;
    const auto lines = call_lines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    ASSERT_GE(lines[0].reports.size(), 2u) << run.out;
    EXPECT_EQ(utf8(lines[0].reports[0].message), "Error accesing file");
    // The failed operation comes second, as the cause, and the message of sch_create comes first.
    // The injected fault thus takes the same path as a real one.
    EXPECT_EQ(utf8(lines[0].reports[1].function), "zfio_Seek");
}

TEST_F(Veqhost, RunReadsTheScriptFromAFileOrFromStandardInput) {
    for (const bool from_input : {false, true}) {
        SCOPED_TRACE(from_input ? "standard input" : "file");
        // A folder for each round, since sch_create appends: in a shared one the second round
        // would find the first round's lines in the history.
        const veqtest::TempFolder here;
        const fs::path history = here / "plot12.sch";
        // A byte-order mark, CR LF line ends, comments, blank lines, quotes in which every
        // character stands for itself but the doubled quote, tabs, and a last line without a
        // line end.
        const std::string script =
            "\xEF\xBB\xBF# the history of plot12\r\n"
            "\r\n"
            "sch_create " +
            quoted(here / "plot12.img") +
            "\r\n"
            "  \t# an indented comment\n"
            " \t \n"
            "sch_param " +
            quoted(history) +
            " plain \"two words\" \"\" \"q\"\"uote\" \"back\\slash\" \"tab\tin\" "
            "\"cr\rhere\" \"C:\\temp\\new plot.img\"\r\n"
            "\tsch_param\t" +
            quoted(history) + "\t-x\t#y\t\xC3\xA9";
        veqtest::write_bytes(here / "script.txt", script);
        const ProcessResult run = from_input
                                      ? veqhost({u"--json", u"run", u"-"}, {}, script)
                                      : veqhost({u"--json", u"run", path16(here / "script.txt")});
        EXPECT_EQ(run.exit_code, kSuccess) << run.err;
        const auto lines = call_lines(run.out);
        ASSERT_EQ(lines.size(), 3u) << run.out;
        for (const CallLine& line : lines) EXPECT_TRUE(line.reports.empty()) << run.out;
        EXPECT_EQ(lines[0].call, u"sch_create");
        EXPECT_EQ(lines[1].args,
                  (Words{path16(history), u"plain", u"two words", u"", u"q\"uote", u"back\\slash",
                         u"tab\tin", u"cr\rhere", u"C:\\temp\\new plot.img"}));
        // The file shows what the library received, where the JSON line shows what veqhost says it
        // passed. The last three lines come from the second sch_param, which proves that a final
        // line without a line end is still run.
        EXPECT_EQ(veqtest::read_bytes(history),
                  "Processing History File for plot12.img\n\t>>  plain\n\t>>  two words\n"
                  "\t>>  \n\t>>  q\"uote\n\t>>  back\\slash\n\t>>  tab\tin\n\t>>  cr\rhere\n"
                  "\t>>  C:\\temp\\new plot.img\n\t>>  -x\n\t>>  #y\n\t>>  \xC3\xA9\n");
        EXPECT_EQ(lines[0].script_line, 3);
        EXPECT_EQ(lines[1].script_line, 6);
        EXPECT_EQ(lines[2].script_line, 7);
    }
}

TEST_F(Veqhost, RunSharesOneLoadAndGoesOnAfterAReport) {
    // The fourth open (the second call's own; each call first opens its history to look at its
    // first line) fails only when both calls count in one load of the library.
    const std::string script = "sch_create " + quoted(folder / "a.img") + "\n" + "sch_create " +
                               quoted(folder / "b.img") + "\n" + "sch_create\n" + "sch_param " +
                               quoted(folder / "a.sch") + " after\n";
    const ProcessResult run =
        veqhost({u"--json", u"run", u"-"}, {{"ZCOMMON_FAIL", u"zfio_Open@4"}}, script);
    EXPECT_EQ(run.exit_code, kReported) << run.err;
    const auto lines = call_lines(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_TRUE(lines[0].reports.empty());
    ASSERT_GE(lines[1].reports.size(), 2u) << run.out;
    EXPECT_EQ(utf8(lines[1].reports[1].function), "zfio_Open");
    ASSERT_EQ(lines[2].reports.size(), 1u) << run.out;
    EXPECT_EQ(utf8(lines[2].reports[0].message), "Incorrect number of arguments");
    EXPECT_TRUE(lines[3].reports.empty());
    EXPECT_EQ(file("a.sch"), "Processing History File for a.img\n\t>>  after\n");
    EXPECT_FALSE(fs::exists(folder / "b.sch"));
}

// run reads a script whole before its first call, so it refuses one past 64 MiB; check reads one
// line at a time and takes any length. Neither reads a device that may never end (/dev/zero,
// named or as standard input).
TEST_F(Veqhost, OnlyRunLimitsAScriptsSizeAndNeitherReadsADevice) {
    const fs::path large = folder / "large.mac";
    {
        std::string line = "veqnospaces " + std::string(1000, 'x') + "\n";
        std::string bytes;
        while (bytes.size() <= size_t{64} * 1024 * 1024) bytes += line;
        veqtest::write_bytes(large, bytes);
    }
    const ProcessResult checked = veqhost({u"check", path16(large)});
    EXPECT_EQ(checked.exit_code, kSuccess) << checked.err;
    EXPECT_EQ(checked.out + checked.err, "");
    struct Case {
        std::u16string command;
        std::u16string script;
        std::string message;
    };
    std::vector<Case> cases = {
        {u"run", path16(large), utf8(path16(large)) + ": too large to run (limit 64 MiB)"},
    };
#ifndef _WIN32
    for (const char16_t* command : {u"run", u"check"}) {
        cases.push_back(
            {command, u"/dev/zero",
             "cannot read /dev/zero: it is a device, not a file, a pipe or a terminal"});
    }
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.command) + " " + utf8(c.script));
        const ProcessResult run = veqhost({c.command, c.script});
        EXPECT_EQ(run.exit_code, kUnusable);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(veqtest::error_lines(run.err), "veqhost: " + c.message + "\n");
    }
#ifndef _WIN32
    // The same device as standard input.
    const ProcessResult piped = veqtest::run_process(
        "/bin/sh",
        {u"-c", u"cd / && exec \"$0\" check - < /dev/zero", path16(veqtest::veqhost_path())});
    EXPECT_EQ(piped.exit_code, kUnusable);
    EXPECT_EQ(piped.err,
              "veqhost: cannot read standard input: it is a device, not a file, a pipe or a "
              "terminal\n");
#endif
}

// check prints a problem while its script is still being written.
// One macro for many images: the words after the script are its arguments, options among them
// still options, and every word after -- an argument; check reads the script the same way.
TEST_F(Veqhost, RunAndCheckGiveTheScriptItsArguments) {
    veqtest::write_bytes(folder / "tag.mac", "veqnospaces %1\nveqformatname \"%2 at 100%%\"\n");
    const std::u16string script = in_folder("tag.mac");
    const ProcessResult run = veqhost({u"run", script, u"--json", u"plot 12", u"--", u"-x y"});
    EXPECT_EQ(run.exit_code, kSuccess) << run.err;
    const auto lines = call_lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].args, (Words{u"plot 12"}));
    EXPECT_EQ(lines[1].args, (Words{u"-x y at 100%"}));

    // Without arguments the script reads as it stands.
    const ProcessResult plain = veqhost({u"--json", u"run", script});
    ASSERT_EQ(call_lines(plain.out).size(), 2u) << plain.out;
    EXPECT_EQ(call_lines(plain.out)[0].args, (Words{u"%1"}));

    // A %N beyond those given stops the run before any call, and check names it too.
    for (const char16_t* command : {u"run", u"check"}) {
        const ProcessResult beyond = veqhost({command, script, u"one"});
        EXPECT_EQ(beyond.exit_code, command == std::u16string(u"run") ? kUnusable : kReported);
        std::string said = beyond.out + beyond.err;
        std::erase(said, '\r');  // standard error is in text mode on Windows
        EXPECT_EQ(said, veqtest::utf8(script) + ":2:16: %2 names no argument (1 given)\n");
    }
}

// check warns where a line likely means something else than it says, at the argument's column:
// single quotes, which group nothing, and a decimal comma given to sch_times_hundred. Quoted
// with double quotes, a single quote is meant; run takes every such line as it stands.
TEST_F(Veqhost, CheckWarnsOfSingleQuotesAndADecimalComma) {
    const std::string script =
        "veqnospaces 'plot 12'\n"
        "veqnospaces \"'plot 12'\" it's\n"
        "sch_times_hundred 1,5\n"
        "sch_times_hundred -12,25\n"
        "sch_times_hundred 1.5\n"
        "sch_times_hundred 1,5,2\n"
        "veqnospaces 1,5\n";
    const ProcessResult checked = veqhost({u"check", u"-"}, {}, script);
    EXPECT_EQ(checked.exit_code, kReported) << checked.err;
    EXPECT_EQ(checked.out,
              "-:1:1: veqnospaces is given 2 arguments; usage: veqhost call veqnospaces TEXT\n"
              "-:1:13: single quotes do not quote: 'a b' is the two arguments 'a and b' (quote "
              "with \"a b\")\n"
              "-:2:1: veqnospaces is given 2 arguments; usage: veqhost call veqnospaces TEXT\n"
              "-:3:19: a decimal comma: 1,5 reads as 1 (write 1.5)\n"
              "-:4:19: a decimal comma: -12,25 reads as -12 (write -12.25)\n");
    const ProcessResult run = veqhost({u"--json", u"run", u"-"}, {}, script);
    const auto lines = call_lines(run.out);
    ASSERT_EQ(lines.size(), 7u) << run.out << run.err;
    EXPECT_EQ(lines[0].args, (Words{u"'plot", u"12'"}));
    EXPECT_EQ(lines[2].args, (Words{u"1,5"}));
    const ProcessResult comma = veqhost({u"call", u"sch_times_hundred", u"1,5"});
    EXPECT_NE(comma.out.find("\"100\""), std::string::npos) << comma.out;  // read as 1
}

TEST_F(Veqhost, CheckPrintsEachProblemAsItIsFound) {
#if defined(_WIN32)
    GTEST_SKIP() << "a shell's pipe is needed";
#else
    // The writer ends the script only once the first problem has been printed, or after 30 s.
    const ProcessResult streamed = veqtest::run_process(
        "/bin/sh", {u"-c",
                    u"cd \"$1\" && { printf 'nosuch a\\n'; i=0;"
                    u" while [ ! -s out ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done;"
                    u" [ -s out ] && echo seen >&2; printf 'veqnospaces b\\n'; }"
                    u" | \"$0\" check - > out; echo $? >&2; cat out",
                    path16(veqtest::veqhost_path()), path16(folder.path())});
    EXPECT_EQ(streamed.err, "seen\n1\n");
    EXPECT_TRUE(streamed.out.starts_with("-:1:1: the library has no function nosuch"))
        << streamed.out;
    EXPECT_EQ(std::count(streamed.out.begin(), streamed.out.end(), '\n'), 1) << streamed.out;
#endif
}

// Limits of memory: check holds one line at a time (a 100 MB script passes through 64 MiB of
// address space), and a run whose parsed script does not fit says at which line memory ran out.
TEST_F(Veqhost, ScriptsAreReadInBoundedMemory) {
    if (const auto why = veqtest::address_limit_unavailable()) GTEST_SKIP() << *why;
    const std::u16string program = path16(veqtest::veqhost_path());
    const ProcessResult long_stream = veqtest::run_process(
        "/bin/sh", {u"-c",
                    u"ulimit -v 65536 && line=$(printf '%0100000d' 0) &&"
                    u" yes \"veqnospaces $line\" | head -n 1000 | \"$0\" check -",
                    program});
    EXPECT_EQ(long_stream.exit_code, kSuccess) << long_stream.err;
    EXPECT_EQ(long_stream.out + long_stream.err, "");

    // 12 MB of one-character arguments parse into far more than 128 MiB.
    std::string bytes = "# many arguments\n";
    std::string arguments = "veqnospaces";
    for (int i = 0; i < 500; ++i) arguments += " a";
    while (bytes.size() < size_t{12} * 1024 * 1024) bytes += arguments + "\n";
    veqtest::write_bytes(folder / "many.mac", bytes);
    const ProcessResult many =
        veqtest::run_process("/bin/sh", {u"-c", u"ulimit -v 131072 && exec \"$0\" run \"$1\"",
                                         program, path16(folder / "many.mac")});
    EXPECT_EQ(many.exit_code, kUnusable);
    EXPECT_EQ(many.out, "");
    EXPECT_TRUE(std::regex_match(many.err, std::regex(".*many\\.mac:[1-9][0-9]*: out of memory\n")))
        << many.err;
}

TEST_F(Veqhost, AnUnusableLineStopsTheRunBeforeAnyCall) {
    const std::string history = quoted(folder / "plot12.sch");
    // Two good lines come first so that a reader which ran lines as it went would leave a history
    // behind before it met the bad third line.
    const std::string valid =
        "sch_create " + quoted(folder / "plot12.img") + "\n" + "sch_param " + history + " a\n";
    // Nine of these lines cannot be read. The last reads well but names a function the library
    // does not have, and it must stop the run in the same way.
    const std::pair<const char*, std::string> third_lines[] = {
        {"unterminated quote", "sch_param " + history + " \"open"},
        {"quote doubled at the end", "sch_param " + history + " \"open\"\""},
        {"text glued to a closing quote", "sch_param " + history + " \"two\"words"},
        {"quote inside a word", "sch_param " + history + " two\"words\""},
        {"byte that starts no character", "sch_param " + history + " \xFF"},
        {"overlong encoding", "sch_param " + history + " \xC0\xAF"},
        {"encoded surrogate", "sch_param " + history + " \xED\xA0\x80"},
        {"character cut short", "sch_param " + history + " \xE2\x82"},
        {"NUL character", "sch_param " + history + " a" + std::string(1, '\0') + "b"},
        {"function the library does not name", "sch_nothing " + history},
    };
    for (const auto& [what, line] : third_lines) {
        SCOPED_TRACE(what);
        veqtest::write_bytes(folder / "script.txt",
                             valid + line + "\nsch_param " + history + " b\n");
        const ProcessResult run = veqhost({u"--json", u"run", in_folder("script.txt")});
        EXPECT_EQ(run.exit_code, kUnusable);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("script.txt:3:"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(folder / "plot12.sch"));
        // If the check above fails, the history would still be there in the next round and make
        // that one fail too. Removing it keeps the cases apart; removing a missing file is no
        // error.
        fs::remove(folder / "plot12.sch");
    }
}

// Every problem of a script at once, each as SCRIPT:LINE:COLUMN, and nothing called; `check`
// names the same and the argument counts the usage does not allow, and calls nothing.
TEST_F(Veqhost, EveryProblemOfAScriptIsNamedAtOnce) {
    const std::string image = quoted(folder / "plot12.img");
    veqtest::write_bytes(folder / "typos.mac", "sch_create " + image + "\nsch_entyr " + image +
                                                   " STEP out.asd\nveqnospcaes a\n"
                                                   "  veqformatname \"a b\" extra\n"
                                                   "sch_getads x.sch\n");
    const ProcessResult run = veqhost({u"run", in_folder("typos.mac")});
    EXPECT_EQ(run.exit_code, kUnusable);
    EXPECT_EQ(run.out, "");
    const std::string script = veqtest::utf8(in_folder("typos.mac"));
    EXPECT_EQ(error_lines(run.err),
              script + ":2:1: the library has no function sch_entyr; did you mean sch_entry?\n" +
                  script +
                  ":3:1: the library has no function veqnospcaes; did you mean "
                  "veqnospaces?\n" +
                  script +
                  ":5:1: the library has no function sch_getads; did you mean "
                  "sch_getasd?\n");
    EXPECT_FALSE(fs::exists(folder / "plot12.sch"));  // not even the first line ran

    const ProcessResult checked = veqhost({u"check", in_folder("typos.mac")});
    // For check the problems are its result, so they go to standard output with status 1. The same
    // script given to run ends with 2 and its messages on standard error.
    EXPECT_EQ(checked.exit_code, kReported) << checked.err;
    EXPECT_EQ(checked.out.substr(0, checked.out.find('\n') + 1),
              script + ":2:1: the library has no function sch_entyr; did you mean sch_entry?\n");
    // The column is 3 because the line is indented by two blanks; it points at the function's
    // name, not at the surplus argument.
    EXPECT_NE(checked.out.find(script + ":4:3: veqformatname is given 2 arguments; usage: "
                                        "veqhost call veqformatname NAME\n"),
              std::string::npos)
        << checked.out;
    EXPECT_EQ(std::count(checked.out.begin(), checked.out.end(), '\n'), 4);
    EXPECT_FALSE(fs::exists(folder / "plot12.sch"));

    const ProcessResult json = veqhost({u"--json", u"check", u"-"}, {}, "veqnospaces\nx \"open\n");
    EXPECT_EQ(json.exit_code, kReported);
    // The quote stands in column 3 of the second line. That line brings one message, not two: x is
    // no function of the library either, but a line that cannot be read is not looked at further.
    EXPECT_EQ(json.out,
              "{\"script\":\"-\",\"line\":1,\"column\":1,\"message\":\"veqnospaces is given 0 "
              "arguments; usage: veqhost call veqnospaces TEXT\"}\n"
              "{\"script\":\"-\",\"line\":2,\"column\":3,\"message\":\"unterminated quote\"}\n");

    const ProcessResult clean = veqhost({u"check", u"-"}, {}, "sch_create " + image + "\n");
    EXPECT_EQ(clean.exit_code, kSuccess) << clean.out << clean.err;
    EXPECT_EQ(clean.out, "");
    EXPECT_FALSE(fs::exists(folder / "plot12.sch"));
    const ProcessResult unreadable = veqhost({u"check", in_folder("nosuch.mac")});
    // A script that cannot be opened gives 2, so a caller can tell it from a script with problems,
    // which gives 1.
    EXPECT_EQ(unreadable.exit_code, kUnusable);
    EXPECT_NE(unreadable.err.find("cannot read"), std::string::npos) << unreadable.err;
}

// A run says on standard error how it went when a call delivered a report; --bail says where it
// stopped. Nothing is added when all went well, and --json output is unchanged.
TEST_F(Veqhost, ARunSaysHowItWent) {
    const std::string calls = "veqnospaces a\nveqnospaces\nveqnospaces b\nveqnospaces c d\n";
    const ProcessResult reported = veqhost({u"--json", u"run", u"-"}, {}, calls);
    EXPECT_EQ(reported.exit_code, kReported);
    EXPECT_EQ(call_lines(reported.out).size(), 4u) << reported.out;
    EXPECT_EQ(error_lines(reported.err), "veqhost: 2 of 4 calls delivered a report (lines 2, 4)\n");
    const ProcessResult bailed = veqhost({u"--bail", u"run", u"-"}, {}, calls);
    EXPECT_EQ(bailed.exit_code, kReported);
    EXPECT_EQ(error_lines(bailed.err),
              "veqhost: stopped at -:2 (veqnospaces delivered a report)\n");
    const ProcessResult well = veqhost({u"run", u"-"}, {}, "veqnospaces a\n");
    EXPECT_EQ(well.exit_code, kSuccess);
    EXPECT_EQ(well.err, "");
}

TEST_F(Veqhost, ANamedFunctionWithoutItsExportIsRefusedBeforeAnyCall) {
    const std::u16string partial = path16(veqtest::program_folder() / kPartialLibraryFile);
    const ProcessResult listed = veqhost({u"--library", partial, u"list"});
    // list prints the names the library gives, whether or not a function of that name can be found
    // in it. The gap shows when a call asks for sch_absent.
    EXPECT_EQ(listed.out, "sch_present\nsch_absent\n");
    const ProcessResult present =
        veqhost({u"--library", partial, u"--json", u"call", u"sch_present"});
    EXPECT_EQ(present.exit_code, kSuccess) << present.err;
    EXPECT_EQ(call_lines(present.out).size(), 1u) << present.out;

    const ProcessResult called = veqhost({u"--library", partial, u"call", u"sch_absent", u"x"});
    EXPECT_EQ(called.exit_code, kUnusable);
    EXPECT_EQ(called.out, "");
    EXPECT_NE(called.err.find("sch_absent"), std::string::npos) << called.err;

    // Every call prints a line: an empty output shows that the valid ones did not run either.
    const ProcessResult run = veqhost({u"--library", partial, u"--json", u"run", u"-"}, {},
                                      "sch_present a\nsch_present b\nsch_absent c\n");
    EXPECT_EQ(run.exit_code, kUnusable);
    EXPECT_EQ(run.out, "");
    // The message has the form SCRIPT:LINE:COLUMN with - for standard input, as for a misspelt
    // name, but its words differ: the library does name this function.
    EXPECT_TRUE(run.err.starts_with("-:3:1: the library names sch_absent")) << run.err;
}

// In text output each call of a run starts with the script's name and the call's line; the line a
// report names is the library's source line; a call with a count the function does not take is
// followed by the function's usage; entries are shown as the function made them.
TEST_F(Veqhost, RunTextOutputSaysWhereEachCallIs) {
    veqtest::write_bytes(folder / "plot12.mac",
                         "# two calls\nveqformatname \"plot 12\"\n\nveqfmove \"C:\\My Data\\\"\n");
    const std::u16string script = in_folder("plot12.mac");
    const ProcessResult run = veqhost({u"run", script});
    EXPECT_EQ(run.exit_code, kReported) << run.err;
    const std::regex expected(
        std::regex_replace(utf8(script), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
        ":2: veqformatname \"plot 12\"\n"
        "result: 1 entry\n"
        "  1: \"plot12              \"\n" +
        std::regex_replace(utf8(script), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
        ":4: veqfmove \"C:\\\\My Data\\\\\"\n"
        "result: null\n"
        "report: veqfmove, library source line [0-9]+, severity 1: Incorrect number of "
        "arguments\n"
        "usage: veqhost call veqfmove FILE NEW_NAME\n");
    EXPECT_TRUE(std::regex_match(run.out, expected)) << run.out;

    const ProcessResult input = veqhost({u"run", u"-"}, {}, "veqnospaces a\n");
    EXPECT_EQ(input.out, "-:1: veqnospaces a\nresult: 1 entry\n  1: \"a\"\n") << input.err;
}

// --bail stops a run at the first call that delivers a report; without it the run goes on.
TEST_F(Veqhost, BailStopsARunAtTheFirstReport) {
    const std::string script = "veqnospaces a\nveqfmove one\nveqnospaces b\n";
    for (const bool bail : {true, false}) {
        SCOPED_TRACE(bail ? "--bail" : "no --bail");
        Words arguments = {u"--json", u"run", u"-"};
        // --bail goes in front of --json, so both arrays differ in this one word and the
        // difference in the output can have no other cause.
        if (bail) arguments.insert(arguments.begin(), u"--bail");
        const ProcessResult run = veqhost(arguments, {}, script);
        EXPECT_EQ(run.exit_code, kReported) << run.err;
        const auto lines = call_lines(run.out);
        // The call that delivered the report is still printed, so --bail leaves two lines: the
        // good call and the one it stopped at.
        ASSERT_EQ(lines.size(), bail ? 2u : 3u) << run.out;
        EXPECT_EQ(lines[1].script_line, 2);
        EXPECT_EQ(lines[1].reports.size(), 1u);
    }
}

// --json applies to list and help: one array of names, one object a function.
TEST_F(Veqhost, ListAndHelpSpeakJsonWhenAsked) {
    const ProcessResult listed = veqhost({u"--json", u"list"});
    EXPECT_EQ(listed.exit_code, kSuccess) << listed.err;
    std::string every_name = table_names("\"", "\",");
    // table_names leaves a comma behind the last name; turning it into the bracket closes the
    // array, so that "a","b", becomes "a","b"].
    every_name.back() = ']';
    EXPECT_EQ(listed.out, "[" + every_name + "\n");
    // The final LF is cut off before reading, as call_lines does for its lines. The comparison
    // above pins the text; this one shows that the text is one JSON value with as many entries as
    // the table.
    const std::optional<Json> names =
        JsonReader(listed.out.substr(0, listed.out.size() - 1)).read();
    ASSERT_TRUE(names.has_value()) << listed.out;
    EXPECT_EQ(names->items.size(), std::size(veq::kFunctions));

    const ProcessResult one = veqhost({u"--json", u"help", u"veqfappendtag"});
    EXPECT_EQ(one.exit_code, kSuccess) << one.err;
    // Compared as a whole, so this also fixes the order of the keys and the null for a function
    // without a result. A change to the function's entry in the table must be made here too.
    EXPECT_EQ(
        one.out,
        R"({"name":"veqfappendtag","arguments":[)"
        R"({"name":"FILE","meaning":"the text file","optional":false,"repeated":false},)"
        R"({"name":"TAG","meaning":"the text before the colon","optional":false,)"
        R"("repeated":false},)"
        R"({"name":"VALUE","meaning":"the text after it","optional":false,"repeated":false}],)"
        R"("result":null,)"
        R"("summary":"Appends the line TAG:VALUE to a text file, which is created when )"
        R"(missing."})"
        "\n");
    const ProcessResult all = veqhost({u"--json", u"help"});
    EXPECT_EQ(all.exit_code, kSuccess) << all.err;
    const std::optional<Json> every = JsonReader(all.out.substr(0, all.out.size() - 1)).read();
    ASSERT_TRUE(every.has_value()) << all.out;
    // Fatal, because items[0] is read next.
    ASSERT_EQ(every->items.size(), std::size(veq::kFunctions));
    EXPECT_EQ(every->items[0].keys, (Keys{"name", "arguments", "result", "summary"}));
}

TEST_F(Veqhost, ALongRunReleasesWhatEveryCallGave) {
    // Half the calls deliver a report. Under the sanitizers a leak shows on standard error (its
    // exit status, 1, cannot tell it from a delivered report).
    constexpr int kRounds = 1500;
    const std::string history = quoted(folder / "plot12.sch");
    std::string script;
    for (int i = 0; i < kRounds; ++i) {
        script += "sch_param " + history + " p" + std::to_string(i) + "\nsch_param\n";
    }
    const ProcessResult run = veqhost({u"--json", u"run", u"-"}, {}, script);
    // This status would be the same if a leak were found, so it proves little alone; the checks of
    // standard error below carry that part.
    EXPECT_EQ(run.exit_code, kReported);
    // Nothing but the run's one summary line.
    EXPECT_TRUE(run.err.starts_with("veqhost: 1500 of 3000 calls delivered a report (lines 2, 4, "))
        << run.err.substr(0, 4000);
    // A leak listing would add lines to the summary. The text shown on failure is cut to 4000
    // characters because such a listing can be very long.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err.substr(0, 4000);
    // Calls with and without a report print one line each in JSON, 3000 in all, so the run did not
    // break off early.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2 * kRounds);
    const std::string written = file("plot12.sch");
    // Just the good calls write, one line each, which makes 1500. With the check of the last line,
    // this shows that the failing calls between them neither lost a line nor added one.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), kRounds);
    EXPECT_TRUE(written.ends_with("\t>>  p" + std::to_string(kRounds - 1) + "\n"));
}

}  // namespace
