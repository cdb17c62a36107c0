// Hostile inputs through the exports: huge arguments, no arguments at all, invalid UTF-16,
// directories and files in each other's places, unreadable files, a line of 100 MiB without a
// line end, a history beyond 2 GiB. None may crash, leak, write past a buffer or lose a byte; each
// gives the answer or the report a user would expect.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app.h"
#include "registry.h"

using veqtest::call;
using veqtest::path16;
using veqtest::read_bytes;
using veqtest::utf8;
using veqtest::write_bytes;

namespace {

namespace fs = std::filesystem;

struct Signature {
    std::u16string name;
    size_t count;  // arguments of its typical call
};

// Every function with the argument count it takes (the getters take none), from the library's
// own table.
const std::vector<Signature> kFunctions = [] {
    std::vector<Signature> all;
    for (const veq::FunctionInfo& info : veq::kFunctions) {
        all.push_back({info.name, static_cast<size_t>(info.count)});
    }
    return all;
}();

bool is_getter(const std::u16string& name) {
    return name.rfind(u"Get", 0) == 0;
}

class HostileInputs : public veqtest::AppTest {
  protected:
    std::u16string at(const std::string& name) const { return path16(folder / name); }
};

TEST_F(HostileInputs, NoArgumentsAndANullVector) {
    for (const Signature& function : kFunctions) {
        SCOPED_TRACE(utf8(function.name));
        const auto outcome = call(function.name, {});  // count 0, null vector
        if (is_getter(function.name)) {
            EXPECT_FALSE(outcome.reported());
            ASSERT_TRUE(outcome.result.has_value());
            EXPECT_EQ(outcome.result->size(), 1u);
        } else {
            EXPECT_FALSE(outcome.result.has_value());
            ASSERT_EQ(outcome.reports.size(), 1u);
            EXPECT_EQ(outcome.reports[0].function, function.name);
        }
    }
    EXPECT_TRUE(fs::is_empty(folder.path()) ||
                (fs::exists(folder / "preferences") && !fs::is_directory(folder / "preferences")));
}

// A host that passes its count with no vector, or null entries in the vector: every missing
// argument is taken for the empty string.
TEST_F(HostileInputs, NullVectorsAndNullArguments) {
    for (const Signature& function : kFunctions) {
        SCOPED_TRACE(utf8(function.name));
        const int32_t count = function.count == 0 ? 1 : static_cast<int32_t>(function.count);
        const std::vector<const char16_t*> nulls(static_cast<size_t>(count), nullptr);
        for (const char16_t* const* vector :
             {static_cast<const char16_t* const*>(nullptr), nulls.data()}) {
            zerr_ErrorReport* slot = nullptr;
            zstr_StringList* result =
                veqtest::function(function.name)(nullptr, nullptr, count, vector, &slot);
            for (int32_t i = 0; result != nullptr && i < zstr_ListEntryCount(result); ++i) {
                EXPECT_NE(result->strings[i], nullptr);
            }
            veqtest::delete_list(result);
            for (const auto& report : veqtest::take_reports(slot)) {
                EXPECT_FALSE(report.message.empty());
            }
        }
    }
    // One null among given arguments: the others are kept.
    const std::u16string log = at("log.txt");
    const char16_t* const arguments[] = {log.c_str(), nullptr, u"value"};
    zerr_ErrorReport* slot = nullptr;
    EXPECT_EQ(veqtest::function(u"veqfappendtag")(nullptr, nullptr, 3, arguments, &slot), nullptr);
    EXPECT_TRUE(veqtest::take_reports(slot).empty());
    const auto bytes = read_bytes(folder / "log.txt");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->substr(0, bytes->find_first_of("\r\n")), ":value");
    const char16_t* const no_name[] = {nullptr};
    auto* const name = veqtest::function(u"veqformatname")(nullptr, nullptr, 1, no_name, &slot);
    ASSERT_NE(name, nullptr);
    ASSERT_EQ(zstr_ListEntryCount(name), 1);
    EXPECT_EQ(std::u16string(name->strings[0]), u"\"" + std::u16string(20, u' ') + u"\"");
    veqtest::delete_list(name);
    EXPECT_TRUE(veqtest::take_reports(slot).empty());
}

// A megabyte in every argument: names and values are cut where the functions cut them, texts
// written whole, and a path that long cannot be opened, which is reported.
TEST_F(HostileInputs, ArgumentsOfAMegabyte) {
    const std::u16string huge(1 << 20, u'x');
    for (const Signature& function : kFunctions) {
        SCOPED_TRACE(utf8(function.name));
        const auto outcome = call(function.name, std::vector<std::u16string>(function.count, huge));
        for (const auto& report : outcome.reports) EXPECT_FALSE(report.message.empty());
        if (outcome.result) {
            for (const auto& entry : *outcome.result) EXPECT_LE(entry.size(), huge.size() + 2);
        }
    }
    EXPECT_EQ(call(u"veqformatname", {huge}).result,
              std::vector<std::u16string>{u"\"" + std::u16string(20, u'x') + u"\""});
    EXPECT_EQ(call(u"veqdreadonly", {huge}).result, std::vector<std::u16string>{u"1"});
    const auto stored = call(u"SetVEQImagePath", {huge});
    EXPECT_FALSE(stored.reported());
    EXPECT_EQ(call(u"GetVEQImagePath", {}).result, std::vector<std::u16string>{huge});

    // Texts of a megabyte into real files: every byte arrives.
    const std::string text(1 << 20, 'y');
    EXPECT_FALSE(call(u"veqfappend", {at("log.txt"), veqtest::utf16(text)}).reported());
    const auto log = read_bytes(folder / "log.txt");
    ASSERT_TRUE(log.has_value());
    EXPECT_EQ(log->size(), text.size() + (log->size() > text.size() + 1 ? 2 : 1));
    EXPECT_EQ(log->substr(0, text.size()), text);
    EXPECT_FALSE(call(u"sch_param", {at("p.sch"), veqtest::utf16(text)}).reported());
    EXPECT_EQ(read_bytes(folder / "p.sch"), "\t>>  " + text + "\n");
}

// Lone surrogates and reversed pairs: a path holding one opens nothing, a text holding one is
// written with U+FFFD in its place, and names keep them as given.
TEST_F(HostileInputs, InvalidUtf16InPathsAndTexts) {
    const std::u16string lone_high(1, char16_t(0xD800));
    const std::u16string lone_low(1, char16_t(0xDC00));
    const std::u16string reversed = lone_low + lone_high;
    for (const std::u16string& bad : {lone_high, lone_low, reversed}) {
        SCOPED_TRACE(utf8(bad));
        const std::u16string path = at("bad") + bad;
        for (const Signature& function : kFunctions) {
            if (function.count == 0) continue;
            SCOPED_TRACE(utf8(function.name));
            std::vector<std::u16string> arguments(function.count, u"text" + bad);
            arguments[0] = path;
            const auto outcome = call(function.name, arguments);
            for (const auto& report : outcome.reports) EXPECT_FALSE(report.message.empty());
        }
        // Nothing was made under another name.
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            EXPECT_EQ(entry.path().filename().string().rfind("bad", 0), std::string::npos)
                << entry.path();
        }
        EXPECT_TRUE(call(u"veqfreadsig", {path}).reported());
        EXPECT_TRUE(call(u"sch_getimg", {path}).reported());
        EXPECT_EQ(call(u"veqdreadonly", {path}).result, std::vector<std::u16string>{u"1"});

        std::filesystem::remove(folder / "log.txt");
        EXPECT_FALSE(call(u"veqfappendtag", {at("log.txt"), u"t" + bad, bad + u"v"}).reported());
        const auto bytes = read_bytes(folder / "log.txt");
        ASSERT_TRUE(bytes.has_value());
        // Each unpaired unit becomes one U+FFFD.
        std::string replaced;
        for (size_t i = 0; i < bad.size(); ++i) replaced += "\xEF\xBF\xBD";
        EXPECT_EQ(bytes->substr(0, bytes->find_first_of("\r\n")),
                  "t" + replaced + ":" + replaced + "v");
        EXPECT_EQ(call(u"veqnospaces", {bad}).result,
                  std::vector<std::u16string>{u"\"" + bad + u"\""});
    }
}

TEST_F(HostileInputs, DirectoriesWhereFilesAreExpectedAndTheReverse) {
    fs::create_directory(folder / "dir");
    const std::u16string dir = at("dir");
    const std::vector<std::vector<std::u16string>> file_calls = {
        {u"veqfdelete", dir},
        {u"veqfmove", dir, at("b")},
        {u"veqfcopy", dir, at("b")},
        {u"veqfappend", dir, u"x"},
        {u"veqfappendtag", dir, u"t", u"v"},
        {u"veqfreadsig", dir},
        {u"veqfreadconfig", dir},
        {u"sch_create", dir},
        {u"sch_entry", dir, u"S", u"o"},
        {u"sch_param", dir, u"p"},
        {u"sch_getcorenv", dir},
        {u"sch_getasd", dir},
        {u"sch_getaps", dir},
        {u"sch_getimg", dir},
        {u"sch_getreport", dir},
    };
    for (const auto& c : file_calls) {
        SCOPED_TRACE(utf8(c[0]));
        const auto outcome = call(c[0], std::vector<std::u16string>(c.begin() + 1, c.end()));
        // The stand-in's file test answers zero for a directory. The strict one counts it, as a
        // host's may: then the rename, which a directory does not refuse, renames it whole.
        if (veqtest::kStrictZCommon && c[0] == u"veqfmove") {
            EXPECT_FALSE(outcome.reported());
            ASSERT_TRUE(fs::is_directory(folder / "b"));
            EXPECT_TRUE(fs::is_empty(folder / "b"));
            fs::rename(folder / "b", folder / "dir");
            continue;
        }
        EXPECT_TRUE(outcome.reported());
        EXPECT_TRUE(fs::is_directory(folder / "dir"));
        EXPECT_TRUE(fs::is_empty(folder / "dir"));
        EXPECT_FALSE(fs::exists(folder / "b"));
    }
    // A file where a directory is expected.
    write_bytes(folder / "plain", "kept\n");
    const auto created = call(u"veqdcreate", {at("plain")});
    ASSERT_EQ(created.reports.size(), 2u);
    EXPECT_EQ(created.reports[0].message, u"veqdcreate could not create directory");
    EXPECT_EQ(call(u"veqdreadonly", {at("plain") + u"/"}).result,
              std::vector<std::u16string>{u"1"});
    EXPECT_EQ(read_bytes(folder / "plain"), "kept\n");
}

// A file that opens but cannot be read: every read fails, and the readers say so.
void expect_unreadable(const std::u16string& unreadable) {
    const auto signature = call(u"veqfreadsig", {unreadable});
    ASSERT_GE(signature.reports.size(), 2u);
    EXPECT_EQ(signature.reports[0].message, u"Error reading file");
    EXPECT_EQ(signature.reports[1].function, u"zfio_Fgets");
    const auto table = call(u"veqfreadconfig", {unreadable});
    ASSERT_GE(table.reports.size(), 2u);
    EXPECT_EQ(table.reports[0].message, u"Error closing file");
    EXPECT_EQ(table.reports[1].function, u"zfio_Fgets");
    ASSERT_TRUE(table.result.has_value());
    EXPECT_EQ(table.result->size(), 40u * 11u);
    for (const char16_t* query :
         {u"sch_getcorenv", u"sch_getasd", u"sch_getaps", u"sch_getimg", u"sch_getreport"}) {
        SCOPED_TRACE(utf8(query));
        const auto outcome = call(query, {unreadable});
        EXPECT_EQ(outcome.result, std::vector<std::u16string>{u""});
        ASSERT_GE(outcome.reports.size(), 2u);
        EXPECT_EQ(outcome.reports[0].message, u"Error closing file");
        EXPECT_EQ(outcome.reports[1].function, u"zfio_Fgets");
    }
}

TEST_F(HostileInputs, AFileThatCannotBeRead) {
    if (const auto memory = veqtest::file_whose_reads_fail()) {
        SCOPED_TRACE("the process's own memory, whose offset 0 is never mapped");
        expect_unreadable(path16(*memory));
    }
    // Every system: a file whose every read fails as a failing disk makes it fail.
    SCOPED_TRACE("every read failing");
    write_bytes(folder / "plot12.sch", "| t | CORRECT | a.corenv\n\t>>  x\n");
    ASSERT_EQ(ztst_SetFailures("zfio_Fgets"), 0);
    expect_unreadable(at("plot12.sch"));
}

void write_one_long_line(const fs::path& path, const std::string& start, size_t size,
                         char filler = 'z') {
    std::ofstream out(path, std::ios::binary);
    out << start;
    const std::string block(1 << 20, filler);
    for (size_t written = start.size(); written < size; written += block.size()) {
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min(block.size(), size - written)));
    }
    ASSERT_TRUE(out.good());
}

// 100 MiB in one line without a line end: each reader takes it in pieces and answers.
TEST_F(HostileInputs, OneLineOfAHundredMebibytes) {
    constexpr size_t kSize = size_t{100} << 20;
    write_one_long_line(folder / "long.sch", "| t | CORRECT | a.corenv ", kSize);
    for (const char16_t* query :
         {u"sch_getcorenv", u"sch_getasd", u"sch_getaps", u"sch_getimg", u"sch_getreport"}) {
        SCOPED_TRACE(utf8(query));
        const auto outcome = call(query, {at("long.sch")});
        EXPECT_FALSE(outcome.reported());
        ASSERT_TRUE(outcome.result.has_value());
        EXPECT_FALSE(outcome.result->empty());
    }
    fs::rename(folder / "long.sch", folder / "long.sig");
    // The pieces are lines of their own: the second is the header line, whose first word is
    // taken (the rest of the line is one word).
    const auto signature = call(u"veqfreadsig", {at("long.sig")});
    EXPECT_FALSE(signature.reported());
    ASSERT_TRUE(signature.result.has_value());
    ASSERT_EQ(signature.result->size(), 1u);
    EXPECT_EQ(signature.result->at(0), u"\"" + std::u16string(1023, u'z') + u"\"");
    // A table line arrives in pieces of 64 characters, each a row when it starts with a name;
    // blanks after the first row end the table there.
    write_one_long_line(folder / "long.cfg", "plot12 RUN", kSize, ' ');
    const auto table = call(u"veqfreadconfig", {at("long.cfg")});
    EXPECT_FALSE(table.reported());
    ASSERT_TRUE(table.result.has_value());
    ASSERT_EQ(table.result->size(), 40u * 11u);
    EXPECT_EQ(table.result->at(0), u"\"plot12              \"");
    EXPECT_EQ(table.result->at(1), u"RUN");
    EXPECT_EQ(fs::file_size(folder / "long.cfg"), kSize);
}

// A history of more than 2 GiB, sparse: the step found beyond 2 GiB is answered, also when the
// core process stands before the gap.
TEST_F(HostileInputs, AHistoryBeyondTwoGibibytes) {
    if (veqtest::kStrictZCommon) GTEST_SKIP() << veqtest::kBeyondTwoGibibytes;
    const fs::path history = folder / "big.sch";
    {
        std::ofstream out(history, std::ios::binary);
        out << "Processing History File for big.img\n| t | PROCESS | big.zyrta\n";
        out.seekp((std::streamoff{5} << 29) /* 2.5 GiB */);
        out << "\n| t | CORRECT | late.corenv\n\t>>  found\n";
        if (!out.good()) GTEST_SKIP() << "no room for a sparse file";
    }
    ASSERT_GT(fs::file_size(history), std::uintmax_t{1} << 31);
    const auto outcome = call(u"sch_getcorenv", {path16(history)});
    fs::remove(history);
    EXPECT_FALSE(outcome.reported());
    EXPECT_EQ(outcome.result, (std::vector<std::u16string>{u"late.corenv", u"found"}));
}

}  // namespace

namespace {

// Texts are cut at 20 units. A character outside the Basic Multilingual Plane (two units) whose
// halves a cut would part is left out whole: the text is one unit shorter, and a padded name gets
// one blank more, so its width stays 20 units.
TEST_F(HostileInputs, NoCutPartsTheHalvesOfACharacter) {
    const std::u16string face = u"\U0001F600";  // two units
    const std::u16string a18(18, u'a');
    struct Cut {
        const char* title;
        std::u16string text;  // what the argument or the file holds at the place
        std::u16string kept;  // the first 20 units, or 19 before a pair
    };
    const Cut cuts[] = {
        {"the pair just inside the limit", a18 + face + u"b", a18 + face},
        {"the pair at the limit", a18 + u"a" + face + u"b", a18 + u"a"},
        {"the pair just past the limit", a18 + u"aa" + face, a18 + u"aa"},
    };
    const auto quoted = [](const std::u16string& text) { return u"\"" + text + u"\""; };
    const auto padded = [](std::u16string text) { return text.append(20 - text.size(), u' '); };
    // The history a query reads, with one keyword line after its step's entry.
    const auto history = [&](const std::string& output, const std::u16string& line) {
        write_bytes(folder / "plot12.sch",
                    "| 02/03/24 10:00:01 | STEP | " + output + "\n\t>>  " + utf8(line) + "\n");
        return std::vector<std::u16string>{at("plot12.sch")};
    };
    struct Place {
        const char16_t* function;
        std::function<std::vector<std::u16string>(const std::u16string&)> arguments;
        size_t entry;  // the result's entry that holds the cut text
        std::function<std::u16string(const std::u16string&)> shown;
    };
    const auto argument = [](const std::u16string& text) {
        return std::vector<std::u16string>{text};
    };
    const Place places[] = {
        {u"veqformatname", argument, 0, [&](auto kept) { return quoted(padded(kept)); }},
        {u"veqnamezml", argument, 0, [&](auto kept) { return quoted(kept + u".zml"); }},
        {u"veqnospaces", argument, 0, quoted},
        {u"veqfreadconfig",
         [&](const std::u16string& text) {
             write_bytes(folder / "table.cfg", utf8(text) + " RUN\n");
             return std::vector<std::u16string>{at("table.cfg")};
         },
         0, [&](auto kept) { return quoted(padded(kept)); }},
        {u"sch_getasd", [&](auto text) { return history("p.asd", u"FRACTION = " + text); }, 1,
         [](auto kept) { return kept; }},
        {u"sch_getaps", [&](auto text) { return history("p.aps", u"THRESHOLD=" + text); }, 1,
         [](auto kept) { return kept; }},
        {u"sch_getimg", [&](auto text) { return history("p.img", u"TOLERANCE " + text); }, 1,
         [](auto kept) { return kept; }},
        {u"sch_getreport",
         [&](auto text) { return history("p.report", u"IMPORTANCE VALID=" + text); }, 1,
         [](auto kept) { return kept; }},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(utf8(place.function));
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(cut.title);
            const auto outcome = call(place.function, place.arguments(cut.text));
            EXPECT_FALSE(outcome.reported());
            ASSERT_TRUE(outcome.result.has_value());
            ASSERT_GT(outcome.result->size(), place.entry);
            EXPECT_EQ(utf8(outcome.result->at(place.entry)), utf8(place.shown(cut.kept)));
        }
    }
}

}  // namespace
