// Fault injection: every failable operation, failed on purpose, gives its failure result, a report
// naming it and no effect; call counting; refused settings; the ZCOMMON_FAIL environment variable.
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "zcommon_support.h"

namespace {

using veqtest::path16;
using veqtest::read_bytes;
using veqtest::Slot;
using veqtest::utf8;
using veqtest::write_bytes;
using veqtest::fs::exists;

// One operation's injected failure. run() prepares with no faults set, calls fail() right before
// the operation, clear() right after it, then checks the result, the report and that nothing
// happened.
struct Injection {
    // The name as the fault settings spell it. It also serves, widened, as the function name
    // expected in the report.
    std::string operation;
    // A reference to the fixture's folder, so an Injection must not outlive the test that made it.
    const veqtest::TempFolder& folder;
    Slot slot;

    // The plain name without "@" makes every call of the operation fail until clear(). A failed
    // ASSERT here leaves only this helper, and the case that called it goes on.
    void fail() { ASSERT_EQ(ztst_SetFailures(operation.c_str()), 0); }
    // Cases call this before their checks because the checks may use the same operation again, as
    // the zfio_Tell case does to read the position.
    void clear() { ASSERT_EQ(ztst_SetFailures(""), 0); }
    std::u16string at(const std::string& name) const { return path16(folder / name); }
    void expect_report() {
        // Widening character by character is enough because operation names are plain ASCII.
        std::u16string name(operation.begin(), operation.end());
        veqtest::expect_one_report(slot, name, {u"injected fault"});
    }
    // Opens with a null slot, so that a failure in the preparation can't be mistaken for the
    // report under test. ASSERT can't be used in a function that returns a value, so callers must
    // check for null themselves.
    zfio_File* open(const std::string& name, const char16_t* mode) {
        zfio_File* file = zfio_Open(at(name).c_str(), mode, nullptr);
        EXPECT_NE(file, nullptr) << name;
        return file;
    }
};

// The operation name does three jobs: it is the fault setting, the suffix of the test's name and
// the entry compared with zCommon's own list.
struct FaultCase {
    const char* operation;
    std::function<void(Injection&)> run;
};

// GoogleTest finds this function by argument-dependent lookup and prints the operation's name for
// a parameter instead of its raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.operation;
}

// A case of an operation whose only effect is its result, null when it fails: made by call, with
// i.slot where the operation takes a slot (then reports is true and the report is checked).
FaultCase fails_with_null(const char* operation, bool reports,
                          std::function<const void*(Injection&)> call) {
    // The callable is moved into the lambda because the returned case outlives this function's
    // parameters.
    return {operation, [reports, call = std::move(call)](Injection& i) {
                i.fail();
                // The result is not kept or freed: it is expected to be null, and a result that
                // isn't already fails the test.
                EXPECT_EQ(call(i), nullptr);
                i.clear();
                if (reports) i.expect_report();
            }};
}

class InjectedFailure : public veqtest::ZCommonTest,
                        public ::testing::WithParamInterface<FaultCase> {};

TEST_P(InjectedFailure, GivesTheFailureResultAReportAndNoEffect) {
    Injection injection{GetParam().operation, folder, {}};
    // The injection starts with an empty slot, so a report found in it later can only come from
    // the case itself.
    GetParam().run(injection);
    // A case that returns early from a failed ASSERT skips its own clear(), so the faults are
    // removed here as well.
    ztst_SetFailures("");
}

// Both the parameterized suite and the completeness test at the end of FaultSettings read this
// table. A new failable operation needs an entry here or that test fails.
const FaultCase kFaultCases[] = {
    {"zfio_Open",
     [](Injection& i) {
         i.fail();
         // Mode "w" would create the file, so its absence afterwards shows that the failure came
         // before the file system was touched.
         EXPECT_EQ(zfio_Open(i.at("new.txt").c_str(), u"w", &i.slot), nullptr);
         i.clear();
         i.expect_report();
         EXPECT_FALSE(exists(i.folder / "new.txt"));
     }},
    {"zfio_Close",
     [](Injection& i) {
         // Taken before the file is opened, so an equal count after the failed close means the
         // handle is gone. The value is empty where no count can be had, and the comparison is
         // then skipped.
         const std::optional<size_t> open_before = veqtest::open_file_count();
         zfio_File* file = i.open("out.txt", u"w");
         ASSERT_NE(file, nullptr);
         i.fail();
         // Even a failed close uses up the handle, so the file must not be used or closed again
         // after this.
         EXPECT_EQ(zfio_Close(file, &i.slot), -1);
         i.clear();
         i.expect_report();
         // The handle was released all the same: nothing holds the file open any more.
         if (open_before) {
             EXPECT_EQ(veqtest::open_file_count(), open_before);
         }
         // On systems that refuse to delete an open file, this succeeds only if the handle was
         // really released.
         EXPECT_EQ(zfio_FileUnlink(i.at("out.txt").c_str(), nullptr), 0);
     }},
    {"zfio_FileWriteFormatted",
     [](Injection& i) {
         zfio_File* file = i.open("out.txt", u"ab");
         ASSERT_NE(file, nullptr);
         i.fail();
         EXPECT_EQ(zfio_FileWriteFormatted(file, u"%s", &i.slot, u"data"), -1);
         i.clear();
         i.expect_report();
         // Closing comes before reading the file back, because text left in a buffer would reach
         // the disk only now.
         EXPECT_EQ(zfio_Close(file, nullptr), 0);
         EXPECT_EQ(read_bytes(i.folder / "out.txt"), "");
     }},
    {"zfio_Fgets",
     [](Injection& i) {
         write_bytes(i.folder / "in.txt", "one\ntwo\n");
         zfio_File* file = i.open("in.txt", u"r");
         ASSERT_NE(file, nullptr);
         char16_t line[16];
         i.fail();
         EXPECT_EQ(zfio_Fgets(line, 16, file, &i.slot), nullptr);
         i.clear();
         i.expect_report();
         // The same read without the fault must give the first line. Had the failed call moved the
         // position, "two\n" would come back instead.
         EXPECT_NE(zfio_Fgets(line, 16, file, nullptr), nullptr);
         EXPECT_EQ(utf8(line), "one\n");  // nothing was consumed
         zfio_Close(file, nullptr);
     }},
    {"zfio_Seek",
     [](Injection& i) {
         write_bytes(i.folder / "in.txt", "one\ntwo\n");
         zfio_File* file = i.open("in.txt", u"rb");
         ASSERT_NE(file, nullptr);
         // The position is first moved to 4, so that a failed seek to 0 can be told from one that
         // took effect.
         ASSERT_EQ(zfio_Seek(file, 4, 0, nullptr), 0);
         i.fail();
         EXPECT_EQ(zfio_Seek(file, 0, 0, &i.slot), -1);
         i.clear();
         i.expect_report();
         EXPECT_EQ(zfio_Tell(file, nullptr), 4);
         zfio_Close(file, nullptr);
     }},
    {"zfio_Tell",
     [](Injection& i) {
         write_bytes(i.folder / "in.txt", "one\ntwo\n");
         zfio_File* file = i.open("in.txt", u"rb");
         ASSERT_NE(file, nullptr);
         i.fail();
         // The true position is 0, so -1 can't be mistaken for a real answer.
         EXPECT_EQ(zfio_Tell(file, &i.slot), -1);
         i.clear();
         i.expect_report();
         EXPECT_EQ(zfio_Tell(file, nullptr), 0);
         zfio_Close(file, nullptr);
     }},
    {"zfio_CompatibleFseek",
     [](Injection& i) {
         write_bytes(i.folder / "in.txt", "one\ntwo\n");
         zfio_File* file = i.open("in.txt", u"rb");
         ASSERT_NE(file, nullptr);
         ASSERT_EQ(zfio_CompatibleFseek(file, 4, 0), 0);
         i.fail();
         // This operation takes no slot, so the result and the unchanged position are all there is
         // to check.
         EXPECT_EQ(zfio_CompatibleFseek(file, 0, 0), -1);
         i.clear();
         EXPECT_EQ(zfio_Tell(file, nullptr), 4);
         zfio_Close(file, nullptr);
     }},
    {"zfio_FileExists",
     [](Injection& i) {
         write_bytes(i.folder / "file", "x");
         i.fail();
         // The file exists and the answer stays nonzero under the fault. A caller can learn of the
         // failure only from the report.
         EXPECT_NE(zfio_FileExists(i.at("file").c_str(), &i.slot), 0);  // the true answer
         i.clear();
         i.expect_report();
     }},
    {"zfio_FileNameExistAsFileOrDir",
     [](Injection& i) {
         i.fail();
         // The same rule as for zfio_FileExists, here with a folder: the answer is still true and
         // the report alone tells of the failure.
         EXPECT_NE(zfio_FileNameExistAsFileOrDir(path16(i.folder.path()).c_str(), &i.slot), 0);
         i.clear();
         i.expect_report();
     }},
    {"zfio_FileUnlink",
     [](Injection& i) {
         write_bytes(i.folder / "file", "x");
         i.fail();
         EXPECT_EQ(zfio_FileUnlink(i.at("file").c_str(), &i.slot), -1);
         i.clear();
         i.expect_report();
         EXPECT_EQ(read_bytes(i.folder / "file"), "x");
     }},
    {"zfio_FileCopy",
     [](Injection& i) {
         write_bytes(i.folder / "source", "x");
         i.fail();
         EXPECT_EQ(
             zfio_FileCopy(i.at("source").c_str(), i.at("copy").c_str(), nullptr, nullptr, &i.slot),
             -1);
         i.clear();
         i.expect_report();
         EXPECT_FALSE(exists(i.folder / "copy"));
     }},
    {"zfio_MakeDir",
     [](Injection& i) {
         i.fail();
         // The path has two missing levels, and the check below looks at the outer one, "a", so
         // not even a parent folder may be left behind.
         EXPECT_EQ(zfio_MakeDir(i.at("a/b").c_str(), 0755, &i.slot), -1);
         i.clear();
         i.expect_report();
         EXPECT_FALSE(exists(i.folder / "a"));
     }},
    {"zfio_Frename",
     [](Injection& i) {
         write_bytes(i.folder / "source", "x");
         i.fail();
         // Any nonzero result counts as failure here, not just -1. The source must keep its
         // content and the target must not appear.
         EXPECT_NE(zfio_Frename(i.at("source").c_str(), i.at("target").c_str()), 0);
         i.clear();
         EXPECT_EQ(read_bytes(i.folder / "source"), "x");
         EXPECT_FALSE(exists(i.folder / "target"));
     }},
    {"zstr_StringListAppend",
     [](Injection& i) {
         // The list is built before the fault is set, since making it uses the very operation that
         // is to fail.
         veqtest::OwnedList list(zstr_StringListAppend(nullptr, u"a", nullptr));
         ASSERT_NE(list.list, nullptr);
         i.fail();
         EXPECT_EQ(zstr_StringListAppend(list.list, u"b", &i.slot), nullptr);
         i.expect_report();
         // The fault is still set, so starting a new list fails just like appending to an existing
         // one, and each failure must give its own single report.
         EXPECT_EQ(zstr_StringListAppend(nullptr, u"b", &i.slot), nullptr);
         i.clear();
         i.expect_report();
         // A failed append neither frees nor changes the list it was given, so the caller still
         // owns it and finds only "a" in it.
         EXPECT_EQ(veqtest::entries(list.list), std::vector<std::string>{"a"});
     }},
    fails_with_null("zstr_StringToStringList", true,
                    [](Injection& i) {
                        const char16_t* strings[] = {u"a", u"b"};
                        return zstr_StringToStringList(2, strings, &i.slot);
                    }),
    fails_with_null("zstr_LongToStringList", true,
                    [](Injection& i) {
                        const int32_t values[] = {1, 2};
                        return zstr_LongToStringList(2, values, &i.slot);
                    }),
    {"zstr_StringListCount",
     [](Injection& i) {
         veqtest::OwnedList list(zstr_StringListAppend(nullptr, u"a", nullptr));
         i.fail();
         // An empty list would count 0 too, so only the report tells the failure apart. The same
         // list counts 1 once the fault is cleared.
         EXPECT_EQ(zstr_StringListCount(list.list, &i.slot), 0);
         i.clear();
         i.expect_report();
         EXPECT_EQ(zstr_StringListCount(list.list, nullptr), 1);
     }},
    fails_with_null("zstr_QuoteString", true,
                    [](Injection& i) { return zstr_QuoteString(u"a", 1, &i.slot); }),
    fails_with_null("zstr_SplitString", false,
                    [](Injection&) { return zstr_SplitString(u"a,b", u","); }),
    fails_with_null("zstr_Duplicate", false, [](Injection&) { return zstr_Duplicate(u"a"); }),
    fails_with_null("zstr_SubString", false,
                    [](Injection&) { return zstr_SubString(u"abc", u"b"); }),
    fails_with_null("zmsc_HeapCalloc", false, [](Injection&) { return zmsc_HeapCalloc(4, 4); }),
    {"ztim_Time",
     [](Injection& i) {
         // 7 is a marker: finding it afterwards shows that the failed call did not write through
         // the pointer.
         int64_t stored = 7;
         i.fail();
         EXPECT_EQ(ztim_Time(&stored), -1);
         i.clear();
         EXPECT_EQ(stored, 7);
     }},
    {"ztim_Localtime",
     [](Injection& i) {
         ztim_Fields fields{};
         // -77 is a marker that the conversion of the time below would not give, so it shows
         // whether any field was filled in.
         fields.year = -77;
         const int64_t time = int64_t{86400} * 3;
         i.fail();
         EXPECT_EQ(ztim_Localtime(&fields, &time), nullptr);
         i.clear();
         EXPECT_EQ(fields.year, -77);
     }},
    {"ztim_Strftime",
     [](Injection& i) {
         ztim_Fields fields{};
         fields.year = 124;
         fields.day_of_month = 1;
         char16_t buffer[16];
         i.fail();
         // The marker shows what the failure does to the buffer: with room for 16 characters, the
         // first becomes the terminator, so the caller reads an empty string.
         buffer[0] = u'Q';
         EXPECT_EQ(ztim_Strftime(buffer, 16, u"%Y", &fields), 0u);
         EXPECT_EQ(buffer[0], u'\0');
         // Without room for the empty string, nothing is written.
         buffer[0] = u'Q';
         EXPECT_EQ(ztim_Strftime(buffer, 0, u"%Y", &fields), 0u);
         EXPECT_EQ(ztim_Strftime(nullptr, 16, u"%Y", &fields), 0u);
         EXPECT_EQ(buffer[0], u'Q');
         i.clear();
     }},
    {"zpmg_GetBooleanPreference",
     [](Injection& i) {
         // The stored value 1 differs from the default 0 passed below, so a result of 0 shows that
         // the default was returned and not the stored value.
         write_bytes(i.folder / "preferences", "view/grid=1\n");
         i.fail();
         EXPECT_EQ(zpmg_GetBooleanPreference(u"view", u"grid", 0, &i.slot), 0);
         i.clear();
         i.expect_report();
     }},
    {"zpmg_PutBooleanPreference",
     [](Injection& i) {
         write_bytes(i.folder / "preferences", "view/grid=1\n");
         i.fail();
         // A successful call would turn the stored 1 into 0, so an unchanged file proves that
         // nothing was written.
         EXPECT_EQ(zpmg_PutBooleanPreference(u"view", u"grid", 0, &i.slot), -1);
         i.clear();
         i.expect_report();
         EXPECT_EQ(read_bytes(i.folder / "preferences"), "view/grid=1\n");
     }},
};

INSTANTIATE_TEST_SUITE_P(EveryOperation, InjectedFailure, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& param_info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name and wants each one unique. The operation names
                             // meet both conditions.
                             return std::string(param_info.param.operation);
                         });

class FaultSettings : public veqtest::ZCommonTest {};

TEST_F(FaultSettings, TheNthCallOrTheNthAndEveryLaterOneFailsAndCallsAreCounted) {
    EXPECT_EQ(ztst_CallCount("zstr_Duplicate"), 0);
    // Which of five calls fail ('F'): only the N-th, the N-th and every later one, or all.
    const std::pair<const char*, std::string_view> plans[] = {
        {"zstr_Duplicate@3", "..F.."},  {"zstr_Duplicate@3+", "..FFF"},
        {"zstr_Duplicate@1+", "FFFFF"}, {"zstr_Duplicate@5+", "....F"},
        {"zstr_Duplicate", "FFFFF"},
    };
    // Each setting restarts the count, so every plan sees its calls as 1 to 5. With "@3+", calls 1
    // and 2 succeed and 3 to 5 fail, which gives "..FFF".
    for (const auto& [plan, failing] : plans) {
        ASSERT_EQ(ztst_SetFailures(plan), 0);
        std::string seen;
        for (int call = 1; call <= 5; ++call) {
            char16_t* copy = zstr_Duplicate(u"x");
            seen += copy == nullptr ? 'F' : '.';
            // Frees the copy through its address. Failed calls leave it null, so this also relies
            // on freeing null being allowed.
            zmsc_HeapFreeEx(&copy);
        }
        EXPECT_EQ(seen, failing) << plan;
    }
    // Five plans of five calls make 25 calls, but the count covers only those since the last
    // setting. Failed calls are counted like successful ones.
    EXPECT_EQ(ztst_CallCount("zstr_Duplicate"), 5);
    EXPECT_EQ(ztst_CallCount("zmsc_HeapCalloc"), 0);
    EXPECT_EQ(ztst_CallCount("no_such_operation"), -1);

    // A new setting starts counting again; several entries apply together.
    ASSERT_EQ(ztst_SetFailures("zmsc_HeapCalloc,zstr_Duplicate@2"), 0);
    EXPECT_EQ(ztst_CallCount("zstr_Duplicate"), 0);
    // "zstr_Duplicate@2" lets this first copy through and fails the second, while zmsc_HeapCalloc,
    // named without a number, fails both times below.
    veqtest::OwnedText first(zstr_Duplicate(u"x"));
    veqtest::OwnedText second(zstr_Duplicate(u"x"));
    EXPECT_NE(first.text, nullptr);
    EXPECT_EQ(second.text, nullptr);
    EXPECT_EQ(zmsc_HeapCalloc(1, 1), nullptr);
    EXPECT_EQ(zmsc_HeapCalloc(1, 1), nullptr);
    EXPECT_EQ(ztst_CallCount("zmsc_HeapCalloc"), 2);

    ASSERT_EQ(ztst_SetFailures(nullptr), 0);  // null clears too
    void* block = zmsc_HeapCalloc(1, 1);
    EXPECT_NE(block, nullptr);
    zmsc_HeapFreeEx(&block);
}

TEST_F(FaultSettings, CallsInsideZCommonAreNotCounted) {
    const char16_t* strings[] = {u"a", u"b", u"c"};
    veqtest::OwnedList list(zstr_StringToStringList(3, strings, nullptr));
    ASSERT_NE(list.list, nullptr);
    EXPECT_EQ(zpmg_PutBooleanPreference(u"view", u"grid", 1, nullptr), 0);
    EXPECT_EQ(zpmg_GetBooleanPreference(u"view", u"grid", 0, nullptr), 1);
    EXPECT_EQ(ztst_CallCount("zstr_StringToStringList"), 1);
    EXPECT_EQ(ztst_CallCount("zpmg_PutBooleanPreference"), 1);
    // Operations that zCommon might call on its own behalf. Their zero counts mean that a setting
    // such as "zfio_Open@2" refers to the caller's second open, whatever the library opens
    // internally in between.
    for (const char* inner : {"zstr_StringListAppend", "zstr_Duplicate", "zmsc_HeapCalloc",
                              "zfio_Open", "zfio_Fgets", "zfio_Close", "zfio_Frename",
                              "zfio_FileWriteFormatted", "zfio_MakeDir", "zstr_SplitString"}) {
        EXPECT_EQ(ztst_CallCount(inner), 0) << inner;
    }
}

// Every call counts, whatever it is given: with "operation@2" set, a first call refused for its
// arguments (a null handle or path) is the first, so the failure falls on the real call after it.
TEST_F(FaultSettings, ACallRefusedForItsArgumentsIsCountedAllTheSame) {
    write_bytes(folder / "in.txt", "one\n");
    const std::u16string in = path16(folder / "in.txt");
    const std::u16string never = path16(folder / "never.txt");
    zfio_File* reader = zfio_Open(in.c_str(), u"rb", nullptr);
    zfio_File* writer = zfio_Open(path16(folder / "out.txt").c_str(), u"ab", nullptr);
    // The zfio_Close case needs a handle of its own, because even its failed close releases it.
    // That is why only reader and writer are closed at the end.
    zfio_File* closed = zfio_Open(path16(folder / "closed.txt").c_str(), u"w", nullptr);
    ASSERT_TRUE(reader != nullptr && writer != nullptr && closed != nullptr);
    char16_t line[16];
    struct Case {
        const char* operation;
        bool reports;  // takes a slot: the refusal and the injected failure are reported
        // Each true when the call gave its failure result (an existence test: its true answer).
        std::function<bool(zerr_ErrorReport**)> refused;
        // The same operation with valid arguments, so that only the injected fault can make it
        // fail.
        std::function<bool(zerr_ErrorReport**)> real;
    };
    const Case cases[] = {
        {"zfio_Open", true, [&](auto slot) { return zfio_Open(nullptr, u"w", slot) == nullptr; },
         [&](auto slot) { return zfio_Open(never.c_str(), u"w", slot) == nullptr; }},
        {"zfio_Close", true, [&](auto slot) { return zfio_Close(nullptr, slot) == -1; },
         [&](auto slot) { return zfio_Close(closed, slot) == -1; }},
        {"zfio_FileWriteFormatted", true,
         [&](auto slot) { return zfio_FileWriteFormatted(nullptr, u"x", slot) == -1; },
         [&](auto slot) { return zfio_FileWriteFormatted(writer, u"x", slot) == -1; }},
        {"zfio_Fgets", true,
         [&](auto slot) { return zfio_Fgets(line, 16, nullptr, slot) == nullptr; },
         [&](auto slot) { return zfio_Fgets(line, 16, reader, slot) == nullptr; }},
        {"zfio_Seek", true, [&](auto slot) { return zfio_Seek(nullptr, 2, 0, slot) == -1; },
         [&](auto slot) { return zfio_Seek(reader, 2, 0, slot) == -1; }},
        {"zfio_Tell", true, [&](auto slot) { return zfio_Tell(nullptr, slot) == -1; },
         [&](auto slot) { return zfio_Tell(reader, slot) == -1; }},
        {"zfio_CompatibleFseek", false,
         [&](auto) { return zfio_CompatibleFseek(nullptr, 2, 0) == -1; },
         [&](auto) { return zfio_CompatibleFseek(reader, 2, 0) == -1; }},
        {"zfio_FileExists", true, [&](auto slot) { return zfio_FileExists(nullptr, slot) == 0; },
         [&](auto slot) { return zfio_FileExists(in.c_str(), slot) != 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        // If the refused call were not counted, the real call would be number 1 and would succeed:
        // zfio_Open, for example, would then create never.txt.
        ASSERT_EQ(ztst_SetFailures((std::string(c.operation) + "@2").c_str()), 0);
        // Each call gets its own slot. With a shared one the second report would chain onto the
        // first, and neither could be checked as a single report.
        Slot refused;
        EXPECT_TRUE(c.refused(&refused));
        EXPECT_EQ(ztst_CallCount(c.operation), 1);
        Slot real;
        EXPECT_TRUE(c.real(&real));
        EXPECT_EQ(ztst_CallCount(c.operation), 2);
        ASSERT_EQ(ztst_SetFailures(""), 0);
        const std::u16string name(c.operation, c.operation + std::strlen(c.operation));
        if (c.reports) {
            veqtest::expect_one_report(refused, name, {u"invalid argument"});
            veqtest::expect_one_report(real, name, {u"injected fault"});
        } else {
            // For an operation without a slot the lambdas ignore their argument, so both slots
            // must still be empty.
            EXPECT_TRUE(refused.empty() && real.empty());
        }
    }
    // The failed calls did nothing: the reader is still at the start, the writer wrote nothing.
    EXPECT_EQ(zfio_Tell(reader, nullptr), 0);
    EXPECT_EQ(zfio_Close(reader, nullptr), 0);
    EXPECT_EQ(zfio_Close(writer, nullptr), 0);
    EXPECT_EQ(read_bytes(folder / "out.txt"), "");
    EXPECT_FALSE(exists(folder / "never.txt"));
}

TEST_F(FaultSettings, UnknownNamesAndMalformedEntriesAreRefusedAndChangeNothing) {
    // A setting with one of its calls already used up gives the refused ones something to disturb:
    // both the plan and the count must survive them.
    ASSERT_EQ(ztst_SetFailures("zstr_Duplicate@2"), 0);
    veqtest::OwnedText first(zstr_Duplicate(u"x"));
    ASSERT_NE(first.text, nullptr);
    // An entry is a name, optionally followed by "@", a number from 1 up and one "+". Entries are
    // separated by single commas, with none empty. One bad entry refuses the whole setting, even
    // after a good one, and a number too large for a signed 64-bit integer, such as
    // 10000000000000000000, is refused too.
    for (const char* refused : {"no_such_operation",
                                "zfio_open",
                                "zfio_Open@",
                                "zfio_Open@0",
                                "zfio_Open@x",
                                "zfio_Open@-1",
                                "zfio_Open@1x",
                                "zfio_Open@@1",
                                "zfio_Open@+",
                                "zfio_Open@0+",
                                "zfio_Open@1++",
                                "zfio_Open@+1",
                                "zfio_Open+",
                                ",,",
                                ",",
                                "zfio_Open,",
                                ",zfio_Open",
                                "zstr_Duplicate,no_such_operation",
                                "@1",
                                "zfio_Open@10000000000000000000"}) {
        EXPECT_EQ(ztst_SetFailures(refused), -1) << refused;
    }
    // Still the same setting, its count not reset: this is the second call.
    veqtest::OwnedText second(zstr_Duplicate(u"x"));
    EXPECT_EQ(second.text, nullptr);
    EXPECT_EQ(ztst_CallCount("zstr_Duplicate"), 2);
    Slot slot;
    // Many of the refused settings name zfio_Open, so an open that succeeds shows that no part of
    // them was applied.
    zfio_File* file = zfio_Open(path16(folder / "f").c_str(), u"w", &slot);  // never failed
    EXPECT_NE(file, nullptr) << veqtest::describe(slot.take());
    zfio_Close(file, nullptr);
}

// zCommon's list of failable operations and this suite's cases name the same operations, so an
// operation added to zCommon gets its case here.
TEST_F(FaultSettings, EveryFailableOperationIsListedKnownAndHasItsCase) {
    std::set<std::string> listed;
    // The list is walked by index until the first null, so its length is not repeated here.
    for (int i = 0; const char* name = ztst_FailableOperation(i); ++i) {
        // insert() gives false in second for a name already in the set, which is how a duplicate
        // shows up.
        EXPECT_TRUE(listed.insert(name).second) << name << " is listed twice";
        EXPECT_EQ(ztst_SetFailures(name), 0) << name;
        EXPECT_EQ(ztst_CallCount(name), 0) << name;
    }
    EXPECT_EQ(ztst_FailableOperation(-1), nullptr);
    std::set<std::string> cased;
    for (const FaultCase& c : kFaultCases) cased.insert(c.operation);
    // Comparing the sets finds gaps in both directions: an operation without a case, and a case
    // whose operation is not in the list.
    EXPECT_EQ(listed, cased);
}

// The environment variable is read in a fresh process: a death test re-runs this program.
class FailEnvironment : public ::testing::Test {
  protected:
    // The "threadsafe" style starts the program anew for the child, which therefore reads the
    // variable itself. The "fast" style only forks, so the child could inherit settings already
    // read by the parent.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    // The variable is set in the parent process, so without this it would reach the children of
    // later tests too.
    void TearDown() override { veqtest::unset_environment("ZCOMMON_FAIL"); }
};

#if GTEST_HAS_DEATH_TEST
TEST_F(FailEnvironment, AnUnknownNameEndsTheProcessWithStatusTwo) {
    for (const char* setting : {"no_such_operation", "zstr_Duplicate@0"}) {
        veqtest::set_environment("ZCOMMON_FAIL", setting);
        // If the setting were accepted, the statement would run on to exit(0) and the status would
        // not match. The pattern "." also demands some output on stderr, so the process may not
        // end silently.
        EXPECT_EXIT(
            {
                char16_t* copy = zstr_Duplicate(u"x");
                zmsc_HeapFreeEx(&copy);
                std::exit(0);
            },
            ::testing::ExitedWithCode(2), ".")
            << setting;
    }
}

TEST_F(FailEnvironment, NamedOperationsFailFromTheFirstCall) {
    // Expected in the child: the first copy succeeds and the second fails, the block is null, and
    // of the three quoted strings only the first is made.
    veqtest::set_environment("ZCOMMON_FAIL",
                             "zstr_Duplicate@2,zmsc_HeapCalloc,zstr_QuoteString@2+");
    // Failed expectations inside the child would not reach the parent, so the statement folds all
    // its checks into one exit status: 0 when everything went as set, otherwise 1. The empty
    // pattern accepts any output.
    EXPECT_EXIT(
        {
            char16_t* first = zstr_Duplicate(u"x");
            char16_t* second = zstr_Duplicate(u"x");
            void* block = zmsc_HeapCalloc(1, 1);
            char16_t* quoted[3] = {};
            for (char16_t*& q : quoted) q = zstr_QuoteString(u"x", 1, nullptr);
            bool as_set = first != nullptr && second == nullptr && block == nullptr &&
                          ztst_CallCount("zstr_Duplicate") == 2 && quoted[0] != nullptr &&
                          quoted[1] == nullptr && quoted[2] == nullptr;
            zmsc_HeapFreeEx(&first);
            zmsc_HeapFreeEx(&quoted[0]);
            std::exit(as_set ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
