// What veqhost shows people never lets text from an argument, a script or a file steer the
// terminal: a script line beginning ESC ] 2 ; ... BEL would retitle it, ESC [ 2 J clear it, a
// C1 control (U+009B is CSI) act as ESC [ does, DEL and the bidirectional controls reorder or
// hide what follows. Each output place shows such text escaped; --json still carries it exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json.h"
#include "subprocess.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;
using veqtest::Json;
using veqtest::path16;
using veqtest::ProcessResult;
using Words = std::vector<std::u16string>;

// ESC ] 2 ; PWNED BEL, ESC [ 2 J, CSI (C1), DEL, RIGHT-TO-LEFT OVERRIDE, LEFT-TO-RIGHT ISOLATE.
const std::u16string kHostile = u"\x1b]2;PWNED\x07\x1b[2J\u009b\x7f\u202e\u2066";
const std::string kShown = "\\u001b]2;PWNED\\u0007\\u001b[2J\\u009b\\u007f\\u202e\\u2066";
// The same in a history file, with a byte 0x81, which is not UTF-8 and reads as U+0081 (C1).
const std::string kHostileBytes = "\x1b]2;PWNED\x07\x1b[2J\x81\x7f\xE2\x80\xAE";
const std::u16string kHostileRead = u"\x1b]2;PWNED\x07\x1b[2J\u0081\x7f\u202e";
const std::string kShownRead = "\\u001b]2;PWNED\\u0007\\u001b[2J\\u0081\\u007f\\u202e";
// Near enough to a function's name for a suggestion, so shorter: ESC, BEL, C1, DEL, RLO.
const std::u16string kNearName = u"veqnospaces\x1b\x07\u009b\x7f\u202e";
const std::string kNearShown = "veqnospaces\\u001b\\u0007\\u009b\\u007f\\u202e";

// The first character of output for people that a terminal obeys or that reorders the text
// after it, as U+XXXX; empty when there is none. The line feeds and tabs veqhost writes pass.
std::string raw_control(const std::string& bytes) {
    std::u16string text;
    if (!veqhost::decode_utf8(bytes, text)) return "bytes that are not UTF-8";
    for (const char16_t c : text) {
        const bool c0 = c < 0x20 && c != u'\n' && c != u'\t';
        if (c0 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
            (c >= 0x2066 && c <= 0x2069)) {
            char name[8];
            std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
            return name;
        }
    }
    return "";
}

// Every string of a JSON value, its members' and elements' too.
void strings_of(const Json& value, std::vector<std::u16string>& strings) {
    if (value.kind == Json::Kind::string) strings.push_back(value.string);
    for (const Json& item : value.items) strings_of(item, strings);
}

struct Case {
    const char* place;
    Words words;
    std::string shown;          // what the output for people holds instead
    std::optional<Words> json;  // the same with --json, whose strings carry exact
    std::u16string exact = kHostile;
    bool names_a_file = false;  // a file whose name holds the text: Windows allows none
};

TEST(OutputForPeople, EscapesEveryControlFromTextItDidNotWrite) {
    const veqtest::TempFolder folder;
    const auto in_folder = [&](const std::u16string& name) { return path16(folder.path() / name); };
    const std::u16string open_script = in_folder(kHostile + u"-open.mac");
    const std::u16string bail_script = in_folder(kHostile + u"-bail.mac");
    const std::u16string history = in_folder(u"plot12.sch");
    veqtest::write_bytes(folder / "unknown.mac", veqhost::encode_utf8(kHostile) + " x\n");
    veqtest::write_bytes(folder / "echo.mac", "veqnospaces " + veqhost::encode_utf8(kHostile));
    veqtest::write_bytes(history, "Processing History File for plot12.img\n| " + kHostileBytes +
                                      " | STEP | " + kHostileBytes + "\n");
#ifndef _WIN32
    veqtest::write_bytes(fs::path(open_script), "veqnospaces \"open\n");
    veqtest::write_bytes(fs::path(bail_script), "veqnospaces\n");
#endif
    const std::u16string unknown = in_folder(u"unknown.mac");
    const std::u16string echo = in_folder(u"echo.mac");
    const std::u16string missing = in_folder(kHostile);
    const std::string shown_folder = veqtest::utf8(in_folder(u""));  // no control in it
    const std::string no_function = "unknown.mac:1:1: the library has no function " + kShown;

    const Case cases[] = {
        {"a result entry",
         {u"call", u"veqnospaces", kHostile},
         "  1: \"" + kShown + "\"\n",
         Words{u"--json", u"call", u"veqnospaces", kHostile}},
        {"the call line of a run",
         {u"run", echo},
         ":1: veqnospaces " + kShown,
         Words{u"--json", u"run", echo}},
        {"a report message",
         {u"call", u"veqfdelete", missing},
         kShown,
         Words{u"--json", u"call", u"veqfdelete", missing}},
        {"an unknown function name in check",
         {u"check", unknown},
         no_function,
         Words{u"--json", u"check", unknown}},
        {"an unknown function name in run", {u"run", unknown}, no_function, std::nullopt},
        {"a parse error in a script so named",
         {u"check", open_script},
         kShown + "-open.mac:1:13: unterminated quote",
         Words{u"--json", u"check", open_script},
         kHostile,
         true},
        {"a suggestion in call",
         {u"call", kNearName},
         "the library has no function " + kNearShown + "; did you mean veqnospaces?",
         std::nullopt},
        {"a suggestion in help",
         {u"help", kNearName},
         "veqhost knows no function " + kNearShown + "; did you mean veqnospaces?",
         std::nullopt},
        {"a script that cannot be read", {u"run", missing}, kShown + ": ", std::nullopt},
        {"a library that cannot be loaded",
         {u"--library", missing, u"list"},
         "cannot load the library " + shown_folder + kShown + ": ",
         std::nullopt},
        {"the library --version cannot load",
         {u"--library", missing, u"--version"},
         "library: none loaded: cannot load the library " + shown_folder + kShown + ": ",
         std::nullopt},
        {"a history that cannot be read", {u"history", missing}, kShown + ": ", std::nullopt},
        {"a history view line",
         {u"history", history},
         "  STEP  " + kShownRead + "\n",
         Words{u"--json", u"history", history},
         kHostileRead},
        {"a history finding quoting a line",
         {u"history", u"--check", history},
         "the time stamp \"" + kShownRead + "\" is not",
         Words{u"--json", u"history", u"--check", history},
         kHostileRead},
        {"a history finding quoting a Windows-1252 byte",
         {u"history", u"--check", history},
         "81 as \"\\u0081\"",
         std::nullopt},
        {"an unknown command", {kHostile}, "unknown command " + kShown + "\nusage:", std::nullopt},
        {"an unknown option",
         {u"--" + kHostile, u"list"},
         "unknown option --" + kShown + "\nusage:",
         std::nullopt},
        {"the script a bailing run stopped in",
         {u"--bail", u"run", bail_script},
         "stopped at " + shown_folder + kShown + "-bail.mac:1 (veqnospaces",
         std::nullopt,
         kHostile,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
#ifdef _WIN32
        if (c.names_a_file) continue;
#endif
        const ProcessResult run = veqtest::run_veqhost(c.words);
        const std::string err = veqtest::error_lines(run.err);
        EXPECT_EQ(raw_control(run.out), "") << veqtest::escaped(run.out);
        EXPECT_EQ(raw_control(err), "") << veqtest::escaped(err);
        EXPECT_NE((run.out + err).find(c.shown), std::string::npos) << c.shown << " in\n"
                                                                    << run.out << err;
        if (!c.json) continue;
        const ProcessResult json = veqtest::run_veqhost(*c.json);
        std::vector<std::u16string> strings;
        for (size_t at = 0; at < json.out.size();) {
            const size_t end = json.out.find('\n', at);
            const std::optional<Json> line =
                veqtest::JsonReader(json.out.substr(at, end - at)).read();
            EXPECT_TRUE(line.has_value()) << json.out.substr(at, end - at);
            if (line) strings_of(*line, strings);
            at = end == std::string::npos ? json.out.size() : end + 1;
        }
        const bool carried = std::any_of(strings.begin(), strings.end(), [&](const auto& s) {
            return s.find(c.exact) != std::u16string::npos;
        });
        EXPECT_TRUE(carried) << veqtest::escaped(json.out);
    }
}

}  // namespace
