// Deleting, renaming and copying one file: the tests made before the change and their order, the
// bytes on disk after each call, that a refused call leaves every file as it was, that a copy
// killed part-way leaves no target, and that a FIFO or a device is never copied.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "app.h"
#include "subprocess.h"
#include "timed_call.h"

using veqtest::call;
using veqtest::expect_report;
using veqtest::path16;
using veqtest::read_bytes;
using veqtest::utf8;
using veqtest::write_bytes;

namespace {

class FileOperations : public veqtest::AppTest {
  protected:
    std::u16string at(const std::string& name) const { return path16(folder / name); }
};

// Bytes a text conversion would not keep: CR LF, a lone CR, NUL, invalid UTF-8, a byte-order mark.
constexpr char kSourceData[] = "\xEF\xBB\xBFline\r\nlone\r\0\xFF\xC0\xAF end";
const std::string kSourceBytes(kSourceData, sizeof kSourceData - 1);
const std::string kTargetBytes = "older target\n";

TEST_F(FileOperations, EachOperationChangesTheDiskAsAsked) {
    write_bytes(folder / "doomed", "x");
    auto outcome = call(u"veqfdelete", {at("doomed")});
    EXPECT_FALSE(outcome.reported() || outcome.result.has_value());
    EXPECT_FALSE(std::filesystem::exists(folder / "doomed"));

    write_bytes(folder / "source", kSourceBytes);
    outcome = call(u"veqfcopy", {at("source"), at("copy \u00e9")});
    EXPECT_FALSE(outcome.reported() || outcome.result.has_value());
    EXPECT_EQ(read_bytes(folder / "source"), kSourceBytes);
    EXPECT_EQ(read_bytes(folder / "copy \u00e9"), kSourceBytes);

    std::filesystem::create_directory(folder / "sub");
    outcome = call(u"veqfmove", {at("source"), path16(folder / "sub" / "moved")});
    EXPECT_FALSE(outcome.reported() || outcome.result.has_value());
    EXPECT_FALSE(std::filesystem::exists(folder / "source"));
    EXPECT_EQ(read_bytes(folder / "sub" / "moved"), kSourceBytes);
}

TEST_F(FileOperations, MissingSourceIsReportedAndTheTargetNeverTested) {
    write_bytes(folder / "target", kTargetBytes);
    for (const std::u16string function : {u"veqfdelete", u"veqfmove", u"veqfcopy"}) {
        SCOPED_TRACE(veqtest::utf8(function));
        ASSERT_EQ(ztst_SetFailures(""), 0);
        std::vector<std::u16string> arguments = {at("missing")};
        if (function != u"veqfdelete") arguments.push_back(at("target"));
        expect_report(call(function, arguments), function,
                      utf8(u"File " + at("missing") + u" does not exist"));
        EXPECT_EQ(ztst_CallCount("zfio_FileExists"), 1);
        EXPECT_EQ(read_bytes(folder / "target"), kTargetBytes);
    }
}

// Only ordinary files exist for these functions, as the stand-in's file test answers: a directory
// is never deleted, moved or copied. A host's file test may count directories (the strict
// zCommon does): then the unlink of a directory fails and is reported, the existing target
// refuses the move and the copy, and again nothing is lost.
TEST_F(FileOperations, ADirectoryIsNeverDeletedMovedOrCopied) {
    write_bytes(folder / "target", kTargetBytes);
    std::filesystem::create_directory(folder / "dir");
    const std::string absent = utf8(u"File " + at("dir") + u" does not exist");
    const std::string taken = utf8(u"File " + at("target") + u" already exists");
    struct Case {
        std::u16string function;
        std::string message;
        std::vector<std::u16string> causes;
    };
    const Case ordinary[] = {
        {u"veqfdelete", absent, {}}, {u"veqfmove", absent, {}}, {u"veqfcopy", absent, {}}};
    const Case counted[] = {{u"veqfdelete", "Error deleting file", {u"zfio_FileUnlink"}},
                            {u"veqfmove", taken, {}},
                            {u"veqfcopy", taken, {}}};
    for (const Case& c : veqtest::kStrictZCommon ? counted : ordinary) {
        SCOPED_TRACE(veqtest::utf8(c.function));
        std::vector<std::u16string> arguments = {at("dir")};
        if (c.function != u"veqfdelete") arguments.push_back(at("target"));
        expect_report(call(c.function, arguments), c.function, c.message, c.causes);
        EXPECT_EQ(read_bytes(folder / "target"), kTargetBytes);
        EXPECT_TRUE(std::filesystem::is_directory(folder / "dir"));
        EXPECT_TRUE(std::filesystem::is_empty(folder / "dir"));
    }
}

TEST_F(FileOperations, AnExistingTargetIsNeverReplaced) {
    write_bytes(folder / "source", kSourceBytes);
    write_bytes(folder / "target", kTargetBytes);
    for (const std::u16string function : {u"veqfmove", u"veqfcopy"}) {
        SCOPED_TRACE(veqtest::utf8(function));
        expect_report(call(function, {at("source"), at("target")}), function,
                      utf8(u"File " + at("target") + u" already exists"));
        // The same name on both sides is an existing target too.
        expect_report(call(function, {at("source"), at("source")}), function,
                      utf8(u"File " + at("source") + u" already exists"));
        EXPECT_EQ(read_bytes(folder / "source"), kSourceBytes);
        EXPECT_EQ(read_bytes(folder / "target"), kTargetBytes);
    }
}

TEST_F(FileOperations, ATargetTheTestDoesNotSeeIsStillNotReplaced) {
    write_bytes(folder / "source", kSourceBytes);
    // The stand-in's existence test answers for files only, so a directory passes it as a free
    // name; the rename and the copy themselves then refuse it. (A file test that counts
    // directories, as the strict zCommon's does, refuses it as an existing name.)
    std::filesystem::create_directory(folder / "dir");
    if (veqtest::kStrictZCommon) {
        const std::string taken = utf8(u"File " + at("dir") + u" already exists");
        expect_report(call(u"veqfmove", {at("source"), at("dir")}), u"veqfmove", taken);
        expect_report(call(u"veqfcopy", {at("source"), at("dir")}), u"veqfcopy", taken);
    } else {
        expect_report(call(u"veqfmove", {at("source"), at("dir")}), u"veqfmove",
                      "Error renaming file");
        expect_report(call(u"veqfcopy", {at("source"), at("dir")}), u"veqfcopy",
                      "Error copying file", {u"zfio_FileCopy"});
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder / "dir"));
    EXPECT_EQ(read_bytes(folder / "source"), kSourceBytes);

    // A file that appears after the test: the operations the functions end with are given a
    // target that exists, and leave it whole.
    write_bytes(folder / "late", kTargetBytes);
    EXPECT_NE(zfio_Frename(at("source").c_str(), at("late").c_str()), 0);
    zerr_ErrorReport* slot = nullptr;
    // The copy is judged by its report: a host's zCommon gives no return value.
    zfio_FileCopy(at("source").c_str(), at("late").c_str(), nullptr, nullptr, &slot);
    EXPECT_EQ(veqtest::take_reports(slot).size(), 1u);
    EXPECT_EQ(read_bytes(folder / "late"), kTargetBytes);
    EXPECT_EQ(read_bytes(folder / "source"), kSourceBytes);
}

TEST_F(FileOperations, FailuresOfTheSystemAreReportedAndChangeNothing) {
    struct Case {
        std::u16string function;
        const char* failing;
        bool target_exists;
        std::u16string message;              // "<target>" stands for the target's path
        std::vector<std::u16string> causes;  // the zCommon operation whose report travels with it
    };
    const Case cases[] = {
        // An existing file whose test failed: the test's error decides.
        {u"veqfdelete",
         "zfio_FileExists",
         false,
         u"Error checking file status",
         {u"zfio_FileExists"}},
        {u"veqfdelete", "zfio_FileUnlink", false, u"Error deleting file", {u"zfio_FileUnlink"}},
        {u"veqfmove",
         "zfio_FileExists@1",
         false,
         u"Error checking file status",
         {u"zfio_FileExists"}},
        {u"veqfmove",
         "zfio_FileExists@2",
         false,
         u"Error checking file status",
         {u"zfio_FileExists"}},
        // An existing target is the answer; the test's error travels inside it.
        {u"veqfmove",
         "zfio_FileExists@2",
         true,
         u"File <target> already exists",
         {u"zfio_FileExists"}},
        {u"veqfmove", "zfio_Frename", false, u"Error renaming file", {}},
        {u"veqfcopy",
         "zfio_FileExists@1",
         false,
         u"Error checking file status",
         {u"zfio_FileExists"}},
        {u"veqfcopy",
         "zfio_FileExists@2",
         false,
         u"Error checking file status",
         {u"zfio_FileExists"}},
        {u"veqfcopy",
         "zfio_FileExists@2",
         true,
         u"File <target> already exists",
         {u"zfio_FileExists"}},
        {u"veqfcopy", "zfio_FileCopy", false, u"Error copying file", {u"zfio_FileCopy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(veqtest::utf8(c.function) + " failing " + c.failing);
        write_bytes(folder / "source", kSourceBytes);
        std::filesystem::remove(folder / "target");
        if (c.target_exists) write_bytes(folder / "target", kTargetBytes);
        std::vector<std::u16string> arguments = {at("source")};
        if (c.function != u"veqfdelete") arguments.push_back(at("target"));
        std::u16string message = c.message;
        if (const size_t mark = message.find(u"<target>"); mark != message.npos) {
            message.replace(mark, 8, at("target"));
        }
        ASSERT_EQ(ztst_SetFailures(c.failing), 0);
        expect_report(call(c.function, arguments), c.function, utf8(message), c.causes);
        EXPECT_EQ(read_bytes(folder / "source"), kSourceBytes);
        EXPECT_EQ(read_bytes(folder / "target"),
                  c.target_exists ? std::optional(kTargetBytes) : std::nullopt);
    }
    // A missing file whose test failed: the missing file is the answer, with the error inside.
    ASSERT_EQ(ztst_SetFailures("zfio_FileExists"), 0);
    expect_report(call(u"veqfdelete", {at("missing")}), u"veqfdelete",
                  utf8(u"File " + at("missing") + u" does not exist"), {u"zfio_FileExists"});
}

// The temporary files of copies in folder: a name, ".veqcopy-" and 16 hex digits.
std::vector<std::filesystem::path> temporaries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const size_t mark = name.rfind(".veqcopy-");
        if (mark != name.npos && name.size() == mark + 9 + 16) found.push_back(entry.path());
    }
    return found;
}

// A copy is whole or absent for every target name: also where "<name>.veqcopy-<16 hex>" would
// pass the 255 bytes a name may have, the temporary file (its name shortened by whole
// characters) takes the bytes, never the target.
TEST_F(FileOperations, ACopyKilledPartWayLeavesNoTargetAndARetryCopiesWhole) {
    // Some hundred MiB, sparse: made at once, and far more than is copied before the kill.
    constexpr std::uintmax_t kSize = std::uintmax_t{256} << 20;
    write_bytes(folder / "big", "");
    std::filesystem::resize_file(folder / "big", kSize);
    const veqtest::EnvironmentChanges plain = {{"VEQ_LIBRARY", std::nullopt},
                                               {"ZCOMMON_FAIL", std::nullopt}};
    std::string accented;
    for (int i = 0; i < 127; ++i) accented += "\xC3\xA9";  // 254 bytes of e acute
    std::vector<std::string> names = {"copy", std::string(230, 'c'), std::string(244, 'c'),
                                      accented + "x"};
#ifndef _WIN32
    // Wine's MoveFileExW refuses a new name of 255 units (ERROR_ALREADY_EXISTS), which Windows
    // takes: the longest name is tried natively only.
    names.push_back(std::string(255, 'c'));
#endif
    for (const std::string& name : names) {
        SCOPED_TRACE(std::to_string(name.size()) + " bytes");
        const std::filesystem::path target = folder.path() / veqtest::utf16(name);
        const std::vector<std::u16string> copy = {u"call", u"veqfcopy", at("big"), path16(target)};
        veqtest::ChildProcess run(veqtest::veqhost_path(), copy, plain, std::string());
        ASSERT_TRUE(run.started());
        std::filesystem::path temporary;
        const auto partial_temporary = [&] {
            for (const auto& found : temporaries(folder.path())) {
                std::error_code error;
                const std::uintmax_t size = std::filesystem::file_size(found, error);
                if (!error && size >= (std::uintmax_t{1} << 20) && size < kSize) {
                    temporary = found;
                    return true;
                }
            }
            return false;
        };
        const bool partial = veqtest::wait_until(partial_temporary, std::chrono::seconds(10));
        run.kill();
        const int exit_code = run.wait();
        std::error_code missing;
        const std::uintmax_t target_size = std::filesystem::file_size(target, missing);
        ASSERT_TRUE(partial) << "no partial temporary file was seen; the target "
                             << (missing ? "is absent" : "holds " + std::to_string(target_size));
        ASSERT_EQ(exit_code, veqtest::killed_exit_code())
            << "the copy was not killed part-way: " << run.out() << run.err();
        const std::string temporary_name = veqtest::utf8(temporary.filename().u16string());
        EXPECT_LE(temporary_name.size(), 255u);
        const std::string kept = temporary_name.substr(0, temporary_name.size() - 25);
        EXPECT_EQ(kept, name.substr(0, kept.size()));  // a beginning of the name, whole characters
        // 255 less the 25 of ".veqcopy-" and the digits, in bytes (on Windows in UTF-16 units,
        // where the accented name fits whole; under Wine, whose files have UTF-8 names beneath,
        // it gets the name that fits any system: 76 units, here 152 bytes).
#ifdef _WIN32
        const bool whole_or_short = name != accented + "x" || kept.size() == 152;
        EXPECT_TRUE(whole_or_short) << kept.size();
        if (name != accented + "x") {
            EXPECT_EQ(kept.size(), std::min<size_t>(name.size(), 230));
        }
#else
        EXPECT_EQ(kept.size(), std::min<size_t>(name.size(), 230));
#endif
        EXPECT_FALSE(std::filesystem::exists(target));
        // The killed process could not remove its temporary file; it is partial and never the copy.
        EXPECT_LT(std::filesystem::file_size(temporary), kSize);

        const auto retry = veqtest::run_process(veqtest::veqhost_path(), copy, plain);
        EXPECT_EQ(retry.exit_code, 0) << retry.out << retry.err;
        EXPECT_EQ(retry.out, "result: null\n");
        EXPECT_EQ(std::filesystem::file_size(target), kSize);
        EXPECT_EQ(temporaries(folder.path()), std::vector{temporary});
        std::filesystem::remove(target);
        std::filesystem::remove(temporary);
    }
}

// A FIFO or a device as the source is refused at once: a FIFO would wait for a writer for ever,
// /dev/zero would fill the disk.
TEST_F(FileOperations, ASourceThatIsNoRegularFileIsRefusedAtOnce) {
    std::vector<std::string> sources;
    if (!veqtest::make_fifo(folder / "pipe")) sources.push_back(veqtest::utf8(at("pipe")));
#ifndef _WIN32
    sources.push_back("/dev/zero");
#endif
    if (sources.empty()) GTEST_SKIP() << "this system makes no FIFO and has no /dev/zero";
    // Should /dev/zero be copied after all, the copy stops at this size instead of the disk's.
    std::optional<veqtest::FileSizeLimit> limit;
    if (!veqtest::file_size_limit_unavailable()) limit.emplace(std::uintmax_t{16} << 20);
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        const auto answer =
            veqtest::call_in_time(u"veqfcopy", {veqtest::utf16(source), at("copy")});
        veqtest::expect_refused(
            answer, "veqfcopy", "Error copying file", "zfio_FileCopy",
            "Cannot copy " + source + " to " + veqtest::utf8(at("copy")) + ": not a regular file");
        EXPECT_FALSE(std::filesystem::exists(folder / "copy"));
        EXPECT_TRUE(temporaries(folder.path()).empty());
    }
}

}  // namespace
