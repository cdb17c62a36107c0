// veqhost history as people use it: the view of a history, the five queries' answers with the
// entries they name, and the check of lines that mislead the queries, each held to what the
// library itself answers when called on the same file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app.h"
#include "json.h"
#include "subprocess.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;
using veqtest::Json;
using veqtest::path16;
using veqtest::ProcessResult;
using veqtest::utf8;
using Words = std::vector<std::u16string>;

using veqtest::kReported;
using veqtest::kSuccess;
using veqtest::kUnusable;

ProcessResult veqhost(const Words& arguments, const veqtest::EnvironmentChanges& changes = {},
                      const std::optional<std::string>& input = std::nullopt) {
    return veqtest::run_veqhost(arguments, changes, input);
}

// ASCII text as UTF-16 LE bytes, as an editor saves it as "Unicode".
std::string utf16le(std::string_view ascii) {
    std::string bytes;
    for (const char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

const std::string kWorkedExample =
    "Processing History File for plot12.img\n"
    "| 02/03/24 10:00:01 | CORRECT | plot12a.corenv\n"
    "\t>>  cloud mask on\n"
    "\t>>  haze 0.25\n"
    "| 02/03/24 10:02:00 | PROCESS | plot12.zyrta\n"
    "| 02/03/24 10:05:12 | SIGNATURE | plot12.asd\n"
    "\t>>  FRACTION = 0.90 CONFIDENCE = 0.80\n"
    "\t>>  training set 4\n"
    "| 02/03/24 10:06:40 | PARAMETERS | plot12.aps\n"
    "\t>>  THRESHOLD=0.5 NCLASSES=6\n"
    "\t>>  mode fast\n"
    "| 02/03/24 10:09:03 | CLASSIFY | plot12c.img\n"
    "\t>>  TOLERANCE = 1.5 NCLASSES = 4\n"
    "\t>>  output plot12c.img\n"
    "| 02/03/24 10:12:30 | REPORT | plot12.report\n"
    "\t>>  TOLERANCE = 1.5\n"
    "\t>>  IMPORTANCE VALID = 120 MISSED = 7 FALSE = 3\n"
    "\t>>  format text\n";

// The objects of --json output, one a line, each line ended by LF alone.
std::vector<Json> json_lines(const std::string& out) {
    std::vector<Json> objects;
    EXPECT_TRUE(out.empty() || out.back() == '\n') << out;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        // Without a further line end, end is npos and substr cuts the length down to what is left.
        // For "{}\n{}\n" the objects start at 0 and 3, and at then reaches 6, the size, which ends
        // the loop.
        std::optional<Json> object = veqtest::JsonReader(out.substr(at, end - at)).read();
        EXPECT_TRUE(object && object->kind == Json::Kind::object) << out.substr(at, end - at);
        // A line that is no object fails the test but is left out of the list, so callers check
        // the number of objects before they index into it.
        if (object) objects.push_back(std::move(*object));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return objects;
}

// A result as JSON gives it: null, or its strings.
std::optional<Words> result_of(const Json& result) {
    // Null and a list stay distinct: null becomes nullopt, while [""] becomes a list of one empty
    // string, which is the answer of a query that found no entry.
    if (result.kind == Json::Kind::null) return std::nullopt;
    Words strings;
    for (const Json& item : result.items) strings.push_back(item.string);
    return strings;
}

// One finding of the check. Equality looks at line and kind alone, so a case can expect {3,
// "torn"} without the wording, and the wording is tested separately by a part of it.
struct Found {
    long long line;
    std::string kind;
    std::u16string why = {};  // not compared
    bool operator==(const Found& other) const { return line == other.line && kind == other.kind; }
};

// What `--json history --check` said of a file: its findings, and each query's result.
struct HistoryJson {
    std::vector<Found> findings;
    std::vector<std::pair<std::string, std::optional<Words>>> results;
    std::vector<std::optional<long long>> entry_lines;
};

// Sorts the objects by the member that marks them: "finding" for a finding, "query" for a query's
// answer. The object about the file and those about its lines have neither and are passed over.
// Findings and results go into separate lists, so their order relative to each other in the output
// is lost here.
HistoryJson read_history_json(const std::string& out) {
    HistoryJson seen;
    for (const Json& object : json_lines(out)) {
        if (const Json* kind = object.member("finding")) {
            seen.findings.push_back(
                {object.member("line")->number, utf8(kind->string), object.member("why")->string});
        } else if (const Json* query = object.member("query")) {
            seen.results.emplace_back(utf8(query->string), result_of(*object.member("result")));
            const Json* line = object.member("entry_line");
            seen.entry_lines.push_back(line->kind == Json::Kind::number
                                           ? std::optional<long long>(line->number)
                                           : std::nullopt);
        }
    }
    return seen;
}

// GoogleTest finds this operator through the namespace of Found and uses it when an expectation
// fails; without it a finding would be printed as raw bytes.
std::ostream& operator<<(std::ostream& out, const Found& found) {
    return out << found.line << " " << found.kind << ": " << utf8(found.why);
}

// GoogleTest builds a new fixture object for each test, so every test writes its histories into a
// folder of its own. The path that put returns is what goes to veqhost and to the library's
// functions.
class HistoryView : public ::testing::Test {
  protected:
    fs::path put(const std::string& name, const std::string& bytes) {
        veqtest::write_bytes(folder.path() / name, bytes);
        return folder.path() / name;
    }
    veqtest::TempFolder folder;
};

// The worked example of the history format, as JSON: the file, every line, and each query with
// the entry its answer names (none for the correction, which ran before the core process).
TEST_F(HistoryView, TheWorkedExampleInJson) {
    const fs::path history = put("plot12.sch", kWorkedExample);
    const ProcessResult run = veqhost({u"--json", u"history", path16(history)});
    ASSERT_EQ(run.exit_code, kSuccess) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string name = veqhost::json_string(path16(history));
    const std::string expected =
        "{\"type\":\"file\",\"file\":" + name + ",\"read\":" + name +
        ",\"lines\":18,\"entries\":6,\"latest_core_line\":5}\n"
        R"({"type":"line","line":1,"piece":1,"kind":"header","time":null,"step":null,"output":null,"text":"Processing History File for plot12.img"}
{"type":"line","line":2,"piece":1,"kind":"entry","time":"02/03/24 10:00:01","step":"CORRECT","output":"plot12a.corenv","text":"| 02/03/24 10:00:01 | CORRECT | plot12a.corenv"}
{"type":"line","line":3,"piece":1,"kind":"parameter","time":null,"step":null,"output":null,"text":"\t>>  cloud mask on"}
{"type":"line","line":4,"piece":1,"kind":"parameter","time":null,"step":null,"output":null,"text":"\t>>  haze 0.25"}
{"type":"line","line":5,"piece":1,"kind":"entry","time":"02/03/24 10:02:00","step":"PROCESS","output":"plot12.zyrta","text":"| 02/03/24 10:02:00 | PROCESS | plot12.zyrta"}
{"type":"line","line":6,"piece":1,"kind":"entry","time":"02/03/24 10:05:12","step":"SIGNATURE","output":"plot12.asd","text":"| 02/03/24 10:05:12 | SIGNATURE | plot12.asd"}
{"type":"line","line":7,"piece":1,"kind":"parameter","time":null,"step":null,"output":null,"text":"\t>>  FRACTION = 0.90 CONFIDENCE = 0.80"}
{"type":"line","line":8,"piece":1,"kind":"parameter","time":null,"step":null,"output":null,"text":"\t>>  training set 4"}
{"type":"line","line":9,"piece":1,"kind":"entry","time":"02/03/24 10:06:40","step":"PARAMETERS","output":"plot12.aps","text":"| 02/03/24 10:06:40 | PARAMETERS | plot12.aps"}
{"type":"line","line":10,"piece":1,"kind":"parameter","time":null,"step":null,"output":null,"text":"\t>>  THRESHOLD=0.5 NCLASSES=6"}
{"type":"line","line":11,"piece":1,"kind":"parameter","time":null,"step":null,"output":null,"text":"\t>>  mode fast"}
{"type":"line","line":12,"piece":1,"kind":"entry","time":"02/03/24 10:09:03","step":"CLASSIFY","output":"plot12c.img","text":"| 02/03/24 10:09:03 | CLASSIFY | plot12c.img"}
{"type":"line","line":13,"piece":1,"kind":"parameter","time":null,"step":null,"output":null,"text":"\t>>  TOLERANCE = 1.5 NCLASSES = 4"}
{"type":"line","line":14,"piece":1,"kind":"parameter","time":null,"step":null,"output":null,"text":"\t>>  output plot12c.img"}
{"type":"line","line":15,"piece":1,"kind":"entry","time":"02/03/24 10:12:30","step":"REPORT","output":"plot12.report","text":"| 02/03/24 10:12:30 | REPORT | plot12.report"}
{"type":"line","line":16,"piece":1,"kind":"parameter","time":null,"step":null,"output":null,"text":"\t>>  TOLERANCE = 1.5"}
{"type":"line","line":17,"piece":1,"kind":"parameter","time":null,"step":null,"output":null,"text":"\t>>  IMPORTANCE VALID = 120 MISSED = 7 FALSE = 3"}
{"type":"line","line":18,"piece":1,"kind":"parameter","time":null,"step":null,"output":null,"text":"\t>>  format text"}
{"type":"query","query":"sch_getcorenv","result":[""],"report":null,"entry_line":null}
{"type":"query","query":"sch_getasd","result":["plot12.asd","0.90","0.80","training set 4"],"report":null,"entry_line":6}
{"type":"query","query":"sch_getaps","result":["plot12.aps","0.5","6","mode fast"],"report":null,"entry_line":9}
{"type":"query","query":"sch_getimg","result":["plot12c.img","1.5","4","output plot12c.img"],"report":null,"entry_line":12}
{"type":"query","query":"sch_getreport","result":["plot12.report","1.5","120","7","3","format text"],"report":null,"entry_line":15}
)";
    EXPECT_EQ(run.out, expected);
}

// Each damage the check names, with the line and kind it names it by; the call of the function
// it warns of shows the library reading the file as the finding says.
TEST_F(HistoryView, EachDamageIsNamedAndTheLibraryReadsItSo) {
    const std::string start =
        "Processing History File for d.img\n| 02/03/24 10:00:00 | PROCESS | d.zyrta\n";
    const std::string entry = "| 02/03/24 10:05:12 | SIGNATURE | ";
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Found> findings;
        std::u16string why_holds;  // a part of the first finding's why
        Words call;                // the function and its arguments after the file's name
        std::optional<Words> result;
    };
    const Case cases[] = {
        {"torn",
         start + entry + "torn.asd",
         {{3, "torn"}},
         u"no line end",
         {u"sch_getasd"},
         Words{u"torn.asd"}},
        {"zero tail",
         start + entry + "z.asd" + std::string(4, '\0'),
         {{3, "zero-tail"}},
         u"4 zero bytes",
         {u"sch_getasd"},
         Words{u"z.asd"}},
        {"zero character",
         start + entry + "a.asd\n" + entry + "b" + std::string(1, '\0') + ".asd\n",
         {{4, "zero-character"}},
         u"column 36",
         {u"sch_getasd"},
         Words{u"a.asd"}},
        // 5 + 1018 characters fill the first read; the second begins with a bar.
        {"long line",
         start + entry + "real.asd\n\t>>  " + std::string(1018, 'x') + entry + "fake.asd\n",
         {{4, "long-line"}},
         u"its piece 2 begins with \"|\"",
         {u"sch_getasd"},
         Words{u"fake.asd"}},
        {"bar in the output",
         start + entry + "plot|12.asd\n",
         {{3, "entry-layout"}},
         u"4 bars",
         {u"sch_getasd"},
         Words{u"2.asd"}},
        {"time stamp",
         start + "| 2/3/24 10:05 | SIGNATURE | t.asd\n",
         {{3, "time-stamp"}},
         u"\"2/3/24 10:05\"",
         {u"sch_getasd"},
         Words{u"t.asd"}},
        {"empty line after an entry",
         start + entry + "e.asd\n\n\t>>  FRACTION = 0.5\n",
         {{4, "empty-line"}},
         u"entry at line 3",
         {u"sch_getasd"},
         Words{u"e.asd", u"", u"0.5", u""}},
        {"second header",
         start + entry + "h.asd\nProcessing History File for d.img\n",
         {{4, "second-header"}},
         u"entry at line 3",
         {u"sch_getasd"},
         Words{u"h.asd", u""}},
        {"Windows-1252 bytes",
         start + "| 02/03/24 10:09:03 | CLASSIFY | w.img\n\t>>  caf\xe9 \x80\n",
         {{4, "windows-1252"}},
         u"E9 as \"\u00e9\", 80 as \"\u20ac\"",
         {u"sch_getimg"},
         Words{u"w.img", u"caf\u00e9 \u20ac"}},
        // Saved as UTF-16, with or without a byte-order mark: one finding, not one of each kind
        // at every line; the queries read bytes, and find no entry.
        {"UTF-16 with a byte-order mark",
         "\xFF\xFE" + utf16le(start + entry + "u.asd\n"),
         {{1, "utf-16"}},
         u"the file is UTF-16; the queries read it as bytes",
         {u"sch_getasd"},
         Words{u""}},
        {"UTF-16 without a byte-order mark",
         utf16le(start + entry + "u.asd\n"),
         {{1, "utf-16"}},
         u"the queries read it as bytes",
         {u"sch_getasd"},
         Words{u""}},
        {"not a history",
         "GIF89a\n" + entry + "g.asd\n",
         {{1, "not-history"}},
         u"refuse to write",
         {u"sch_param", u"more"},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path history = put("damaged.sch", c.bytes);
        const ProcessResult checked = veqhost({u"--json", u"history", u"--check", path16(history)});
        EXPECT_EQ(checked.exit_code, kReported) << checked.err;
        const HistoryJson seen = read_history_json(checked.out);
        EXPECT_EQ(seen.findings, c.findings);
        if (!seen.findings.empty()) {
            EXPECT_NE(seen.findings[0].why.find(c.why_holds), std::u16string::npos)
                << seen.findings[0];
        }
        Words call = {u"--json", u"call", c.call[0], path16(history)};
        call.insert(call.end(), c.call.begin() + 1, c.call.end());
        const ProcessResult called = veqhost(call);
        const std::vector<Json> answer = json_lines(called.out);
        ASSERT_EQ(answer.size(), 1u) << called.out;
        EXPECT_EQ(result_of(*answer[0].member("result")), c.result);
        // history's own answer of that query is the library's.
        for (const auto& [query, result] : seen.results) {
            if (query == utf8(c.call[0])) {
                EXPECT_EQ(result, c.result);
            }
        }
        if (!c.result) {
            EXPECT_EQ(called.exit_code, kReported);
            EXPECT_EQ(veqtest::read_bytes(history), c.bytes) << "a refused file is left as it was";
        }
    }
}

// Findings too many to keep (here some 5 MiB of them) are found again by a further reading:
// every one is listed, in order, after the queries.
TEST_F(HistoryView, FindingsTooManyToKeepAreAllListed) {
    constexpr int kLines = 40000;
    std::string bytes = "Processing History File for many.img\n| 02/03/24 10:00:00 | S | x.asd\n";
    for (int i = 0; i < kLines; ++i) bytes += "stray\n";
    const fs::path history = put("many.sch", bytes);
    const ProcessResult run = veqhost({u"--json", u"history", u"--check", path16(history)});
    EXPECT_EQ(run.exit_code, kReported) << run.err;
    const HistoryJson seen = read_history_json(run.out);
    ASSERT_EQ(seen.findings.size(), static_cast<size_t>(kLines));
    for (int i = 0; i < kLines; ++i) {
        EXPECT_EQ(seen.findings[static_cast<size_t>(i)], (Found{i + 3, "unknown-line"})) << i;
        // Stops at the first difference instead of printing up to 40000 of them. HasFailure also
        // counts an expectation that failed earlier in this test, in which case the loop ends
        // after its first round.
        if (testing::Test::HasFailure()) break;
    }
    // All five queries must still be answered. As read_history_json does not keep the order
    // between answers and findings, the end of the raw output is checked as well.
    EXPECT_EQ(seen.results.size(), 5u);
    // The findings come last.
    EXPECT_TRUE(
        run.out.ends_with("\"finding\":\"unknown-line\",\"why\":\"not a line the writers "
                          "write; among the parameter lines of the entry at line 2, the "
                          "queries take it for one\"}\n"))
        << run.out.substr(run.out.size() - 200);
}

// The worked example saved by a Windows editor, with a byte-order mark and CR LF line ends:
// nothing to find, and the same lines and answers as the plain file.
TEST_F(HistoryView, AByteOrderMarkAndCrLfLineEndsAreNoFinding) {
    std::string windows = "\xEF\xBB\xBF";
    for (const char c : kWorkedExample)
        windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const fs::path plain = put("plain.sch", kWorkedExample);
    const fs::path saved = put("saved.sch", windows);
    const ProcessResult from_plain = veqhost({u"--json", u"history", u"--check", path16(plain)});
    const ProcessResult from_saved = veqhost({u"--json", u"history", u"--check", path16(saved)});
    EXPECT_EQ(from_saved.exit_code, kSuccess) << from_saved.out;
    // The first line names the file, and plain.sch and saved.sch differ there. From its line end
    // on the two outputs must be equal, so no carriage return may show up in a text or an answer.
    const auto after_first_line = [](const std::string& out) { return out.substr(out.find('\n')); };
    EXPECT_EQ(after_first_line(from_saved.out), after_first_line(from_plain.out));
    EXPECT_TRUE(read_history_json(from_saved.out).findings.empty());
}

// An image's name is read as its history's, derived as the writers derive it.
TEST_F(HistoryView, AnImageNameFindsItsHistory) {
    // Only the last extension is replaced, whatever its letter case: odd.img.tif gives
    // odd.img.sch, and SCENE.IMG gives SCENE.sch with a small extension. A name that already ends
    // in .sch stays as it is.
    const std::pair<const char*, const char*> names[] = {{"plot12.img", "plot12.sch"},
                                                         {"SCENE.IMG", "SCENE.sch"},
                                                         {"odd.img.tif", "odd.img.sch"},
                                                         {"named.sch", "named.sch"}};
    for (const auto& [image, history] : names) {
        SCOPED_TRACE(image);
        const std::u16string given = path16(folder.path() / image);
        // The library itself creates the history from the image's name, so the name veqhost
        // derives is held to the file the writer really made and not just to the table above.
        ASSERT_EQ(veqhost({u"call", u"sch_entry", given, u"PROCESS", u"x.zyrta"}).exit_code,
                  kSuccess);
        ASSERT_TRUE(fs::exists(folder.path() / history));
        const ProcessResult run = veqhost({u"--json", u"history", given});
        EXPECT_EQ(run.exit_code, kSuccess) << run.err;
        const std::vector<Json> objects = json_lines(run.out);
        ASSERT_FALSE(objects.empty());
        EXPECT_EQ(objects[0].member("file")->string, given);
        EXPECT_EQ(objects[0].member("read")->string, path16(folder.path() / history));
        EXPECT_EQ(objects[0].member("latest_core_line")->number, 1);
        const ProcessResult text = veqhost({u"history", given});
        EXPECT_EQ(
            text.out.substr(0, text.out.find('\n')),
            utf8(path16(folder.path() / history)) +
                (std::string(image) == history ? "" : " (the history of " + utf8(given) + ")") +
                ": 1 line, 1 entry, the latest core process at line 1");
    }
}

// A file that cannot be read ends veqhost at once with the reason and nothing on standard
// output; a FIFO is not waited on.
// Several histories are shown in turn, a blank line between the views; one that cannot be read is
// told and the others still shown; the status is the worst. In JSON every record has its type,
// and a finding names the file it was found in.
TEST_F(HistoryView, SeveralHistoriesAreShownInTurn) {
    const fs::path good = put("good.sch", kWorkedExample);
    const fs::path torn = put("torn.sch", kWorkedExample + "| 02/03/24 10:14:00 | CORR");
    const fs::path missing = folder.path() / "missing.sch";
    const ProcessResult text =
        veqhost({u"history", path16(good), path16(missing), path16(torn), u"--check"});
    EXPECT_EQ(text.exit_code, kUnusable);
    EXPECT_TRUE(text.out.starts_with(utf8(path16(good)) + ": 18 lines")) << text.out;
    const size_t second = text.out.find("\n\n" + utf8(path16(torn)) + ": 19 lines");
    EXPECT_NE(second, std::string::npos) << text.out;
    EXPECT_NE(text.out.find(utf8(path16(torn)) + ":19: torn:", second), std::string::npos)
        << text.out;
    EXPECT_TRUE(text.err.starts_with("veqhost: cannot read " + utf8(path16(missing)) + ": "))
        << text.err;

    const ProcessResult both =
        veqhost({u"--json", u"history", u"--check", path16(good), path16(torn)});
    EXPECT_EQ(both.exit_code, kReported) << both.err;
    std::vector<std::string> types;
    std::vector<std::u16string> files;
    for (const Json& object : json_lines(both.out)) {
        const Json* type = object.member("type");
        ASSERT_NE(type, nullptr) << both.out;
        if (types.empty() || types.back() != utf8(type->string))
            types.push_back(utf8(type->string));
        if (utf8(type->string) == "file" || utf8(type->string) == "finding") {
            files.push_back(object.member("file")->string);
        }
    }
    EXPECT_EQ(types, (std::vector<std::string>{"file", "line", "query", "file", "line", "query",
                                               "finding"}));
    // good's file record, then torn's, then each finding, all of them torn's.
    ASSERT_GE(files.size(), 3u);
    EXPECT_EQ(files[0], path16(good));
    for (size_t i = 1; i < files.size(); ++i) EXPECT_EQ(files[i], path16(torn));
}

// history - reads standard input, kept in a private file for its readings and removed after; it
// is shown as "-". A device is refused at once; ./- names a file called -.
TEST_F(HistoryView, StandardInputIsReadAsAHistory) {
    const ProcessResult piped =
        veqhost({u"--json", u"history", u"--check", u"-"}, {}, kWorkedExample + "| torn");
    EXPECT_EQ(piped.exit_code, kReported) << piped.err;
    const std::vector<Json> records = json_lines(piped.out);
    ASSERT_FALSE(records.empty()) << piped.out;
    EXPECT_EQ(records.front().member("file")->string, u"-");
    EXPECT_EQ(records.front().member("lines")->number, 19);
    const HistoryJson seen = read_history_json(piped.out);
    EXPECT_EQ(seen.findings, (std::vector<Found>{{19, "entry-layout"}, {19, "torn"}}));
    for (const Json& record : records) {
        if (record.member("finding") != nullptr) {
            EXPECT_EQ(record.member("file")->string, u"-");
        }
    }
#ifndef _WIN32
    const std::u16string program = path16(veqtest::veqhost_path());
    const ProcessResult device =
        veqtest::run_process("/bin/sh", {u"-c", u"\"$0\" history - < /dev/zero", program});
    EXPECT_EQ(device.exit_code, kUnusable);
    EXPECT_EQ(device.err,
              "veqhost: cannot read standard input: it is a device, not a file or a pipe\n");
    put("-", kWorkedExample);
    const ProcessResult dash = veqtest::run_process(
        "/bin/sh",
        {u"-c", u"cd \"$1\" && \"$0\" history ./- < /dev/null", program, path16(folder.path())});
    EXPECT_EQ(dash.exit_code, kSuccess) << dash.err;
    EXPECT_TRUE(dash.out.starts_with("./-: 18 lines")) << dash.out;
#endif
    if (!veqtest::pseudo_terminal_unavailable()) {
        const ProcessResult terminal = veqtest::run_veqhost_at_terminal({u"history", u"-"}, {}, "");
        EXPECT_EQ(terminal.exit_code, kUnusable) << terminal.out;
        EXPECT_NE(terminal.out.find("cannot read standard input: it is a terminal"),
                  std::string::npos)
            << terminal.out;
    }
}

// A file that cannot be read ends veqhost at once with the reason and nothing on standard
// output; a FIFO is not waited on.
TEST_F(HistoryView, AFileThatCannotBeReadIsRefusedAtOnce) {
    // It has a history's extension, so nothing but its being a folder can cause the refusal.
    fs::create_directories(folder.path() / "folder.sch");
    // The reason for a missing file is the system's own text; Windows's differs under Wine from
    // Windows itself, so "" stands for any there.
#ifdef _WIN32
    const std::string missing = "";
#else
    const std::string missing = "No such file or directory";
#endif
    std::vector<std::pair<fs::path, std::string>> unreadable = {
        {folder.path() / "missing.sch", missing}, {folder.path() / "folder.sch", "it is a folder"}};
    // The FIFO and the file with failing reads join the list only where the system can provide
    // them; the missing file and the folder are tried everywhere. With a FIFO, a veqhost that
    // simply opened it would wait for a writer and the test would hang.
    if (!veqtest::make_fifo(folder.path() / "fifo.sch")) {
        unreadable.emplace_back(folder.path() / "fifo.sch", "it is a FIFO, not a regular file");
    }
    // This one gets past the checks on the name and the kind of file and fails only at reading, so
    // the error has to be noticed before anything is printed.
    if (const auto failing = veqtest::file_whose_reads_fail()) {
        unreadable.emplace_back(*failing, "Input/output error");
    }
    for (const auto& [path, reason] : unreadable) {
        SCOPED_TRACE(path.string());
        const ProcessResult run = veqhost({u"history", u"--check", path16(path)});
        EXPECT_EQ(run.exit_code, kUnusable);
        EXPECT_EQ(run.out, "");
        const std::string opening = "veqhost: cannot read " + utf8(path16(path)) + ": ";
        // Where the wording is not fixed, there must still be some reason after the opening. The 2
        // allows for a line end of CR LF, so an opening followed by a line end alone does not
        // pass.
        if (reason.empty()) {
            EXPECT_TRUE(run.err.starts_with(opening) && run.err.size() > opening.size() + 2)
                << run.err;
        } else {
            EXPECT_EQ(veqtest::error_lines(run.err), opening + reason + "\n");
        }
    }
}

// A query that delivers a report makes the status 1; the view still shows the file, which
// veqhost reads without zCommon.
TEST_F(HistoryView, AReportOfAQueryIsShownAndMakesTheStatusOne) {
    const fs::path history = put("plot12.sch", kWorkedExample);
    const ProcessResult run =
        veqhost({u"--json", u"history", path16(history)}, {{"ZCOMMON_FAIL", u"zfio_Open"}});
    EXPECT_EQ(run.exit_code, kReported) << run.err;
    const std::vector<Json> objects = json_lines(run.out);
    // One object for the file, 18 for its lines and 5 for the queries make 24. The full view is
    // there although the library could not open the file.
    ASSERT_EQ(objects.size(), 1u + 18u + 5u) << run.out;
    // Index 0 is the file and 1 to 18 are the lines, so the queries are 19 to 23. Each must carry
    // the report, as each opens the file anew.
    for (size_t i = 19; i < objects.size(); ++i) {
        EXPECT_EQ(objects[i].member("result")->kind, Json::Kind::null);
        const Json* report = objects[i].member("report");
        ASSERT_EQ(report->kind, Json::Kind::object);
        EXPECT_EQ(utf8(report->member("message")->string),
                  "Error opening file " + history.string());
        EXPECT_EQ(objects[i].member("entry_line")->kind, Json::Kind::null);
    }
    // The text form is run as well, since it puts the report below the null result in its own
    // layout.
    const ProcessResult text =
        veqhost({u"history", path16(history)}, {{"ZCOMMON_FAIL", u"zfio_Open"}});
    EXPECT_NE(text.out.find("sch_getasd: delivered a report\n  result: null\n  report: sch_getasd"),
              std::string::npos)
        << text.out;
}

// Colour only at a terminal, and not when NO_COLOR is set; in a pipe the text is plain.
TEST_F(HistoryView, ColourOnlyAtATerminalWithoutNoColor) {
    const fs::path history = put("plot12.sch", kWorkedExample);
    // This half needs no terminal and so comes before the skip: a machine without pseudo-terminals
    // still checks that piped output has no escape character.
    EXPECT_EQ(veqhost({u"history", path16(history)}).out.find('\x1b'), std::string::npos);
    if (const auto reason = veqtest::pseudo_terminal_unavailable()) GTEST_SKIP() << *reason;
    // Unset, set but empty, and set to a value are three different cases. The first two must leave
    // colour on, and only "1" turns it off.
    for (const std::optional<std::u16string>& no_colour :
         {std::optional<std::u16string>(), std::optional<std::u16string>(u""),
          std::optional<std::u16string>(u"1")}) {
        SCOPED_TRACE(no_colour ? "NO_COLOR=" + utf8(*no_colour) : "NO_COLOR unset");
        const ProcessResult session = veqtest::run_veqhost_at_terminal(
            {u"history", path16(history)}, {{"NO_COLOR", no_colour}});
        EXPECT_EQ(session.exit_code, kSuccess) << session.out;
        const bool coloured = !no_colour || no_colour->empty();
        EXPECT_EQ(session.out.find("\x1b[1m 5 * 02/03/24 10:02:00") != std::string::npos, coloured)
            << session.out;
        // Searching for the escape character alone catches any other colouring that ignores
        // NO_COLOR, which the exact text above would miss.
        EXPECT_EQ(session.out.find('\x1b') != std::string::npos, coloured) << session.out;
    }
}

}  // namespace
