// Conditions a user's machine brings and a call in the test program cannot: a veqhost run killed
// part-way, runs writing one history at once, a file the user may not read, and the FIFOs and
// links that only some systems make.
#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "subprocess.h"

namespace {

namespace fs = std::filesystem;
using veqtest::ChildProcess;
using veqtest::ProcessResult;
using veqtest::quoted;
using Words = std::vector<std::u16string>;

// veqhost as every user starts it: the library beside it, nothing injected.
const veqtest::EnvironmentChanges kPlainVeqhost = {{"VEQ_LIBRARY", std::nullopt},
                                                   {"ZCOMMON_FAIL", std::nullopt}};

class RealConditions : public ::testing::Test {
  protected:
    veqtest::TempFolder folder;
};

// Far more calls than can run between the first line reaching the disk and the kill.
constexpr int kSteps = 100000;

TEST_F(RealConditions, ARunKilledPartWayLeavesOnlyWholeLines) {
    const fs::path history = folder / "plot12.sch";
    std::string script = "sch_create " + quoted(folder / "plot12.img") + "\n";
    for (int step = 1; step <= kSteps; ++step) {
        script += "sch_param " + quoted(history) + " \"step " + std::to_string(step) + "\"\n";
    }
    ChildProcess run(veqtest::veqhost_path(), {u"run", u"-"}, kPlainVeqhost);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.write_input(script));
    run.close_input();  // the script is read whole before its first call

    const std::string header = "Processing History File for plot12.img\n";
    ASSERT_TRUE(veqtest::wait_until(veqtest::file_reaches(history, header.size()))) << run.err();
    run.kill();
    ASSERT_EQ(run.wait(), veqtest::killed_exit_code()) << "the run was not killed part-way";

    const std::string written = veqtest::read_bytes(history).value_or("");
    ASSERT_EQ(written.substr(0, header.size()), header);
    size_t at = header.size();
    int steps = 0;
    while (at < written.size()) {
        const std::string line = "\t>>  step " + std::to_string(steps + 1) + "\n";
        ASSERT_EQ(written.substr(at, line.size()), line) << "after " << steps << " whole lines";
        at += line.size();
        ++steps;
    }
    EXPECT_LT(steps, kSteps);
}

// A copy killed at any moment leaves its target absent or whole, never partial: to a short path,
// and to a path of 4 071 bytes in a folder of 4 000, beside which no temporary name, however
// short, keeps within the system's limit on a path's length (4 096 on Linux).
TEST_F(RealConditions, ACopyKilledPartWayLeavesItsTargetAbsentOrWhole) {
    std::string bytes(size_t{48} * 1024 * 1024, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
    const fs::path source = folder / "source.img";
    veqtest::write_bytes(source, bytes);
    fs::path deep = folder.path();
    while (deep.string().size() + 201 < 4000) deep /= std::string(200, 'd');
    deep /= std::string(4000 - deep.string().size() - 1, 'e');
    fs::create_directories(deep);
    const fs::path long_target = deep / std::string(70, 't');
    ASSERT_EQ(long_target.string().size(), 4071u);
    for (const fs::path& target : {folder / "copy.img", long_target}) {
        for (const int milliseconds : {2, 10, 30, 80, 200}) {
            SCOPED_TRACE(std::to_string(target.string().size()) + "-byte target, killed after " +
                         std::to_string(milliseconds) + " ms");
            ChildProcess copy(
                veqtest::veqhost_path(),
                {u"call", u"veqfcopy", veqtest::path16(source), veqtest::path16(target)},
                kPlainVeqhost);
            ASSERT_TRUE(copy.started());
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            copy.kill();
            copy.wait();
            const auto copied = veqtest::read_bytes(target);
            EXPECT_TRUE(!copied || *copied == bytes)
                << "a partial target of " << copied->size() << " bytes";
            std::error_code ignored;
            fs::remove(target, ignored);
            for (const auto& entry : fs::directory_iterator(target.parent_path())) {
                if (entry.path().filename().string().find(".veqcopy-") != std::string::npos) {
                    fs::remove(entry.path(), ignored);
                }
            }
        }
    }
}

// Keeps this process, and the children it starts meanwhile, on two of its cores (Linux), and
// gives it back all of them at the end.
class TwoCores {
  public:
    TwoCores() {
#ifdef __linux__
        if (::sched_getaffinity(0, sizeof all_, &all_) != 0) return;
        cpu_set_t two;
        CPU_ZERO(&two);
        for (size_t cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
            if (CPU_ISSET(cpu, &all_)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        }
        pinned_ = ::sched_setaffinity(0, sizeof two, &two) == 0;
#endif
    }
    ~TwoCores() {
#ifdef __linux__
        if (pinned_) ::sched_setaffinity(0, sizeof all_, &all_);
#endif
    }
    TwoCores(const TwoCores&) = delete;
    TwoCores& operator=(const TwoCores&) = delete;

  private:
#ifdef __linux__
    cpu_set_t all_{};
    bool pinned_ = false;
#endif
};

// Runs writing long entries to one history at once take turns: every entry arrives whole, none
// is joined to another, and no writer ends another's line early, which would show as an empty
// line (it took a line still arriving for a torn one).
// Linux: the runs share two cores, so that writers are stopped in the middle of their writes as
// on a busy machine, where a looker sees a line still arriving.
TEST_F(RealConditions, RunsAppendingAtOnceLeaveWholeEntriesAndNoEmptyLines) {
    constexpr int kRuns = 16;
    constexpr int kEntries = 200;
    const TwoCores pinned;
    const std::string filler(size_t{64} * 1024, 'x');  // an entry longer than a page or a pipe
    const fs::path history = folder / "shared.sch";
    std::vector<std::unique_ptr<ChildProcess>> runs;
    for (int run = 1; run <= kRuns; ++run) {
        std::string script;
        for (int entry = 1; entry <= kEntries; ++entry) {
            const std::string tag = std::to_string(run) + "-" + std::to_string(entry) + "-";
            // Entry lines and parameter lines in turn.
            script += entry % 2 == 1 ? "sch_entry " + quoted(history) + " STEP " + tag + filler
                                     : "sch_param " + quoted(history) + " " + tag + filler;
            script += "\n";
        }
        runs.push_back(std::make_unique<ChildProcess>(veqtest::veqhost_path(), Words{u"run", u"-"},
                                                      kPlainVeqhost, script));
        ASSERT_TRUE(runs.back()->started());
    }
    for (const auto& run : runs) EXPECT_EQ(run->wait(), 0) << run->out() << run->err();

    const std::string written = veqtest::read_bytes(history).value_or("");
    std::set<std::string> tags;
    int empty = 0;
    for (size_t at = 0; at < written.size();) {
        size_t end = written.find('\n', at);
        if (end == std::string::npos) end = written.size();
        const std::string line = written.substr(at, end - at);
        at = end + 1;
        if (line.empty()) {
            ++empty;
            continue;
        }
        // "| date | STEP | tag+filler" or "\t>>  tag+filler": the tag, then the filler to the
        // end.
        const bool entry_line = line.starts_with("| ");
        const size_t tag_at = entry_line ? line.find(" | STEP | ") : 0;
        const size_t tag_start = entry_line ? tag_at + 10 : 4;
        ASSERT_TRUE(entry_line ? tag_at != std::string::npos : line.starts_with("\t>>  "))
            << "a line begins inside an entry: " << line.substr(0, 60);
        const size_t tag_end = line.find('x', tag_start);
        ASSERT_NE(tag_end, std::string::npos) << line.substr(0, 60);
        EXPECT_EQ(line.substr(tag_end), filler)
            << "entry " << line.substr(tag_start, 10) << " is not whole, or joined to another";
        EXPECT_TRUE(tags.insert(line.substr(tag_start, tag_end - tag_start)).second);
    }
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(tags.size(), size_t{kRuns} * kEntries);
}

// A file-size limit set as a shell sets it: veqhost ignores the signal a write past it raises,
// so the write fails with "File too large", the library reports it, and a copy leaves nothing.
TEST_F(RealConditions, AFileSizeLimitIsReportedAndLeavesNothingBehind) {
    if (const auto reason = veqtest::file_size_limit_unavailable()) GTEST_SKIP() << *reason;
    const fs::path history = folder / "p.sch";
    const std::string earlier(8192 - 1, 'x');
    veqtest::write_bytes(history, "| " + earlier.substr(2) + "\n");
    veqtest::write_bytes(folder / "big.dat", std::string(size_t{64} * 1024, 'b'));
    ProcessResult entry;
    ProcessResult copy;
    {
        const veqtest::FileSizeLimit limit(8192, veqtest::FileSizeLimit::Signal::kept);
        entry = veqtest::run_process(
            veqtest::veqhost_path(),
            {u"call", u"sch_entry", veqtest::path16(folder / "p.img"), u"SIGNATURE", u"p1.asd"},
            kPlainVeqhost);
        copy = veqtest::run_process(veqtest::veqhost_path(),
                                    {u"call", u"veqfcopy", veqtest::path16(folder / "big.dat"),
                                     veqtest::path16(folder / "copy.dat")},
                                    kPlainVeqhost);
    }
    const std::string too_large = std::strerror(EFBIG);
    EXPECT_EQ(entry.exit_code, 1) << entry.out << entry.err;
    EXPECT_NE(entry.out.find("Error writing to file"), std::string::npos) << entry.out;
    EXPECT_NE(entry.out.find(too_large), std::string::npos) << entry.out;
    EXPECT_EQ(veqtest::read_bytes(history).value_or("").size(), 8192u);
    EXPECT_EQ(copy.exit_code, 1) << copy.out << copy.err;
    EXPECT_NE(copy.out.find("Error copying file"), std::string::npos) << copy.out;
    EXPECT_NE(copy.out.find(too_large), std::string::npos) << copy.out;
    for (const auto& entry_left : fs::directory_iterator(folder.path())) {
        const std::string name = entry_left.path().filename().string();
        EXPECT_TRUE(name == "p.sch" || name == "big.dat") << name << " was left behind";
    }
}

// A copy's new name is durable: once the temporary file is renamed to the target, the folder is
// synced (seen with strace, where it is installed).
TEST_F(RealConditions, ACopysNewNameIsSyncedToTheDisk) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows writes the rename through instead; strace is for Linux";
#else
    const fs::path strace = "/usr/bin/strace";
    if (!fs::exists(strace)) GTEST_SKIP() << "strace is not installed";
    veqtest::write_bytes(folder / "source.txt", "bytes\n");
    const fs::path log = folder / "strace.log";
    const ProcessResult traced = veqtest::run_process(
        strace,
        {u"-f", u"-e", u"trace=rename,renameat,renameat2,link,fsync", u"-o", veqtest::path16(log),
         veqtest::path16(veqtest::veqhost_path()), u"call", u"veqfcopy",
         veqtest::path16(folder / "source.txt"), veqtest::path16(folder / "copy.txt")},
        veqtest::traced(kPlainVeqhost));
    ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
    EXPECT_EQ(veqtest::read_bytes(folder / "copy.txt"), "bytes\n");
    const std::string calls = veqtest::read_bytes(log).value_or("");
    const size_t renamed = calls.find("copy.txt\", RENAME_NOREPLACE) = 0");
    ASSERT_NE(renamed, std::string::npos) << calls;
    const size_t synced = calls.find("fsync(", renamed);
    ASSERT_NE(synced, std::string::npos) << "no sync after the rename:\n" << calls;
    EXPECT_NE(calls.find(" = 0", synced), std::string::npos) << calls;
#endif
}

TEST_F(RealConditions, AFileOnlyRootMayReadIsRefusedToAnUnprivilegedUser) {
    if (const auto reason = veqtest::unprivileged_user_unavailable()) GTEST_SKIP() << *reason;
    if (const auto reason = veqtest::root_unavailable()) GTEST_SKIP() << *reason;
    veqtest::open_to_every_user(folder.path());  // only the file's own mode keeps it
    const fs::path signatures = folder / "forest.sig";
    veqtest::write_bytes(signatures, "version3.1\nSIGSET forest stands\n");
    fs::permissions(signatures, fs::perms::owner_read | fs::perms::owner_write);
    const Words read = {u"call", u"veqfreadsig", veqtest::path16(signatures)};

    const ProcessResult owner = veqtest::run_process(veqtest::veqhost_path(), read, kPlainVeqhost);
    EXPECT_EQ(owner.exit_code, 0) << owner.out << owner.err;

    const ProcessResult other =
        veqtest::run_process(veqtest::veqhost_path(), read, kPlainVeqhost, std::nullopt,
                             veqtest::RunAs::unprivileged_user);
    veqtest::expect_refused(other.exit_code, other.out, "veqfreadsig", "Error opening file",
                            "zfio_Open", std::strerror(EACCES));
}

TEST_F(RealConditions, AFifoIsMade) {
    const fs::path fifo = folder / "pipe";
    if (const auto reason = veqtest::make_fifo(fifo)) GTEST_SKIP() << *reason;
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(RealConditions, ASymbolicLinkIsMadeAndResolves) {
    veqtest::write_bytes(folder / "target", "the target's bytes");
    const fs::path link = folder / "link";
    if (const auto reason = veqtest::make_symlink(folder / "target", link)) {
        GTEST_SKIP() << *reason;
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), folder / "target");
    EXPECT_EQ(veqtest::read_bytes(link), "the target's bytes");
}

}  // namespace
