// The strict zCommon is in force: every way in which it fails a use beyond what a host's zCommon
// promises, so that the strict build cannot quietly become the ordinary one. Built only there.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <type_traits>

#include "zcommon.h"

namespace {

namespace fs = std::filesystem;

// Positions are 32 bits; the list's count is not read by name, its entries are.
static_assert(std::is_same_v<zfio_Position, int32_t>);
// Comparing the whole pointer type pins the parameters as well as the result, so a change of width
// in either stops the build instead of being converted silently at a call.
static_assert(std::is_same_v<decltype(&zfio_Tell), int32_t (*)(zfio_File*, zerr_ErrorReport**)>);
static_assert(std::is_same_v<decltype(&zfio_CompatibleFseek), int (*)(zfio_File*, int32_t, int)>);
// The test has to be a template: only for a dependent type does a missing member make the requires
// expression false. Written directly against the list type, it would be a compile error.
template <class List>
constexpr bool kHasCountMember = requires(List list) {
    list.count;
};
static_assert(!kHasCountMember<zstr_StringList>);
static_assert(offsetof(zstr_StringList, strings) > offsetof(zstr_StringList, entry_count));

// Releases the chain a slot holds when it goes.
struct Slot {
    // Null means that no failure was reported, which is what the tests compare it with.
    zerr_ErrorReport* report = nullptr;
    Slot() = default;
    // A copy would hold the same chain and release it a second time, so a slot can be neither
    // copied nor assigned.
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { standin_ReleaseErrorReport(report); }
    // Lets a test write &slot where an operation wants the address of a report pointer. The
    // address of the Slot itself therefore can't be had with a plain &; std::addressof would be
    // needed.
    zerr_ErrorReport** operator&() { return &report; }
};

// Gives the name of the function that the slot's report blames, or an empty string when there is
// none, so one comparison covers both success and failure. The name is copied, so the result
// doesn't depend on the report staying alive.
std::u16string function_of(const Slot& slot) {
    const char16_t* function = zerr_ReportFunction(slot.report);
    return function == nullptr ? u"" : function;
}

// A fresh folder, and a preferences file of the test's own in it.
class Strict : public ::testing::Test {
  protected:
    // The random number keeps test processes that run at the same time out of each other's
    // folders. The preferences variable is overwritten even if the environment already has one, so
    // a user's own setting isn't used. If the last assertion fails, GoogleTest skips the test body
    // but still runs TearDown.
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("zcommon-strict-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder);
        setenv("ZCOMMON_PREFERENCES", (folder / "preferences").c_str(), 1);
        ASSERT_EQ(ztst_SetFailures(""), 0);
    }
    void TearDown() override {
        ztst_SetFailures("");
        unsetenv("ZCOMMON_PREFERENCES");
        // With an error code given, a folder that can't be removed doesn't throw out of TearDown.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Returns a string by value, so a caller may use c_str() on it only within the same full
    // expression, or must keep the string in a variable.
    std::u16string at(const char* name) const { return (folder / name).u16string(); }
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before a test opens it. Binary mode keeps carriage returns and byte order marks as given.
    void write(const char* name, const std::string& bytes) const {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    // A fatal assertion can't be used in a function that returns a value, so a failed open is only
    // recorded here and null is returned. Callers assert on the handle themselves before using it.
    zfio_File* open(const char* name, const char16_t* mode) {
        Slot slot;
        zfio_File* file = zfio_Open(at(name).c_str(), mode, &slot);
        EXPECT_NE(file, nullptr);
        return file;
    }
    void close(zfio_File* file) {
        Slot slot;
        zfio_Close(file, &slot);
        EXPECT_EQ(slot.report, nullptr);
    }
    std::u16string line(zfio_File* file) {
        char16_t buffer[64];
        Slot slot;
        // The buffer is read only after a successful call, since it is uninitialised until then.
        // The end of the file or a failure gives a marker that none of the expected lines equals.
        return zfio_Fgets(buffer, 64, file, &slot) == nullptr ? u"<none>" : buffer;
    }

    fs::path folder;
};

using StrictDeathTest = Strict;

// EXPECT_DEATH runs its statement in a child process, so an abort, or anything done before it,
// leaves the test's own objects as they were. The expected text is a regular expression, hence the
// escaped parentheses.
TEST_F(StrictDeathTest, NullListsAndSlotsWhereNoneIsAcceptedAbort) {
    Slot slot;
    EXPECT_DEATH(zstr_StringListDelete(nullptr, &slot),
                 "zCommon \\(strict\\): zstr_StringListDelete: null list");
    // Kept in a variable because the lambdas below take its c_str() only when they are called.
    const std::u16string path = at("file");
    const char16_t* one[] = {u"x"};
    const int32_t number[] = {1};
    // Each call is wrapped so that it runs only inside the child process. Some pass null for the
    // handle or list as well, as zfio_Close does, and must still complain of the slot: that check
    // has to come before any use of the other arguments.
    const std::pair<const char*, std::function<void()>> slotted[] = {
        {"zfio_Open", [&] { zfio_Open(path.c_str(), u"r", nullptr); }},
        {"zfio_Close", [] { zfio_Close(nullptr, nullptr); }},
        {"zfio_FileWriteFormatted", [] { zfio_FileWriteFormatted(nullptr, u"x", nullptr); }},
        {"zfio_Fgets", [] { zfio_Fgets(nullptr, 2, nullptr, nullptr); }},
        {"zfio_FileExists", [&] { zfio_FileExists(path.c_str(), nullptr); }},
        {"zfio_FileNameExistAsFileOrDir",
         [&] { zfio_FileNameExistAsFileOrDir(path.c_str(), nullptr); }},
        {"zfio_FileUnlink", [&] { zfio_FileUnlink(path.c_str(), nullptr); }},
        {"zfio_FileCopy",
         [&] { zfio_FileCopy(path.c_str(), path.c_str(), nullptr, nullptr, nullptr); }},
        {"zfio_MakeDir", [&] { zfio_MakeDir(path.c_str(), 0700, nullptr); }},
        {"zstr_StringListAppend", [] { zstr_StringListAppend(nullptr, u"x", nullptr); }},
        {"zstr_StringToStringList", [&] { zstr_StringToStringList(1, one, nullptr); }},
        {"zstr_LongToStringList", [&] { zstr_LongToStringList(1, number, nullptr); }},
        {"zstr_StringListCount", [] { zstr_StringListCount(nullptr, nullptr); }},
        {"zstr_QuoteString", [] { zstr_QuoteString(u"x", 1, nullptr); }},
        {"zpmg_GetBooleanPreference", [] { zpmg_GetBooleanPreference(u"c", u"k", 0, nullptr); }},
        {"zpmg_PutBooleanPreference", [] { zpmg_PutBooleanPreference(u"c", u"k", 1, nullptr); }},
    };
    for (const auto& [operation, call] : slotted) {
        // The operation's name is part of the pattern, so an abort raised under another function's
        // name doesn't pass.
        EXPECT_DEATH(call(), std::string("zCommon \\(strict\\): ") + operation + ": null slot")
            << operation;
    }
    zstr_StringList* list = zstr_StringListAppend(nullptr, u"x", &slot);
    ASSERT_NE(list, nullptr);
    // Only the child attempts this deletion. The list still belongs to the test, which deletes it
    // properly on the next line.
    EXPECT_DEATH(zstr_StringListDelete(list, nullptr), "zstr_StringListDelete: null slot");
    zstr_StringListDelete(list, &slot);
}

// The nulls that a host's zCommon does accept.
TEST_F(Strict, AcceptedNullsPass) {
    write("file", "one\n");
    zfio_File* file = open("file", u"rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(zfio_Seek(file, 0, 0, nullptr), 1);
    EXPECT_GT(zfio_Tell(file, nullptr), 0);
    close(file);
    Slot slot;
    zstr_StringList* list = zstr_StringListAppend(nullptr, nullptr, &slot);  // a new, empty list
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(zstr_ListEntryCount(list), 0);
    zstr_StringListDelete(list, &slot);
    const char16_t* strings[] = {u"a", nullptr};
    list = zstr_StringToStringList(2, strings, &slot);
    ASSERT_NE(list, nullptr);
    // A null entry isn't dropped: it counts, and is stored as an empty string that can be read
    // like the others.
    EXPECT_EQ(zstr_ListEntryCount(list), 2);
    EXPECT_EQ(std::u16string(list->strings[1]), u"");
    zstr_StringListDelete(list, &slot);
    void* none = nullptr;
    zmsc_HeapFreeEx(&none);
    zerr_ErrorReport* report = zerr_CreateErrorReport(u"f", 1, 1, nullptr, u"%s", u"m");
    EXPECT_EQ(std::u16string(zerr_ReportMessage(report)), u"m");
    // This report was returned directly and isn't held by a Slot, so it must be released by hand.
    standin_ReleaseErrorReport(report);
    // One slot served all the list calls above, so this single check covers them together.
    EXPECT_EQ(slot.report, nullptr);
}

// Whether a seek took effect is told by the next line: its return value is no answer.
TEST_F(Strict, ToldPositionsFallAreNeverZeroAndOnlyTheirHandleTakesThemBack) {
    write("file", "one\ntwo\nthree\n");
    zfio_File* file = open("file", u"rb");
    ASSERT_NE(file, nullptr);
    const zfio_Position start = zfio_Tell(file, nullptr);
    EXPECT_EQ(line(file), u"one\n");
    const zfio_Position second = zfio_Tell(file, nullptr);
    EXPECT_EQ(line(file), u"two\n");
    const zfio_Position third = zfio_Tell(file, nullptr);
    // Only the last position is compared with zero; the falling order checked next carries the
    // result over to the two larger ones.
    EXPECT_GT(third, 0);
    EXPECT_LT(second, start);
    EXPECT_LT(third, second);

    zfio_CompatibleFseek(file, second, 1);  // told, but not from the start: no effect
    // The handle hasn't moved since the third tell, so this also shows that telling the same place
    // again gives the same value.
    EXPECT_EQ(zfio_Tell(file, nullptr), third);
    zfio_CompatibleFseek(file, second, 0);
    EXPECT_EQ(line(file), u"two\n");

    Slot slot;
    // Offset 4 is the length of "one\n", so the next line read is the second.
    EXPECT_EQ(zfio_Seek(file, 4, 0, &slot), 1);  // zfio_Seek keeps byte offsets
    EXPECT_EQ(line(file), u"two\n");
    close(file);
}

// A value its handle never told aborts; so does the value of a failed tell that was given a slot,
// where the caller could see the failure. A failed tell given no slot is one its caller cannot
// see: its value is taken back without effect.
TEST_F(StrictDeathTest, ASeekToAValueNotToldAbortsButAfterAnUnseenFailedTell) {
    write("file", "one\ntwo\n");
    zfio_File* file = open("file", u"rb");
    zfio_File* other = open("file", u"rb");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(other, nullptr);
    const zfio_Position first = zfio_Tell(file, nullptr);
    EXPECT_EQ(line(file), u"one\n");
    EXPECT_EQ(line(other), u"one\n");
    // Both handles stand at offset 4 of the same file, but only this one has told a position
    // there. What counts is which handle told the value, not whether the place exists.
    const zfio_Position told_by_other = zfio_Tell(other, nullptr);  // never by file
    const char* refusal = "zCommon \\(strict\\): zfio_CompatibleFseek: position";
    // At this point no tell has failed, so -1 is refused like any other untold value. Each seek
    // dies in a child, which leaves the file standing after its first line for the checks further
    // down.
    for (const zfio_Position never : {0, -1, first - 1, told_by_other}) {
        EXPECT_DEATH(zfio_CompatibleFseek(file, never, 0), refusal) << never;
    }

    ASSERT_EQ(ztst_SetFailures("zfio_Tell"), 0);
    Slot slot;
    ASSERT_EQ(zfio_Tell(file, &slot), -1);  // its caller sees the failure
    EXPECT_EQ(function_of(slot), u"zfio_Tell");
    EXPECT_DEATH(zfio_CompatibleFseek(file, -1, 0), refusal);
    // The pardon for an unseen failure belongs to the handle whose tell failed: after this call,
    // -1 is still refused for the first handle and accepted for the second.
    ASSERT_EQ(zfio_Tell(other, nullptr), -1);  // unseen, but by the other handle
    EXPECT_DEATH(zfio_CompatibleFseek(file, -1, 0), refusal);
    zfio_CompatibleFseek(other, -1, 0);  // no abort, and no effect
    EXPECT_EQ(line(other), u"two\n");

    // The same handle now has a failed tell without a slot, so its -1 is accepted. The position
    // stays at offset 4, which is why "two" comes next.
    ASSERT_EQ(zfio_Tell(file, nullptr), -1);
    zfio_CompatibleFseek(file, -1, 0);
    EXPECT_EQ(line(file), u"two\n");
    // Accepting -1 doesn't open the door to other untold values.
    EXPECT_DEATH(zfio_CompatibleFseek(file, first - 1, 0), refusal);  // still never told
    ASSERT_EQ(ztst_SetFailures(""), 0);
    zfio_CompatibleFseek(file, first, 0);  // what was told is still taken back
    EXPECT_EQ(line(file), u"one\n");
    close(other);
    close(file);
}

TEST_F(Strict, AnOffsetBeyondThirtyTwoBitsCannotBeTold) {
    write("file", "one\n");
    zfio_File* file = open("file", u"rb");
    ASSERT_NE(file, nullptr);
    Slot slot;
    // The results fit a position of INT32_MAX minus the offset: offset INT32_MAX - 1 tells 1,
    // while one byte more would tell 0, which a position may not be, so that tell fails with -1.
    // Seeking past the end of this four-byte file is itself allowed.
    ASSERT_EQ(zfio_Seek(file, INT32_MAX - 1, 0, &slot), 1);
    EXPECT_EQ(zfio_Tell(file, &slot), 1);
    ASSERT_EQ(zfio_Seek(file, INT32_MAX, 0, &slot), 1);
    EXPECT_EQ(zfio_Tell(file, &slot), -1);
    EXPECT_EQ(function_of(slot), u"zfio_Tell");
    close(file);
}

TEST_F(Strict, TrueAnswersAreTwoAndMinusOneByTurns) {
    write("file", "x");
    Slot slot;
    ASSERT_EQ(zpmg_PutBooleanPreference(u"c", u"k", 1, &slot), 1);
    // Earlier calls in the same process may have left the turn at either value, so the first
    // answer is taken as found and the rest are worked out from it. If it is 2, the true answers
    // that follow must be -1, 2, -1 and 2. The turn is shared by the file, text and preference
    // functions.
    const int first = zfio_FileExists(at("file").c_str(), &slot);
    ASSERT_TRUE(first == 2 || first == -1) << first;
    const int second = first == 2 ? -1 : 2;
    EXPECT_EQ(ztxt_Text_isspace('a'), 0);  // false answers do not take a turn
    EXPECT_EQ(zfio_FileExists(at("missing").c_str(), &slot), 0);
    EXPECT_EQ(ztxt_Text_isspace(' '), second);
    EXPECT_EQ(zfio_FileNameExistAsFileOrDir(folder.u16string().c_str(), &slot), first);
    EXPECT_EQ(zpmg_GetBooleanPreference(u"c", u"k", 0, &slot), second);
    EXPECT_EQ(zpmg_GetBooleanPreference(u"c", u"missing", 0, &slot), 0);
    EXPECT_EQ(zpmg_GetBooleanPreference(u"c", u"missing", 1, &slot), first);  // a true default
    EXPECT_EQ(slot.report, nullptr);
}

// "Non-zero if it exists" is the file test's whole promise: a directory exists too.
TEST_F(Strict, TheFileTestCountsADirectory) {
    fs::create_directory(folder / "dir");
    Slot slot;
    // The name is tried with a trailing slash too, as both spellings must be found.
    for (const char* name : {"dir", "dir/"}) {
        EXPECT_NE(zfio_FileExists(at(name).c_str(), &slot), 0) << name;
        EXPECT_NE(zfio_FileNameExistAsFileOrDir(at(name).c_str(), &slot), 0) << name;
    }
    EXPECT_EQ(zfio_FileExists(at("dir/missing").c_str(), &slot), 0);
    EXPECT_EQ(slot.report, nullptr);
}

TEST_F(Strict, SeekAndStoringAPreferenceGiveOneOnSuccessAndZeroOnFailure) {
    write("file", "one\n");
    zfio_File* file = open("file", u"rb");
    ASSERT_NE(file, nullptr);
    // Seek and store have a slot each, because the seek's still holds a report when the store's is
    // expected to be empty.
    Slot seek;
    EXPECT_EQ(zfio_Seek(file, 2, 0, &seek), 1);
    // 7 is no valid origin, so this failure comes from the argument itself. The store's failure
    // below is brought about by ztst_SetFailures instead.
    EXPECT_EQ(zfio_Seek(file, 0, 7, &seek), 0);
    EXPECT_EQ(function_of(seek), u"zfio_Seek");
    close(file);
    Slot store;
    EXPECT_EQ(zpmg_PutBooleanPreference(u"c", u"k", 1, &store), 1);
    EXPECT_EQ(store.report, nullptr);
    ASSERT_EQ(ztst_SetFailures("zpmg_PutBooleanPreference"), 0);
    EXPECT_EQ(zpmg_PutBooleanPreference(u"c", u"k", 0, &store), 0);
    EXPECT_EQ(function_of(store), u"zpmg_PutBooleanPreference");
}

// What these operations return is given to nobody: 0, 1, -1 and 7 by turns, success or not.
// The slot alone tells a failure (a seek to a told position has none: its effect tells).
TEST_F(Strict, ReturnValuesNobodyIsGivenVaryAndTheSlotTellsAFailure) {
    write("source", "bytes\n");
    zfio_File* reading = open("source", u"rb");
    zfio_File* writing = open("out", u"w");
    ASSERT_NE(reading, nullptr);
    ASSERT_NE(writing, nullptr);
    const zfio_Position start = zfio_Tell(reading, nullptr);
    // Builds a numbered path in the test's folder, such as "copy3", so that repeated calls don't
    // meet each other's files.
    auto name = [&](const char* stem, int i) { return at((stem + std::to_string(i)).c_str()); };
    struct Case {
        const char* operation;
        std::function<int(int, Slot&)> call;  // the i-th call, on names of its own
    };
    const Case cases[] = {
        {"zfio_Close", [&](int, Slot& slot) { return zfio_Close(open("source", u"rb"), &slot); }},
        {"zfio_FileWriteFormatted",
         [&](int, Slot& slot) { return zfio_FileWriteFormatted(writing, u"%d\n", &slot, 1); }},
        {"zfio_FileUnlink",
         [&](int i, Slot& slot) {
             // Each unlink gets a file made just before it, so success has something to remove and
             // a failure leaves something behind to find.
             write(("doomed" + std::to_string(i)).c_str(), "x");
             return zfio_FileUnlink(name("doomed", i).c_str(), &slot);
         }},
        {"zfio_FileCopy",
         [&](int i, Slot& slot) {
             return zfio_FileCopy(at("source").c_str(), name("copy", i).c_str(), nullptr, nullptr,
                                  &slot);
         }},
        {"zfio_MakeDir",
         [&](int i, Slot& slot) { return zfio_MakeDir(name("dir", i).c_str(), 0700, &slot); }},
        {"zfio_CompatibleFseek",
         [&](int, Slot&) { return zfio_CompatibleFseek(reading, start, 0); }},
    };
    for (const Case& c : cases) {
        // Widens the name one character at a time, which is enough because the operation names are
        // plain ASCII.
        const std::u16string operation(c.operation, c.operation + std::strlen(c.operation));
        const bool has_slot = operation != u"zfio_CompatibleFseek";
        for (const bool failing : {false, true}) {
            SCOPED_TRACE(std::string(c.operation) + (failing ? " failing" : ""));
            ASSERT_EQ(ztst_SetFailures(failing ? c.operation : ""), 0);
            std::set<int> results;
            // Four calls in a row meet all four values wherever the turn stands at the start, so
            // the set must come out complete. Failing calls use the numbers 4 to 7, which keeps
            // their files apart from those of the successful calls, 0 to 3.
            for (int i = 0; i < 4; ++i) {
                Slot slot;
                results.insert(c.call(failing ? i + 4 : i, slot));
                EXPECT_EQ(function_of(slot), failing && has_slot ? operation : u"");
            }
            EXPECT_EQ(results, (std::set<int>{-1, 0, 1, 7}));
        }
    }
    ASSERT_EQ(ztst_SetFailures(""), 0);
    EXPECT_EQ(line(reading), u"bytes\n");  // the seeks that did not fail took effect
    close(reading);
    // The output has to be closed before it is read back. It then holds four lines, one for each
    // successful write, and nothing from the four failing ones.
    close(writing);
    std::ifstream written(folder / "out", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "1\n1\n1\n1\n");
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // Files 0 to 3 were unlinked and 4 to 7 survive their failed unlinks. Copies and folders
        // are the other way round: they exist only where the call succeeded.
        EXPECT_EQ(fs::exists(folder / ("doomed" + std::to_string(i))), i >= 4);
        EXPECT_EQ(fs::exists(folder / ("copy" + std::to_string(i))), i < 4);
        EXPECT_EQ(fs::is_directory(folder / ("dir" + std::to_string(i))), i < 4);
    }
}

TEST_F(Strict, TextReadingKeepsTheCarriageReturnAndSkipsTheByteOrderMark) {
    // The literal is split after the mark because a hexadecimal escape takes in as many hex digits
    // as follow, and the "a" of the text would be read as one of them.
    write("file",
          "\xEF\xBB\xBF"
          "a\r\nb\r\n");
    zfio_File* file = open("file", u"r");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(line(file), u"a\r\n");
    EXPECT_EQ(line(file), u"b\r\n");
    Slot slot;
    // Going back to offset 0 lands before the mark, which must be skipped again and not appear in
    // the line.
    ASSERT_EQ(zfio_Seek(file, 0, 0, &slot), 1);
    EXPECT_EQ(line(file), u"a\r\n");
    close(file);
}

TEST_F(Strict, HeapBlocksAreOnlyEightAlignedAndFreeingLeavesThePointer) {
    for (size_t size : std::initializer_list<size_t>{0, 1, 8, 16, 24, 100, 4096}) {
        auto* block = static_cast<unsigned char*>(zmsc_HeapCalloc(1, size));
        ASSERT_NE(block, nullptr) << size;
        // A remainder of exactly 8 means that the block is aligned to 8 and never to 16, so code
        // that counts on more meets the problem on each run instead of by chance. Size 0 must give
        // a real block as well.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 8u) << size;
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << size << " at " << i;
        // The free function takes the address of a void pointer, so a separate variable is passed.
        // Afterwards its value is only compared, never followed.
        void* pointer = block;
        zmsc_HeapFreeEx(&pointer);
        EXPECT_EQ(pointer, block);
    }
    void* copy = zstr_Duplicate(u"text");  // zCommon's own blocks too
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 16, 8u);
    zmsc_HeapFreeEx(&copy);
}

TEST_F(StrictDeathTest, FormatsHoldOnlyStringsCharactersDecimalsAndPercent) {
    char16_t buffer[64];
    // The width counts the sign: 7 with "%-+5d" gives "+7" and three spaces, and -3 with "%05d"
    // gives "-0003". The result, 23, is the number of characters without the terminator.
    EXPECT_EQ(
        ztxt_Text_sprintf(buffer, 64, u"%s|%c|%-+5d|%05d|% d|%#d|%%", u"ab", u'x', 7, -3, 4, 5),
        23);
    EXPECT_EQ(std::u16string(buffer), u"ab|x|+7   |-0003| 4|5|%");
    // Refused are other conversion letters, precisions, a starred width, length modifiers and a
    // lone percent sign. The last format shows that a good conversion in front doesn't excuse a
    // bad one after it.
    for (const char16_t* format : {u"%x", u"%i", u"%u", u"%f", u"%g", u"%5.2d", u"%.3s", u"%*d",
                                   u"%ld", u"%lld", u"%hd", u"%zd", u"%", u"%d %p"}) {
        EXPECT_DEATH(ztxt_Text_sprintf(buffer, 64, format, 1, 2),
                     "zCommon \\(strict\\): ztxt_Text_sprintf: unsupported conversion");
    }
    // The message quotes just the offending conversion, not the text around it.
    EXPECT_DEATH(ztxt_Text_sprintf(buffer, 64, u"at %5.1f", 1.0), "\"%5.1f\"");
    write("out", "");
    zfio_File* file = open("out", u"w");
    ASSERT_NE(file, nullptr);
    Slot slot;
    // The other formatting functions apply the same rule, each under its own name in the message.
    EXPECT_DEATH(zfio_FileWriteFormatted(file, u"%u", &slot, 1u),
                 "zfio_FileWriteFormatted: unsupported conversion \"%u\"");
    EXPECT_DEATH(zerr_CreateErrorReport(u"f", 1, 1, nullptr, u"%x", 1),
                 "zerr_CreateErrorReport: unsupported conversion \"%x\"");
    close(file);
}

// Uses no fixture, since lists need neither a folder nor a preferences file.
TEST(StrictList, EntriesAreReadByIndexAndCountedByAccessor) {
    Slot slot;
    zstr_StringList* list = zstr_SplitString(u"a,b,c", u",");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(zstr_ListEntryCount(list), 3);
    EXPECT_EQ(zstr_StringListCount(list, &slot), 3);
    // The field agrees with both accessors. Reading it under this name compiles, while the name
    // "count" is ruled out by the assertion at the top.
    EXPECT_EQ(list->entry_count, 3);
    EXPECT_EQ(std::u16string(list->strings[2]), u"c");
    zstr_StringListDelete(list, &slot);
    // A null list counts as empty for this accessor, which takes no slot.
    EXPECT_EQ(zstr_ListEntryCount(nullptr), 0);
}

}  // namespace
