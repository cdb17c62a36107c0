// The fault sweep: for the typical call of every application function, and for the name list the
// host asks for first, each zCommon operation the call makes is failed at each of its calls in
// turn, N = 1 .. the number of calls the call makes: once (that call only) and persistently (that
// call and every later one, as a full disk or a lost drive fails). Every operation zCommon can
// fail must be reached, and every function of the library's table must have a typical call.
// Every such failure point must give the report (or the silence) the function promises for it,
// release everything (the sanitized and memory-checked runs tell), and leave the files whole: a
// refused file operation changes nothing, and a failed append never removes or rewrites a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app.h"
#include "registry.h"

using veqtest::path16;
using veqtest::utf8;

namespace {

namespace fs = std::filesystem;

// Every operation zCommon lets a test fail, as zCommon lists them.
std::vector<std::string> failable_operations() {
    std::vector<std::string> operations;
    for (int i = 0; const char* name = ztst_FailableOperation(i); ++i)
        operations.emplace_back(name);
    return operations;
}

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

// The expectation for a failure point: for "operation@N+" (the N-th call and every later one
// fail) the rule "operation@N+" when present; then, for both kinds, "operation@N", then
// "operation" (every N).
using Rules = std::map<std::string, Expected>;

struct Scenario {
    const char* title;
    std::u16string function;
    // Writes the files of the call into the folder and gives the arguments.
    std::function<std::vector<std::u16string>(const fs::path&)> prepare;
    Rules rules;
};

using veqtest::Snapshot;
using veqtest::snapshot;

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

// The history writers' appends: before their own open they open the file to read its first line
// and close it again; after their own open and seek they open it a second time to look at its
// last two bytes (again after a pause, from the position told, where they are torn) and close
// that handle after their own. The looks' steps have scratch slots: a step of theirs that fails is
// silence, and the lines are appended as to a history that ends a line. Where the second look
// cannot open the file, the writer's handle is closed unwritten, the end looked at alone and the
// file opened for appending again; where that open fails too, nothing is written.
Rules history_appending(Rules more = {}) {
    const Expected silence{u"", false, false, Files::appended};
    Rules rules = appending({
        {"zfio_Open@1", silence},
        {"zfio_Open@1+", {u"Error opening file %1"}},
        {"zfio_Open@3", silence},
        {"zfio_Open@3+", {u"Error opening file %1"}},
        {"zfio_Seek@2", silence},
        {"zfio_Seek@3", silence},
        {"zfio_Tell", silence},
        {"zfio_CompatibleFseek", silence},
        {"zfio_Fgets", silence},
        {"zfio_Close@1", silence},
        {"zfio_Close@1+", {u"Error closing file", true, false, Files::appended}},
        {"zfio_Close@3", silence},
    });
    rules.merge(more);
    return rules;
}

// The readers of a file (the queries, the signature and configuration readers): a failed open
// gives null, any later failure the list so far and "Error closing file" with the failure inside;
// a failed first append, no list at all. The rules in more take the place of these.
Rules reading(Rules more) {
    more.merge(Rules{
        {"zfio_Open", {u"Error opening file %1"}},
        {"zfio_Fgets", {u"Error closing file", true, true}},
        {"zstr_StringListAppend@1", {u"Error closing file", true, false}},
        {"zstr_StringListAppend", {u"Error closing file", true, true}},
        {"zfio_Close", {u"Error closing file", true, true}},
    });
    return more;
}

const Rules kQueryRules = reading({
    // The position query and the two seeks take no slot: their failures are not seen.
    {"zfio_Tell", {u"", false, true}},
    {"zfio_Seek", {u"", false, true}},
    {"zfio_CompatibleFseek", {u"", false, true}},
});

// The name functions: one quoted entry in a new list.
const Rules kNameRules = {
    {"zstr_StringListAppend@1", {u"Error creating string list", true, false}},
    {"zstr_StringListAppend@2", {u"Error creating string list", true, true}},
    {"zstr_QuoteString", {u"Error creating string list", true, true}},
};

const Rules kEntryRules = history_appending({
    // The clock takes no slot: a failed reading gives a poorer time stamp.
    {"ztim_Time", {u"", false, false, Files::appended}},
    {"ztim_Localtime", {u"", false, false, Files::appended}},
    {"ztim_Strftime", {u"", false, false, Files::appended}},
});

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
        {"start a history", u"sch_create", with_file("plot12.sch", kHistory, {}),
         history_appending()},
        {"add an entry line", u"sch_entry",
         with_file("plot12.sch", kHistory, {"CORRECT", "plot12d.corenv"}), kEntryRules},
        {"add an entry after a torn line", u"sch_entry",
         with_file("plot12.sch", kHistory.substr(0, kHistory.size() - 1),
                   {"CORRECT", "plot12d.corenv"}),
         kEntryRules},
        {"add parameter lines", u"sch_param",
         with_file("plot12.sch", kHistory, {"cloud mask on", "haze 0.25"}), history_appending()},
        {"query the correction", u"sch_getcorenv", with_file("plot12.sch", kHistory), kQueryRules},
        {"query the signature", u"sch_getasd", with_file("plot12.sch", kHistory), kQueryRules},
        {"query the parameters", u"sch_getaps", with_file("plot12.sch", kHistory), kQueryRules},
        {"query the image", u"sch_getimg", with_file("plot12.sch", kHistory), kQueryRules},
        {"query the report", u"sch_getreport", with_file("plot12.sch", kHistory), kQueryRules},
        {"read a signature file", u"veqfreadsig", with_file("plot12.sig", kSignatures),
         reading({
             {"zfio_Open", {u"Error opening file"}},
             {"zfio_Fgets@1", {u"Error reading file", true, true}},
             {"zfio_Fgets@2", {u"Error reading file", true, true}},
             {"zstr_QuoteString", {u"Error closing file", true, true}},
             {"zstr_StringListCount", {u"Error closing file", true, true}},
             // Takes no slot: the name waits, and the end of the file gives it the default.
             {"zstr_SplitString", {u"", false, true}},
             // Takes no slot: a marker not found is a line without it.
             {"zstr_SubString", {u"", false, true}},
         })},
        {"read a configuration table", u"veqfreadconfig", with_file("veq.cfg", kConfiguration),
         reading({{"zstr_QuoteString", {u"Error closing file", true, true}}})},
        {"format a name", u"veqformatname", plain({u"plot 12 north"}), kNameRules},
        {"make a script name", u"veqnamezml", plain({u"plot 12 north"}), kNameRules},
        {"pack a name", u"veqnospaces", plain({u"plot 12 north"}), kNameRules},
        {"scale a value", u"sch_times_hundred", plain({u"0.25"}), kNameRules},
        {"create a directory",
         u"veqdcreate",
         [](const fs::path& folder) { return std::vector{path16(folder / "new" / "sub")}; },
         {{"zfio_MakeDir", {u"veqdcreate could not create directory"}},
          // The directory exists after all: a failed test of the name (@1) or of the name with
          // "/" after it (@2) still answers that it exists, and its report is dropped.
          {"zfio_FileNameExistAsFileOrDir@1", {u"", false, false, Files::any}},
          {"zfio_FileNameExistAsFileOrDir@2", {u"", false, false, Files::any}}}},
        {"probe a writable directory",
         u"veqdreadonly",
         [](const fs::path& folder) { return std::vector{path16(folder) + u"/"}; },
         {// A probe that cannot be made is the answer "not writable", not a failure.
          {"zfio_Open", {u"", false, true}},
          {"zfio_Close", {u"Error closing temp file", true, false, Files::any}},
          // Not moved to the fixed name, the probe is deleted under its own: nothing is left.
          {"zfio_Frename", {u"", false, false}},
          {"zfio_FileUnlink", {u"Error deleting temp file", true, false, Files::any}}}},
        {"probe a folder that does not exist",
         u"veqdreadonly",
         [](const fs::path& folder) { return std::vector{path16(folder / "missing") + u"/"}; },
         {{"zfio_Open", {u"", false, true}},
          // The answer "not writable" cannot be made: never null, which would read as writable.
          // The failed probe's report travels inside.
          {"zstr_StringListAppend",
           {u"Out of memory", true, false, Files::unchanged, 1, "zfio_Open"}},
          // A count that fails tells nothing about the append: the list is the answer.
          {"zstr_StringListCount", {u"", false, true}}}},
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

const Expected* find_rule(const Rules& rules, const std::string& operation, int64_t n,
                          bool persistent) {
    const std::string once = operation + "@" + std::to_string(n);
    for (const std::string& key : {persistent ? once + "+" : once, once, operation}) {
        if (const auto rule = rules.find(key); rule != rules.end()) return &rule->second;
    }
    return nullptr;
}

// The places of report the sweep reached: the function and the library's source line of each
// delivered report.
using Places = std::set<std::pair<std::u16string, int>>;

// Fails point ("operation@N" or "operation@N+") in the call of scenario and checks its promise;
// adds the place of the delivered report to places.
void check_failure_point(const Scenario& scenario, const std::string& operation, int64_t n,
                         bool persistent, const std::string& point, const Expected& expected,
                         Places& places) {
    veqtest::TempFolder work;
    const auto arguments = scenario.prepare(work.path());
    const Snapshot before = snapshot(work.path());
    ASSERT_EQ(ztst_SetFailures(point.c_str()), 0);
    const auto outcome = veqtest::call(scenario.function, arguments);
    const int64_t reached = ztst_CallCount(operation.c_str());
    ASSERT_EQ(ztst_SetFailures(""), 0);
    EXPECT_GE(reached, n) << "the failure point was not reached";
    if (outcome.reported()) places.emplace(outcome.reports[0].function, outcome.reports[0].line);

    EXPECT_EQ(outcome.result.has_value(), expected.result);
    ::testing::Message chain;
    for (const auto& report : outcome.reports) chain << "\n  " << report;
    if (expected.message.empty()) {
        EXPECT_FALSE(outcome.reported()) << chain;
    } else {
        const size_t size = 1u + expected.cause + (expected.earlier != nullptr);
        // A failure that persists may fail the operation again before the function reports:
        // each of those failures travels in the chain too, and nothing else does.
        if (persistent && expected.cause) {
            ASSERT_GE(outcome.reports.size(), size) << chain;
        } else {
            ASSERT_EQ(outcome.reports.size(), size) << chain;
        }
        EXPECT_EQ(outcome.reports[0].function, scenario.function);
        EXPECT_EQ(outcome.reports[0].message, expand(expected.message, arguments));
        EXPECT_EQ(outcome.reports[0].severity, expected.severity);
        const size_t causes = outcome.reports.size() - 1 - (expected.earlier != nullptr);
        for (size_t i = 1; expected.cause && i <= causes; ++i) {
            EXPECT_EQ(utf8(outcome.reports[i].function), operation) << chain;
        }
        if (expected.earlier != nullptr) {
            EXPECT_EQ(utf8(outcome.reports.back().function), expected.earlier);
        }
    }
    expect_files(before, snapshot(work.path()), expected.files);
}

// The name list the host asks for first: a failed array gives none, a failed copy the names
// before it, and never a report (it takes no slot).
void check_title_list_point(const std::string& operation, int64_t n, const std::string& point) {
    auto title_list = reinterpret_cast<veq_InstanceTitleListGet>(
        veqtest::library().symbol("veqappfuncsInstanceTitleListGet"));
    ASSERT_NE(title_list, nullptr);
    uint32_t count = 99;
    char16_t** names = nullptr;
    ASSERT_EQ(ztst_SetFailures(point.c_str()), 0);
    EXPECT_EQ(title_list(&count, &names), 0);
    const int64_t reached = ztst_CallCount(operation.c_str());
    ASSERT_EQ(ztst_SetFailures(""), 0);
    EXPECT_GE(reached, n) << "the failure point was not reached";
    const uint32_t expected = operation == "zmsc_HeapCalloc" ? 0 : static_cast<uint32_t>(n - 1);
    EXPECT_EQ(count, expected);
    EXPECT_EQ(names == nullptr, operation == "zmsc_HeapCalloc");
    if (names != nullptr) {
        EXPECT_EQ(names[count], nullptr);
    }
    for (uint32_t i = 0; names != nullptr && i < count; ++i) zmsc_HeapFreeEx(&names[i]);
    zmsc_HeapFreeEx(&names);
}

TEST_F(FaultSweep, EveryFailurePointGivesItsPromisedReportAndKeepsTheFiles) {
    const std::vector<std::string> operations = failable_operations();
    ASSERT_FALSE(operations.empty());
    std::map<std::string, int> points;  // "once" and "persistent"
    std::set<std::string> swept;        // every operation failed at least once
    Places places;
    // A function without a typical call would never be swept: each needs at least one.
    const std::vector<Scenario> all = scenarios();
    for (const veq::FunctionInfo& function : veq::kFunctions) {
        EXPECT_TRUE(std::any_of(
            all.begin(), all.end(),
            [&](const Scenario& scenario) { return scenario.function == function.name; }))
            << utf8(function.name) << " has no scenario in the sweep";
    }
    // Runs the clean call, then fails every call of every operation it makes, once and for good.
    auto sweep =
        [&](const std::string& title, const std::function<void()>& clean,
            const std::function<void(const std::string&, int64_t, const std::string&, bool)>&
                failing) {
            SCOPED_TRACE(title);
            ASSERT_EQ(ztst_SetFailures(""), 0);
            clean();
            std::map<std::string, int64_t> counts;
            for (const std::string& operation : operations) {
                counts[operation] = ztst_CallCount(operation.c_str());
            }
            for (const auto& [operation, count] : counts) {
                for (int64_t n = 1; n <= count; ++n) {
                    for (bool persistent : {false, true}) {
                        const std::string point =
                            operation + "@" + std::to_string(n) + (persistent ? "+" : "");
                        SCOPED_TRACE(title + " failing " + point);
                        failing(operation, n, point, persistent);
                        ++points[persistent ? "persistent" : "once"];
                        swept.insert(operation);
                    }
                }
            }
        };
    for (const Scenario& scenario : all) {
        sweep(
            scenario.title + std::string(" (") + utf8(scenario.function) + ")",
            [&] {
                veqtest::TempFolder work;
                const auto clean = veqtest::call(scenario.function, scenario.prepare(work.path()));
                ASSERT_FALSE(clean.reported()) << clean.reports[0];
            },
            [&](const std::string& operation, int64_t n, const std::string& point,
                bool persistent) {
                const Expected* expected = find_rule(scenario.rules, operation, n, persistent);
                if (expected == nullptr) {
                    ADD_FAILURE() << "no promise for this failure point";
                    return;
                }
                check_failure_point(scenario, operation, n, persistent, point, *expected, places);
            });
    }
    sweep(
        "the name list (InstanceTitleListGet)",
        [] {
            uint32_t count = 0;
            char16_t** names = nullptr;
            reinterpret_cast<veq_InstanceTitleListGet>(
                veqtest::library().symbol("veqappfuncsInstanceTitleListGet"))(&count, &names);
            for (uint32_t i = 0; i < count; ++i) zmsc_HeapFreeEx(&names[i]);
            zmsc_HeapFreeEx(&names);
        },
        [](const std::string& operation, int64_t n, const std::string& point, bool) {
            check_title_list_point(operation, n, point);
        });
    // An operation no typical call reaches would never be swept: each needs a call that makes it.
    for (const std::string& operation : operations) {
        EXPECT_TRUE(swept.contains(operation)) << operation << " is never reached by the sweep";
    }
    // The reliability checks' coverage summary quotes this line.
    std::printf(
        "fault sweep: %d failure points failed once, %d failed persistently, %d places of "
        "report reached\n",
        points["once"], points["persistent"], static_cast<int>(places.size()));
}

}  // namespace
