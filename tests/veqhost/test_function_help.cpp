// veqhost for people: `help` and its table of function descriptions, held to the library's names
// and to docs/functions.md, and the nearest name suggested for a misspelt one.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"
#include "function_help.h"
#include "registry.h"
#include "subprocess.h"

namespace {

using veqtest::ProcessResult;
using veqtest::utf16;
using veqtest::utf8;
using Words = std::vector<std::u16string>;

using veqtest::kSuccess;
using veqtest::kUnusable;
// Standard error is a text stream: its line end is the platform's.
const char* const kErrorLineEnd = veqtest::text_line_end();

ProcessResult veqhost(const Words& arguments) {
    return veqtest::run_veqhost(arguments);
}

std::string functions_document() {
    std::ifstream in(VEQ_DOCS_DIR "/functions.md", std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " VEQ_DOCS_DIR "/functions.md";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The function's section of the reference, up to the next function or chapter; empty when there
// is none.
std::string section_of(const std::string& document, const std::string& name) {
    const std::string heading = "\n### " + name + "\n";
    const size_t section = document.find(heading);
    if (section == std::string::npos) return "";
    const size_t next = document.find("\n## ", section + heading.size());
    const size_t next_function = document.find("\n### ", section + heading.size());
    return document.substr(section, std::min(next, next_function) - section);
}

TEST(FunctionHelp, DescribesTheLibrarysFunctionsInTableOrder) {
    std::vector<std::u16string> described;
    for (const veqhost::FunctionHelp& help : veqhost::function_help()) {
        described.push_back(utf16(help.name));
        EXPECT_FALSE(help.summary.empty()) << help.name;
        EXPECT_FALSE(help.arguments.empty()) << help.name;
        EXPECT_FALSE(help.result.empty()) << help.name;
    }
    EXPECT_EQ(described, veqtest::library().names());
}

// The argument counts a function's usage shows are those the library accepts, so the usage line
// follows exactly the calls refused for their count.
TEST(FunctionHelp, UsageShowsTheArgumentCountsTheLibraryAccepts) {
    const auto described = veqhost::function_help();
    ASSERT_EQ(described.size(), std::size(veq::kFunctions));
    for (size_t i = 0; i < described.size(); ++i) {
        SCOPED_TRACE(std::string(described[i].name));
        for (int32_t count = 0; count <= 5; ++count) {
            EXPECT_EQ(veqhost::takes(described[i], static_cast<size_t>(count)),
                      veq::kFunctions[i].accepts(count))
                << count << " arguments";
        }
    }
}

// The usage words give each argument once, in order, with whether it may be left out ([ ]) and
// given more than once ("..." or named again); the counts a usage allows follow from them.
TEST(FunctionHelp, UsageWordsSayWhichArgumentsAreOptionalOrRepeated) {
    using Argument = veqhost::UsageArgument;
    struct Case {
        const char* usage;
        std::vector<Argument> arguments;
        std::vector<size_t> taken;  // the counts from 0 to 4 that it allows
    };
    const Case cases[] = {
        {"FILE", {{"FILE", false, false}}, {1}},
        {"FILE NEW_NAME", {{"FILE", false, false}, {"NEW_NAME", false, false}}, {2}},
        {"HISTORY PARAMETER [PARAMETER ...]",
         {{"HISTORY", false, false}, {"PARAMETER", false, true}},
         {2, 3, 4}},
        {"[ANY ...]", {{"ANY", true, true}}, {0, 1, 2, 3, 4}},
        {"FILE [COPY]", {{"FILE", false, false}, {"COPY", true, false}}, {1, 2}},
        {"[FILE] COPY", {{"FILE", true, false}, {"COPY", false, false}}, {1, 2}},
        {"[A [B]]", {{"A", true, false}, {"B", true, false}}, {0, 1, 2}},
        {"FILE...", {{"FILE", false, true}}, {1, 2, 3, 4}},
        {"A [B ...] C", {{"A", false, false}, {"B", true, true}, {"C", false, false}}, {2, 3, 4}},
        {"", {}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usage);
        const veqhost::FunctionHelp help{"f", c.usage, "", "", ""};
        const std::vector<Argument> arguments = veqhost::usage_arguments(help);
        ASSERT_EQ(arguments.size(), c.arguments.size());
        for (size_t i = 0; i < arguments.size(); ++i) {
            EXPECT_EQ(arguments[i].name, c.arguments[i].name) << i;
            EXPECT_EQ(arguments[i].optional, c.arguments[i].optional) << c.arguments[i].name;
            EXPECT_EQ(arguments[i].repeated, c.arguments[i].repeated) << c.arguments[i].name;
        }
        std::vector<size_t> taken;
        for (size_t count = 0; count <= 4; ++count) {
            if (veqhost::takes(help, count)) taken.push_back(count);
        }
        EXPECT_EQ(taken, c.taken);
    }
}

// Each function describes exactly the arguments its usage names, in the same order, so that
// every argument of `--json help` says whether it is optional or repeated.
TEST(FunctionHelp, DescribesEachArgumentItsUsageNames) {
    for (const veqhost::FunctionHelp& help : veqhost::function_help()) {
        SCOPED_TRACE(std::string(help.name));
        std::vector<std::string> in_usage;
        for (const veqhost::UsageArgument& argument : veqhost::usage_arguments(help))
            in_usage.emplace_back(argument.name);
        std::vector<std::string> described;
        std::string_view lines = help.arguments;
        while (!lines.empty()) {
            const size_t end = std::min(lines.find('\n'), lines.size());
            described.emplace_back(lines.substr(0, lines.substr(0, end).find(' ')));
            lines.remove_prefix(std::min(end + 1, lines.size()));
        }
        EXPECT_EQ(described, in_usage);
    }
}

// `--json help NAME`: each argument with its meaning and whether it is optional or repeated; the
// result JSON's null for a function that always returns null, else its description.
TEST(FunctionHelp, JsonHelpSaysWhatEachArgumentMayBeAndANullResultAsNull) {
    struct Case {
        const char16_t* name;
        std::string json;
    };
    const Case cases[] = {
        {u"sch_param",
         R"({"name":"sch_param","arguments":[)"
         R"({"name":"HISTORY","meaning":"the history file itself","optional":false,)"
         R"("repeated":false},)"
         R"({"name":"PARAMETER","meaning":"a parameter's text","optional":false,)"
         R"("repeated":true}],"result":null,)"
         R"("summary":"Logs the parameters of the latest step in a history file, one line each."})"},
        {u"GetVEQImagePath",
         R"({"name":"GetVEQImagePath","arguments":[)"
         R"({"name":"ANY","meaning":"ignored: any number of arguments is accepted",)"
         R"("optional":true,"repeated":true}],)"
         R"("result":"a list of one string: the path, empty when none was set",)"
         R"("summary":"The image path last set."})"},
        {u"veqdreadonly",
         R"({"name":"veqdreadonly","arguments":[)"
         R"({"name":"DIRECTORY",)"
         R"("meaning":"the directory, ending with a path separator: none is added, so )"
         R"(without one the parent folder is probed",)"
         R"("optional":false,"repeated":false}],)"
         R"("result":"null when the directory can be written, else a list holding \"1\"",)"
         R"("summary":"Tells whether a file can be created in a directory, by creating a )"
         R"(probe file VEQTempFile_<8 random characters> in it, moving it to )"
         R"(VEQTempFile_DeleteMe unless that name is taken, and deleting it."})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.name));
        const veqhost::FunctionHelp* help = veqhost::find_function_help(c.name);
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(veqhost::help_json(*help), c.json);
        const ProcessResult shown = veqhost({u"--json", u"help", c.name});
        EXPECT_EQ(shown.exit_code, kSuccess);
        EXPECT_EQ(shown.out, c.json + "\n");
        EXPECT_EQ(shown.err, "");
    }
    // Every function: null exactly where it always returns null, and `--json help` lists the
    // objects in table order.
    std::string every = "[";
    for (const veqhost::FunctionHelp& help : veqhost::function_help()) {
        SCOPED_TRACE(std::string(help.name));
        const std::string json = veqhost::help_json(help);
        const bool null_result = json.find(R"(],"result":null,"summary":)") != std::string::npos;
        EXPECT_EQ(null_result, help.result == "null") << json;
        every += (every.size() > 1 ? "," : "") + json;
    }
    const ProcessResult all = veqhost({u"--json", u"help"});
    EXPECT_EQ(all.exit_code, kSuccess);
    EXPECT_EQ(all.out, every + "]\n");
}

// Each function has its section in the reference, which shows the help text as an example (the
// document's own test runs it); a function the reference no longer describes fails here.
TEST(FunctionHelp, EveryFunctionsSectionInTheReferenceShowsItsHelp) {
    const std::string document = functions_document();
    for (const veqhost::FunctionHelp& help : veqhost::function_help()) {
        const std::string name(help.name);
        const std::string body = section_of(document, name);
        ASSERT_FALSE(body.empty()) << "no section " << name;
        const std::string shown =
            "```console\n$ veqhost help " + name + "\n" + veqhost::help_text(help) + "```\n";
        EXPECT_NE(body.find(shown), std::string::npos) << name << "'s section lacks\n" << shown;
        EXPECT_NE(body.find("Reports"), std::string::npos) << name << "'s section names no reports";
    }
}

// The message of a refused count is the reference's: the one its page gives every function, or
// the one a function's own section names in its place.
TEST(FunctionHelp, TheReferenceGivesEachWrongCountMessage) {
    const std::string document = functions_document();
    const std::string before_the_functions = document.substr(0, document.find("\n### "));
    EXPECT_NE(before_the_functions.find("\"" + utf8(veq::kIncorrectCount) + "\""),
              std::string::npos);
    for (const veq::FunctionInfo& function : veq::kFunctions) {
        if (function.wrong_count_message == nullptr ||
            std::u16string_view(function.wrong_count_message) == veq::kIncorrectCount) {
            continue;
        }
        SCOPED_TRACE(utf8(function.name));
        EXPECT_NE(section_of(document, utf8(function.name))
                      .find("- \"" + utf8(function.wrong_count_message) + "\": "),
                  std::string::npos);
    }
}

TEST(FunctionHelp, HelpPrintsTheDescriptionOnStandardOutput) {
    for (const veqhost::FunctionHelp& help : veqhost::function_help()) {
        SCOPED_TRACE(help.name);
        const ProcessResult shown = veqhost({u"help", utf16(help.name)});
        EXPECT_EQ(shown.exit_code, kSuccess);
        EXPECT_EQ(shown.out, veqhost::help_text(help));
        EXPECT_EQ(shown.err, "");
    }
    const ProcessResult text = veqhost({u"help", u"veqfmove"});
    EXPECT_EQ(text.out,
              "usage: veqhost call veqfmove FILE NEW_NAME\n"
              "Renames a file that exists to a name no file has; an existing file is never "
              "replaced.\n"
              "arguments:\n"
              "  FILE      the file to rename\n"
              "  NEW_NAME  its new name\n"
              "result: null\n");

    const ProcessResult all = veqhost({u"help"});
    EXPECT_EQ(all.exit_code, kSuccess);
    // Each usage line, then its summary indented below it.
    EXPECT_TRUE(
        all.out.starts_with("veqfdelete FILE\n    Deletes a file that exists; a directory "
                            "is never deleted.\nveqfmove FILE NEW_NAME\n"))
        << all.out;
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 2 * std::ssize(veq::kFunctions))
        << all.out;
    // Every function's usage line and its one-line summary, in table order.
    std::string every;
    for (const veqhost::FunctionHelp& help : veqhost::function_help()) {
        every += std::string(help.name) + " " + std::string(help.usage) + "\n    " +
                 std::string(help.summary) + "\n";
    }
    EXPECT_EQ(all.out, every);
    EXPECT_EQ(all.err, "");
}

TEST(FunctionHelp, AnUnknownNameSuggestsTheNearestAndExitsTwo) {
    struct Case {
        const char* what;
        Words arguments;
        std::string message;  // the whole of standard error, but its line end
    };
    veqtest::TempFolder folder;
    veqtest::write_bytes(folder / "script", "veqformatname x\nsch_getim plot12.sch\n");
    const std::u16string script = veqtest::path16(folder / "script");
    const Case cases[] = {
        {"help, one letter missing",
         {u"help", u"veqfmov"},
         "veqhost: veqhost knows no function veqfmov; did you mean veqfmove?"},
        {"call, letter case",
         {u"call", u"getveqimagepath"},
         "veqhost: the library has no function getveqimagepath; did you mean GetVEQImagePath?"},
        {"call, one letter changed",
         {u"call", u"sch_getapa", u"plot12.sch"},
         "veqhost: the library has no function sch_getapa; did you mean sch_getaps?"},
        {"run",
         {u"run", script},
         utf8(script) + ":2:1: the library has no function sch_getim; did you mean sch_getimg?"},
        {"call, two letters swapped",
         {u"call", u"sch_getads", u"plot12.sch"},
         "veqhost: the library has no function sch_getads; did you mean sch_getasd?"},
        {"nothing near",
         {u"help", u"frobnicate"},
         "veqhost: veqhost knows no function frobnicate (veqhost help lists them)"},
        {"nothing near in a call",
         {u"call", u"zz"},
         "veqhost: the library has no function zz (veqhost list prints its names)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult run = veqhost(c.arguments);
        EXPECT_EQ(run.exit_code, kUnusable);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message + kErrorLineEnd);
    }
    const ProcessResult two_names = veqhost({u"help", u"veqfmove", u"veqfcopy"});
    EXPECT_EQ(two_names.exit_code, kUnusable);
    EXPECT_EQ(two_names.out, "");
    EXPECT_NE(two_names.err.find("wrong arguments for help"), std::string::npos) << two_names.err;
}

TEST(FunctionHelp, NearestNameIsTheFewestEditsAwayWithinAThird) {
    const std::vector<std::u16string> names = {u"sch_getasd", u"sch_getaps", u"sch_getimg"};
    EXPECT_EQ(veqhost::nearest_name(u"sch_getasd", names), u"sch_getasd");
    EXPECT_EQ(veqhost::nearest_name(u"SCH_GETIMG", names), u"sch_getimg");
    EXPECT_EQ(veqhost::nearest_name(u"sch_getap", names), u"sch_getaps");
    EXPECT_EQ(veqhost::nearest_name(u"sch_getimgx", names), u"sch_getimg");
    // A swap of neighbours is one edit, so it ties with sch_getaps's one change; the first wins.
    EXPECT_EQ(veqhost::nearest_name(u"sch_getads", names), u"sch_getasd");
    EXPECT_EQ(veqhost::nearest_name(u"sch_gteaspd", names), u"sch_getasd");  // a swap and an extra
    EXPECT_EQ(veqhost::nearest_name(u"getimg", names), u"");  // four edits for six letters
    EXPECT_EQ(veqhost::nearest_name(u"", names), u"");
    EXPECT_EQ(veqhost::nearest_name(u"sch_getasd", {}), u"");
}

TEST(FunctionHelp, DashDashHelpListsEveryCommandWithAnExample) {
    const ProcessResult help = veqhost({u"--help"});
    EXPECT_EQ(help.exit_code, kSuccess);
    EXPECT_EQ(help.err, "");
    for (const char* shown : {"  list ",
                              "example: veqhost list\n",
                              "  call NAME ",
                              "example: veqhost call ",
                              "  run SCRIPT|- ",
                              "example: veqhost run ",
                              "  check SCRIPT|- ",
                              "example: veqhost check ",
                              "  help [NAME|COMMAND] ",
                              "example: veqhost help ",
                              "  --library PATH ",
                              "example: veqhost --library=",
                              "  --json ",
                              "example: veqhost --json ",
                              "  --no-slot ",
                              "example: veqhost --no-slot ",
                              "  --bail ",
                              "example: veqhost --bail ",
                              "  -h, --help ",
                              "  -V, --version "}) {
        EXPECT_NE(help.out.find(shown), std::string::npos) << shown << " in\n" << help.out;
    }
}

}  // namespace
