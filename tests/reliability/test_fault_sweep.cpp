// The fault sweep: for the typical call of every application function, each zCommon operation the
// call makes is failed at each of its calls in turn, N = 1 .. the number of calls the call makes.
// Every such failure point must give the report (or the silence) the function promises for it,
// release everything (the sanitized and memory-checked runs tell), and leave the files whole: a
// refused file operation changes nothing, and a failed append never removes or rewrites a line.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app.h"

using veqtest::path16;
using veqtest::utf8;

namespace {

namespace fs = std::filesystem;

// Every operation zCommon lets a test fail.
constexpr const char* kFailableOperations[] = {
    "zfio_Open",
    "zfio_Close",
    "zfio_FileWriteFormatted",
    "zfio_Fgets",
    "zfio_Seek",
    "zfio_Tell",
    "zfio_CompatibleFseek",
    "zfio_FileExists",
    "zfio_FileNameExistAsFileOrDir",
    "zfio_FileUnlink",
    "zfio_FileCopy",
    "zfio_MakeDir",
    "zfio_Frename",
    "zstr_StringListAppend",
    "zstr_StringToStringList",
    "zstr_LongToStringList",
    "zstr_SplitString",
    "zstr_StringListCount",
    "zstr_Duplicate",
    "zstr_QuoteString",
    "zstr_SubString",
    "zmsc_HeapCalloc",
    "ztim_Time",
    "ztim_Localtime",
    "ztim_Strftime",
    "zpmg_GetBooleanPreference",
    "zpmg_PutBooleanPreference",
};

// What happens to the files of the folder when the failure point is hit.
enum class Files {
    unchanged,  // every file as it was, and no new one
    appended,   // every file that was there still begins with its old bytes
    any,        // the call's own work (a directory made, a probe removed) may have happened
};

// The promised outcome of one failure point. An empty message is silence: no report delivered.
struct Expected {
    std::u16string message;  // "%1" stands for argument 1
    bool cause = true;       // the failed operation's report is the delivered one's previous
    bool result = false;     // a result list is returned (else null)
    Files files = Files::unchanged;
    int severity = 1;
    const char* earlier = nullptr;  // a report the call already held, travelling after the cause
};

// The expectation for "operation@N" when present, else for "operation" (every N).
using Rules = std::map<std::string, Expected>;

struct Scenario {
    const char* title;
    std::u16string function;
    // Writes the files of the call into the folder and gives the arguments.
    std::function<std::vector<std::u16string>(const fs::path&)> prepare;
    Rules rules;
};

using Snapshot = std::map<fs::path, std::string>;

Snapshot snapshot(const fs::path& folder) {
    Snapshot files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder)] = veqtest::read_bytes(entry.path()).value();
        }
    }
    return files;
}

void expect_files(const Snapshot& before, const Snapshot& after, Files promise) {
    if (promise == Files::any) return;
    if (promise == Files::unchanged) {
        EXPECT_EQ(before, after) << "the files changed";
        return;
    }
    for (const auto& [name, bytes] : before) {
        const auto now = after.find(name);
        ASSERT_NE(now, after.end()) << name << " was removed";
        EXPECT_EQ(now->second.substr(0, bytes.size()), bytes) << name << " lost earlier bytes";
    }
}

std::u16string expand(std::u16string message, const std::vector<std::u16string>& arguments) {
    if (const size_t mark = message.find(u"%1"); mark != message.npos) {
        message.replace(mark, 2, arguments.at(0));
    }
    return message;
}

// ---- The typical calls --------------------------------------------------------------------------

const std::string kSource = "source bytes\r\nwith a second line\n";
const std::string kHistory =
    "Processing History File for plot12.img\n"
    "| 01/02/26 10:00:00 | PROCESS | plot12.zyrta\n"
    "| 01/02/26 10:01:00 | CORRECT | plot12b.corenv\n"
    "\t>>  haze 0.25\n"
    "| 01/02/26 10:02:00 | SIGNATURE | plot12.asd\n"
    "\t>>  FRACTION=0.90 CONFIDENCE=0.80\n"
    "\t>>  training set 4\n"
    "| 01/02/26 10:03:00 | PARAMETERS | plot12.aps\n"
    "\t>>  THRESHOLD=0.5 NCLASSES=6\n"
    "| 01/02/26 10:04:00 | CLASSIFY | plot12c.img\n"
    "\t>>  TOLERANCE=1.5 NCLASSES=4\n"
    "| 01/02/26 10:05:00 | REPORT | plot12.report\n"
    "\t>>  TOLERANCE=1.5\n"
    "\t>>  IMPORTANCE VALID=7 MISSED=3 FALSE=1\n";
const std::string kSignatures =
    "version 3.1\n2 signatures\n"
    "class_name\nForest 1\nsignature_tolerance\n1 2 3 4 0.95\n"
    "class_name\nWater 2\n";
const std::string kConfiguration = "plot12 RUN PP QA\nplot13 ASK CL\n\nignored RUN\n";

auto with_file(const std::string& name, const std::string& bytes,
               const std::vector<std::string>& more = {}) {
    return [=](const fs::path& folder) {
        veqtest::write_bytes(folder / name, bytes);
        std::vector<std::u16string> arguments = {path16(folder / name)};
        for (const std::string& argument : more) {
            arguments.push_back(argument.rfind('@', 0) == 0 ? path16(folder / argument.substr(1))
                                                            : veqtest::utf16(argument));
        }
        return arguments;
    };
}

auto plain(const std::vector<std::u16string>& arguments) {
    return [=](const fs::path&) { return arguments; };
}

// The four steps of every append: open, seek to the end, write, close.
Rules appending(Rules more = {}) {
    Rules rules = {
        {"zfio_Open", {u"Error opening file %1"}},
        {"zfio_Seek", {u"Error accesing file", true, false, Files::appended}},
        {"zfio_FileWriteFormatted", {u"Error writing to file", true, false, Files::appended}},
        {"zfio_Close", {u"Error closing file", true, false, Files::appended}},
    };
    rules.merge(more);
    return rules;
}

// A query of the history file: a failed open gives null, any later failure the list so far and
// "Error closing file" with the failure inside.
const Rules kQueryRules = {
    {"zfio_Open", {u"Error opening file %1"}},
    {"zfio_Fgets", {u"Error closing file", true, true}},
    {"zstr_StringListAppend@1", {u"Error closing file", true, false}},
    {"zstr_StringListAppend", {u"Error closing file", true, true}},
    {"zfio_Close", {u"Error closing file", true, true}},
    // The position query and the two seeks take no slot: their failures are not seen.
    {"zfio_Tell", {u"", false, true}},
    {"zfio_Seek", {u"", false, true}},
    {"zfio_CompatibleFseek", {u"", false, true}},
};

// The name functions: one quoted entry in a new list.
const Rules kNameRules = {
    {"zstr_StringListAppend@1", {u"Error creating string list", true, false}},
    {"zstr_StringListAppend@2", {u"Error creating string list", true, true}},
    {"zstr_QuoteString", {u"Error creating string list", true, true}},
};

const Rules kSetPathRules = {{"zstr_Duplicate", {u"Error storing path", false}}};
const Rules kGetPathRules = {
    {"zstr_StringToStringList", {u"Error creating string list", true, false, Files::unchanged, 2}}};

std::vector<Scenario> scenarios() {
    return {
        {"delete an existing file",
         u"veqfdelete",
         with_file("a.txt", kSource),
         {{"zfio_FileExists", {u"Error checking file status"}},
          {"zfio_FileUnlink", {u"Error deleting file"}}}},
        {"move to a free name",
         u"veqfmove",
         with_file("a.txt", kSource, {"@b.txt"}),
         {{"zfio_FileExists", {u"Error checking file status"}},
          {"zfio_Frename", {u"Error renaming file", false}}}},
        {"copy to a free name",
         u"veqfcopy",
         with_file("a.txt", kSource, {"@b.txt"}),
         {{"zfio_FileExists", {u"Error checking file status"}},
          {"zfio_FileCopy", {u"Error copying file"}}}},
        {"append a line", u"veqfappend", with_file("log.txt", "earlier line\n", {"new line"}),
         appending()},
        {"append a tagged line", u"veqfappendtag",
         with_file("log.txt", "earlier line\n", {"tag", "value"}), appending()},
        {"start a history", u"sch_create", with_file("plot12.sch", kHistory, {}), appending()},
        {"add an entry line", u"sch_entry",
         with_file("plot12.sch", kHistory, {"CORRECT", "plot12d.corenv"}),
         appending({// The clock takes no slot: a failed reading gives a poorer time stamp.
                    {"ztim_Time", {u"", false, false, Files::appended}},
                    {"ztim_Localtime", {u"", false, false, Files::appended}},
                    {"ztim_Strftime", {u"", false, false, Files::appended}}})},
        {"add parameter lines", u"sch_param",
         with_file("plot12.sch", kHistory, {"cloud mask on", "haze 0.25"}), appending()},
        {"query the correction", u"sch_getcorenv", with_file("plot12.sch", kHistory), kQueryRules},
        {"query the signature", u"sch_getasd", with_file("plot12.sch", kHistory), kQueryRules},
        {"query the parameters", u"sch_getaps", with_file("plot12.sch", kHistory), kQueryRules},
        {"query the image", u"sch_getimg", with_file("plot12.sch", kHistory), kQueryRules},
        {"query the report", u"sch_getreport", with_file("plot12.sch", kHistory), kQueryRules},
        {"read a signature file",
         u"veqfreadsig",
         with_file("plot12.sig", kSignatures),
         {{"zfio_Open", {u"Error opening file"}},
          {"zfio_Fgets@1", {u"Error reading file", true, true}},
          {"zfio_Fgets@2", {u"Error reading file", true, true}},
          {"zfio_Fgets", {u"Error closing file", true, true}},
          {"zstr_StringListAppend@1", {u"Error closing file", true, false}},
          {"zstr_StringListAppend", {u"Error closing file", true, true}},
          {"zstr_QuoteString", {u"Error closing file", true, true}},
          {"zstr_StringListCount", {u"Error closing file", true, true}},
          // Takes no slot: the name waits, and the end of the file gives it the default.
          {"zstr_SplitString", {u"", false, true}},
          // Takes no slot: a marker not found is a line without it.
          {"zstr_SubString", {u"", false, true}},
          {"zfio_Close", {u"Error closing file", true, true}}}},
        {"read a configuration table",
         u"veqfreadconfig",
         with_file("veq.cfg", kConfiguration),
         {{"zfio_Open", {u"Error opening file %1"}},
          {"zfio_Fgets", {u"Error closing file", true, true}},
          {"zstr_StringListAppend@1", {u"Error closing file", true, false}},
          {"zstr_StringListAppend", {u"Error closing file", true, true}},
          {"zstr_QuoteString", {u"Error closing file", true, true}},
          {"zfio_Close", {u"Error closing file", true, true}}}},
        {"format a name", u"veqformatname", plain({u"plot 12 north"}), kNameRules},
        {"make a script name", u"veqnamezml", plain({u"plot 12 north"}), kNameRules},
        {"pack a name", u"veqnospaces", plain({u"plot 12 north"}), kNameRules},
        {"scale a value", u"sch_times_hundred", plain({u"0.25"}), kNameRules},
        {"create a directory",
         u"veqdcreate",
         [](const fs::path& folder) { return std::vector{path16(folder / "new" / "sub")}; },
         {{"zfio_MakeDir", {u"veqdcreate could not create directory"}},
          // The directory exists after all: the failed tests' reports are dropped.
          {"zfio_FileNameExistAsFileOrDir", {u"", false, false, Files::any}},
          {"zfio_FileExists", {u"", false, false, Files::any}}}},
        {"probe a writable directory",
         u"veqdreadonly",
         [](const fs::path& folder) { return std::vector{path16(folder) + u"/"}; },
         {// A probe that cannot be made is the answer "not writable", not a failure.
          {"zfio_Open", {u"", false, true}},
          {"zfio_Close", {u"Error closing temp file", true, false, Files::any}},
          {"zfio_FileUnlink", {u"Error deleting temp file", true, false, Files::any}}}},
        {"probe a folder that does not exist",
         u"veqdreadonly",
         [](const fs::path& folder) { return std::vector{path16(folder / "missing") + u"/"}; },
         {{"zfio_Open", {u"", false, true}},
          // The answer "not writable" cannot be made: never null, which would read as writable.
          // The failed probe's report travels inside.
          {"zstr_StringListAppend",
           {u"Out of memory", true, false, Files::unchanged, 1, "zfio_Open"}}}},
        {"set the image path", u"SetVEQImagePath", plain({u"C:/images/plot12.img"}), kSetPathRules},
        {"get the image path", u"GetVEQImagePath", plain({}), kGetPathRules},
        {"set the output path", u"SetVEQOutputPath", plain({u"C:/output/"}), kSetPathRules},
        {"get the output path", u"GetVEQOutputPath", plain({}), kGetPathRules},
        {"switch automatic names on",
         u"SetVEQAutoEntry",
         plain({u"1"}),
         {{"zpmg_PutBooleanPreference", {u"Error storing preference"}}}},
        {"read the automatic-name switch",
         u"GetVEQAutoEntry",
         plain({}),
         {{"zpmg_GetBooleanPreference",
           {u"Error creating string list", true, true, Files::unchanged, 2}},
          {"zstr_LongToStringList",
           {u"Error creating string list", true, false, Files::unchanged, 2}}}},
    };
}

class FaultSweep : public veqtest::AppTest {};

TEST_F(FaultSweep, EveryFailurePointGivesItsPromisedReportAndKeepsTheFiles) {
    int points = 0;
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.title);
        const std::string function = utf8(scenario.function);
        // The clean call: it succeeds, and tells how often it calls each operation.
        std::map<std::string, int64_t> counts;
        {
            veqtest::TempFolder work;
            const auto arguments = scenario.prepare(work.path());
            ASSERT_EQ(ztst_SetFailures(""), 0);
            const auto clean = veqtest::call(scenario.function, arguments);
            ASSERT_FALSE(clean.reported()) << function << ": " << clean.reports[0];
            for (const char* operation : kFailableOperations) {
                counts[operation] = ztst_CallCount(operation);
            }
        }
        for (const auto& [operation, count] : counts) {
            for (int64_t n = 1; n <= count; ++n) {
                const std::string point = operation + "@" + std::to_string(n);
                SCOPED_TRACE(function + " failing " + point);
                auto rule = scenario.rules.find(point);
                if (rule == scenario.rules.end()) rule = scenario.rules.find(operation);
                if (rule == scenario.rules.end()) {
                    ADD_FAILURE() << "no promise for this failure point";
                    continue;
                }
                const Expected& expected = rule->second;

                veqtest::TempFolder work;
                const auto arguments = scenario.prepare(work.path());
                const Snapshot before = snapshot(work.path());
                ASSERT_EQ(ztst_SetFailures(point.c_str()), 0);
                const auto outcome = veqtest::call(scenario.function, arguments);
                const int64_t reached = ztst_CallCount(operation.c_str());
                ASSERT_EQ(ztst_SetFailures(""), 0);
                ++points;
                EXPECT_GE(reached, n) << "the failure point was not reached";

                EXPECT_EQ(outcome.result.has_value(), expected.result);
                ::testing::Message chain;
                for (const auto& report : outcome.reports) chain << "\n  " << report;
                if (expected.message.empty()) {
                    EXPECT_FALSE(outcome.reported()) << chain;
                } else {
                    const size_t size = 1u + expected.cause + (expected.earlier != nullptr);
                    ASSERT_EQ(outcome.reports.size(), size) << chain;
                    EXPECT_EQ(outcome.reports[0].function, scenario.function);
                    EXPECT_EQ(outcome.reports[0].message, expand(expected.message, arguments));
                    EXPECT_EQ(outcome.reports[0].severity, expected.severity);
                    if (expected.cause) {
                        EXPECT_EQ(utf8(outcome.reports[1].function), operation);
                    }
                    if (expected.earlier != nullptr) {
                        EXPECT_EQ(utf8(outcome.reports.back().function), expected.earlier);
                    }
                }
                expect_files(before, snapshot(work.path()), expected.files);
            }
        }
    }
    std::printf("fault sweep: %d failure points\n", points);
}

}  // namespace
