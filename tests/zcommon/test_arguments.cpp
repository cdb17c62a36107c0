// Arguments no operation can work with: a null path, text, handle or buffer, a negative count, an
// origin or mode out of range. Each operation gives its failure result and, where it takes a slot,
// exactly one report of its own; none crashes, none touches the file system.
#include <functional>
#include <string>
#include <vector>

#include "zcommon_support.h"

namespace {

using veqtest::path16;
using veqtest::Slot;
using veqtest::utf8;

// One row of the tables that check() runs: a label for the trace, a callable that makes one bad
// call and judges its result, and what the slot must hold afterwards. Operations that take no slot
// have an empty reporter, and their callable ignores its parameter; the result alone tells of the
// failure.
struct Case {
    const char* call;
    // The operation whose report the slot then holds; empty: no report.
    std::u16string reporter;
    // Makes the call; true when it gave its failure result.
    std::function<bool(zerr_ErrorReport** slot)> fails;
    // Pieces of the report's message.
    std::vector<std::u16string> pieces = {};
};

// Keeps a reader on in.txt and a writer on out.txt open through each test, so that a row can pair
// one bad argument with an otherwise usable handle. Tests must leave closing both to TearDown, and
// must make no other file in folder before check(), which counts the names there.
class Arguments : public veqtest::ZCommonTest {
  protected:
    void SetUp() override {
        ZCommonTest::SetUp();
        veqtest::write_bytes(folder / "in.txt", "line\n");
        reader = zfio_Open(path16(folder / "in.txt").c_str(), u"r", nullptr);
        // Mode "w" creates out.txt at once, which makes it the second of the two names that
        // check() expects.
        writer = zfio_Open(path16(folder / "out.txt").c_str(), u"w", nullptr);
        // A fatal failure here skips the test body, yet TearDown still runs and is then given the
        // null handle.
        ASSERT_NE(reader, nullptr);
        ASSERT_NE(writer, nullptr);
    }
    void TearDown() override {
        // Both handles go before the base class tears down, in the reverse order of SetUp.
        zfio_Close(reader, nullptr);
        zfio_Close(writer, nullptr);
        ZCommonTest::TearDown();
    }
    // Each row gets a new Slot, so a report left by one row can't chain onto the next and spoil
    // the count of exactly one. The checks inside the loop don't stop it: after a failed row the
    // rest still run, and the trace names the culprit.
    void check(const std::vector<Case>& cases) const {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.call);
            Slot slot;
            EXPECT_TRUE(c.fails(&slot));
            if (c.reporter.empty()) {
                // The slot is emptied for the message only when the expectation fails, since the
                // streamed part isn't evaluated otherwise.
                EXPECT_TRUE(slot.empty()) << veqtest::describe(slot.take());
            } else {
                veqtest::expect_one_report(slot, c.reporter, c.pieces);
            }
        }
        // Nothing was made beside the two files of the fixture.
        size_t names = 0;
        // The iterator doesn't descend, but a directory made by mistake counts as a name just as a
        // file does.
        for ([[maybe_unused]] const auto& entry : veqtest::fs::directory_iterator(folder.path())) {
            ++names;
        }
        EXPECT_EQ(names, 2u);
    }

    // Null until SetUp has opened them, so TearDown never reads an indeterminate pointer.
    zfio_File* reader = nullptr;
    zfio_File* writer = nullptr;
};

// Stands for an absent path, mode, format or text in the rows; a plain nullptr there stands for a
// handle, buffer, list or struct.
const char16_t* const kNull = nullptr;
const std::u16string kInvalid = u"invalid argument";

TEST_F(Arguments, FileHandlesAndTheirArguments) {
    const std::u16string in = path16(folder / "in.txt");
    // Filled beforehand so that a failed Fgets that wrote into it anyway would show after the
    // rows.
    char16_t line[16] = u"untouched";
    // The rows share reader and writer and run in order, before the locals they capture by
    // reference go. A size of 1 leaves Fgets room for the terminator only, so it could never hand
    // over a character; the Seek rows use offset 0, which leaves the origin as the only fault.
    check({
        {"Open: no path",
         u"zfio_Open",
         [&](auto slot) { return zfio_Open(kNull, u"r", slot) == nullptr; },
         {u"Cannot open file : " + kInvalid}},
        {"Open: no mode",
         u"zfio_Open",
         [&](auto slot) { return zfio_Open(in.c_str(), kNull, slot) == nullptr; },
         {in}},
        {"Close: no handle",
         u"zfio_Close",
         [&](auto slot) { return zfio_Close(nullptr, slot) == -1; },
         {u"No file handle: " + kInvalid}},
        {"Write: no handle",
         u"zfio_FileWriteFormatted",
         [&](auto slot) { return zfio_FileWriteFormatted(nullptr, u"x", slot) == -1; },
         {kInvalid}},
        {"Write: no format",
         u"zfio_FileWriteFormatted",
         [&](auto slot) { return zfio_FileWriteFormatted(writer, kNull, slot) == -1; },
         {u"out.txt: " + kInvalid}},
        {"Fgets: no handle",
         u"zfio_Fgets",
         [&](auto slot) { return zfio_Fgets(line, 16, nullptr, slot) == nullptr; },
         {kInvalid}},
        {"Fgets: no buffer",
         u"zfio_Fgets",
         [&](auto slot) { return zfio_Fgets(nullptr, 16, reader, slot) == nullptr; },
         {u"in.txt: " + kInvalid}},
        {"Fgets: no room for a character",
         u"zfio_Fgets",
         [&](auto slot) { return zfio_Fgets(line, 1, reader, slot) == nullptr; },
         {kInvalid}},
        {"Seek: no handle",
         u"zfio_Seek",
         [&](auto slot) { return zfio_Seek(nullptr, 0, 0, slot) == -1; },
         {kInvalid}},
        {"Seek: an origin below 0",
         u"zfio_Seek",
         [&](auto slot) { return zfio_Seek(reader, 0, -1, slot) == -1; },
         {kInvalid}},
        {"Tell: no handle",
         u"zfio_Tell",
         [&](auto slot) { return zfio_Tell(nullptr, slot) == -1; },
         {kInvalid}},
        {"CompatibleFseek: no handle", u"",
         [&](auto) { return zfio_CompatibleFseek(nullptr, 0, 0) == -1; }},
        {"CompatibleFseek: an origin below 0", u"",
         [&](auto) { return zfio_CompatibleFseek(reader, 0, -1) == -1; }},
    });
    EXPECT_EQ(utf8(line), "untouched");
    // The read handle is where it was: every failed call left it alone.
    EXPECT_EQ(zfio_Tell(reader, nullptr), 0);
    // The position alone wouldn't show lost content, so the whole line is read back as well.
    EXPECT_EQ(utf8(veqtest::read_all(reader, 16)), "line\n");
}

TEST_F(Arguments, NamesInTheFileSystem) {
    const std::u16string in = path16(folder / "in.txt");
    // The high surrogate ends the string, so no unit follows that could complete the pair.
    const std::u16string lone = path16(folder / "x") + u"\xD800";
    // A high surrogate before a unit above the low ones is no pair.
    const std::u16string not_a_pair = path16(folder / "x") + u"\xD800\xE000";
    // FileExists gives 0 for a missing file too, so only the report tells a bad argument from that
    // answer. The Open row uses "w": were the name accepted, a third file would appear and break
    // the count. In the FileCopy and Frename rows the other path is a file that exists, leaving
    // one fault per row.
    check({
        {"FileExists: no path",
         u"zfio_FileExists",
         [&](auto slot) { return zfio_FileExists(kNull, slot) == 0; },
         {kInvalid}},
        {"FileNameExistAsFileOrDir: no path",
         u"zfio_FileNameExistAsFileOrDir",
         [&](auto slot) { return zfio_FileNameExistAsFileOrDir(kNull, slot) == 0; },
         {kInvalid}},
        {"FileUnlink: no path",
         u"zfio_FileUnlink",
         [&](auto slot) { return zfio_FileUnlink(kNull, slot) == -1; },
         {kInvalid}},
        {"MakeDir: no path",
         u"zfio_MakeDir",
         [&](auto slot) { return zfio_MakeDir(kNull, 0755, slot) == -1; },
         {kInvalid}},
        {"FileCopy: no source",
         u"zfio_FileCopy",
         [&](auto slot) { return zfio_FileCopy(kNull, in.c_str(), nullptr, nullptr, slot) == -1; },
         {kInvalid}},
        {"FileCopy: no target",
         u"zfio_FileCopy",
         [&](auto slot) { return zfio_FileCopy(in.c_str(), kNull, nullptr, nullptr, slot) == -1; },
         {kInvalid}},
        {"Open: no surrogate pair",
         u"zfio_Open",
         [&](auto slot) { return zfio_Open(not_a_pair.c_str(), u"w", slot) == nullptr; },
         {u"unpaired surrogate"}},
        {"Frename: no old name", u"", [&](auto) { return zfio_Frename(kNull, in.c_str()) != 0; }},
        {"Frename: no new name", u"", [&](auto) { return zfio_Frename(in.c_str(), kNull) != 0; }},
        {"Frename: a lone surrogate in the old name", u"",
         [&](auto) { return zfio_Frename(lone.c_str(), in.c_str()) != 0; }},
        {"Frename: a lone surrogate in the new name", u"",
         [&](auto) { return zfio_Frename(in.c_str(), lone.c_str()) != 0; }},
    });
    // The count of names would miss a file that was truncated, or renamed to another name in the
    // folder; its content shows both.
    EXPECT_EQ(veqtest::read_bytes(folder / "in.txt"), "line\n");
}

TEST_F(Arguments, ListsTextAndTime) {
    // Valid one-element arrays, so that in the rows with a count of -1 only the count is wrong.
    const char16_t* const strings[] = {u"a"};
    const int32_t values[] = {1};
    char16_t buffer[8] = u"kept";
    ztim_Fields fields{};
    const int64_t time = 0;
    check({
        {"StringToStringList: a negative count",
         u"zstr_StringToStringList",
         [&](auto slot) { return zstr_StringToStringList(-1, strings, slot) == nullptr; },
         {kInvalid}},
        {"StringToStringList: no strings",
         u"zstr_StringToStringList",
         [&](auto slot) { return zstr_StringToStringList(1, nullptr, slot) == nullptr; },
         {kInvalid}},
        {"LongToStringList: a negative count",
         u"zstr_LongToStringList",
         [&](auto slot) { return zstr_LongToStringList(-1, values, slot) == nullptr; },
         {kInvalid}},
        {"LongToStringList: no values",
         u"zstr_LongToStringList",
         [&](auto slot) { return zstr_LongToStringList(2, nullptr, slot) == nullptr; },
         {kInvalid}},
        {"SplitString: no text", u"",
         [&](auto) { return zstr_SplitString(kNull, u",") == nullptr; }},
        {"SubString: no text", u"", [&](auto) { return zstr_SubString(kNull, u"a") == nullptr; }},
        {"Text_sprintf: no buffer", u"",
         [&](auto) { return ztxt_Text_sprintf(nullptr, 8, u"x") == -1; }},
        {"Text_sprintf: no format", u"",
         [&](auto) { return ztxt_Text_sprintf(buffer, 8, kNull) == -1; }},
        {"Localtime: no fields", u"",
         [&](auto) { return ztim_Localtime(nullptr, &time) == nullptr; }},
        {"Localtime: no time", u"",
         [&](auto) { return ztim_Localtime(&fields, nullptr) == nullptr; }},
        {"Strftime: no buffer", u"",
         [&](auto) { return ztim_Strftime(nullptr, 8, u"%Y", &fields) == 0; }},
    });
    // The Text_sprintf row without a format was given this buffer and must not have written to it.
    EXPECT_EQ(utf8(buffer), "kept");
    // Strftime empties a buffer it was given, also when it has nothing to write into it.
    EXPECT_EQ(ztim_Strftime(buffer, 8, kNull, &fields), 0u);
    EXPECT_EQ(utf8(buffer), "");
    // Filled again because the call before emptied it; otherwise the next check would pass even if
    // Strftime did nothing.
    ztxt_Text_strcpy(buffer, u"kept");
    EXPECT_EQ(ztim_Strftime(buffer, 8, u"%Y", nullptr), 0u);
    EXPECT_EQ(utf8(buffer), "");
}

// A null text reads as no text: length 0, no number, found nowhere.
TEST(NullText, ReadsAsNoText) {
    // Points at itself merely to be non-null, so that the null found afterwards must have been
    // stored by the call.
    char16_t* end = reinterpret_cast<char16_t*>(&end);
    EXPECT_EQ(ztxt_Text_strtod(nullptr, &end), 0.0);
    EXPECT_EQ(end, nullptr);
    EXPECT_EQ(ztxt_Text_strlen(nullptr), 0u);
    EXPECT_EQ(ztxt_Text_atoi(nullptr), 0);
    EXPECT_EQ(ztxt_Text_strstr(nullptr, u"a"), nullptr);
    EXPECT_EQ(ztxt_Text_strstr(u"a", nullptr), nullptr);
    // The copy of no text is null, not an empty string.
    EXPECT_EQ(zstr_Duplicate(nullptr), nullptr);
}

// The accessors answer for no report too, so a caller may walk past the end of a chain.
TEST(NullReport, AccessorsGiveNothing) {
    EXPECT_EQ(zerr_ReportFunction(nullptr), nullptr);
    EXPECT_EQ(zerr_ReportLine(nullptr), 0);
    EXPECT_EQ(zerr_ReportSeverity(nullptr), 0);
    EXPECT_EQ(zerr_ReportMessage(nullptr), nullptr);
    EXPECT_EQ(zerr_ReportPrevious(nullptr), nullptr);
    EXPECT_EQ(ztst_CallCount(nullptr), -1);

    // A report without a function name or a format has empty ones, never null ones.
    zerr_ErrorReport* report = zerr_CreateErrorReport(nullptr, 3, 2, nullptr, nullptr);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(utf8(zerr_ReportFunction(report)), "");
    EXPECT_EQ(utf8(zerr_ReportMessage(report)), "");
    // The line given at creation is kept although both texts were absent.
    EXPECT_EQ(zerr_ReportLine(report), 3);
    standin_ReleaseErrorReport(report);
}

}  // namespace
