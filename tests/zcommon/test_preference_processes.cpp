// Stores made by other processes, through zcommon_preference_tool: many at once, which keep each
// other's keys; killed at any moment, which leave a whole file; run by an unprivileged user, who
// is refused a store file kept from them and never reads a private store's new file; a store
// that another process's lock keeps waiting, in time; and, under strace, the folder's sync.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "preference_test.h"
#include "subprocess.h"

namespace {

namespace fs = veqtest::fs;
using veqtest::ChildProcess;
using veqtest::read_bytes;
using veqtest::Slot;
using veqtest::write_bytes;

constexpr int kStores = 16;
constexpr int kRounds = 20;

fs::path tool() {
    return veqtest::program_folder() / VEQ_PREFERENCE_TOOL;
}

// The tool storing through the preferences path given, or the fixture's when it is empty.
veqtest::EnvironmentChanges stores_in(const fs::path& path = {}) {
    veqtest::EnvironmentChanges changes = {{"ZCOMMON_FAIL", std::nullopt}};
    if (!path.empty()) changes.emplace_back("ZCOMMON_PREFERENCES", veqtest::path16(path));
    return changes;
}

class PreferenceProcesses : public veqtest::PreferenceTest {
  protected:
    // Starts kStores children at once, child i storing view/key<i>=1 through names[i % size],
    // waits for them and gives the keys missing from the store afterwards.
    Names lost_keys(const std::vector<fs::path>& names) {
        std::vector<std::unique_ptr<ChildProcess>> children;
        for (int i = 0; i < kStores; ++i) {
            const std::u16string key = u"key" + veqtest::utf16(std::to_string(i));
            children.push_back(std::make_unique<ChildProcess>(
                tool(), std::vector<std::u16string>{u"store", key},
                stores_in(names[static_cast<size_t>(i) % names.size()])));
        }
        for (const auto& child : children) EXPECT_EQ(child->wait(), 0) << child->err();
        const std::string bytes = read_bytes(preferences()).value_or("");
        Names lost;
        for (int i = 0; i < kStores; ++i) {
            const std::string line = "view/key" + std::to_string(i) + "=1\n";
            if (bytes.find(line) == std::string::npos) lost.push_back(line);
        }
        return lost;
    }
};

TEST_F(PreferenceProcesses, ParallelStoresKeepEveryKey) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove(preferences());
        EXPECT_EQ(lost_keys({preferences()}), Names{});
        EXPECT_EQ(sorted_lines(preferences()).size(), static_cast<size_t>(kStores));
    }
}

// A link and the file it names are one store, so both take the same lock.
TEST_F(PreferenceProcesses, ParallelStoresThroughALinkAndByNameKeepEveryKey) {
    const fs::path link = folder / "link";
    if (const auto reason = veqtest::make_symlink(preferences(), link)) GTEST_SKIP() << *reason;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove(preferences());
        EXPECT_EQ(lost_keys({preferences(), link}), Names{});
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

// Each child stores view/toggled=1, =0, =1, ... until it is killed, at a random moment after its
// first store. Whatever it was doing, the store holds the old value or the new one, every other
// line is kept, and at most the one temporary file is left, which the next store clears away.
TEST_F(PreferenceProcesses, StoresKilledAtAnyMomentLeaveAWholeFile) {
    constexpr int kKills = 50;
    const std::string kept = "# kept by every store\nview/other=1\n";
    write_bytes(preferences(), kept + "view/toggled=0\n");
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> microseconds(0, 5000);
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        ChildProcess child(tool(), {u"toggle", u"toggled"}, stores_in());
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(veqtest::wait_until([&] { return !child.out().empty(); })) << child.err();
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds(random)));
        child.kill();
        ASSERT_EQ(child.wait(), veqtest::killed_exit_code()) << child.err();
        const std::string bytes = read_bytes(preferences()).value_or("<missing>");
        EXPECT_TRUE(bytes == kept + "view/toggled=0\n" || bytes == kept + "view/toggled=1\n")
            << veqtest::escaped(bytes);
        const Names names = names_in(folder.path());
        EXPECT_TRUE(names == (Names{"preferences", "preferences.lock"}) ||
                    names == (Names{"preferences", "preferences.lock", "preferences.new"}))
            << ::testing::PrintToString(names);
    }
    put(u"view", u"other", 0);
    EXPECT_EQ(names_in(folder.path()), (Names{"preferences", "preferences.lock"}));
}

// The unprivileged child stores into a file it owns; root's store keeps it the child's; then the
// child is refused the file once its owner write bit is clear, and a file root owns.
TEST_F(PreferenceProcesses, AnUnprivilegedUserIsRefusedAStoreFileKeptFromThem) {
    if (const auto reason = veqtest::unprivileged_user_unavailable()) GTEST_SKIP() << *reason;
    if (const auto reason = veqtest::root_unavailable()) GTEST_SKIP() << *reason;
    veqtest::open_to_every_user(folder.path());
    const auto store_as_child = [&](const char16_t* key) {
        return veqtest::run_process(tool(), {u"store", key}, stores_in(), std::nullopt,
                                    veqtest::RunAs::unprivileged_user);
    };
    const veqtest::ProcessResult first = store_as_child(u"first");
    EXPECT_EQ(first.exit_code, 0) << first.err;
    put(u"view", u"by_root", 1);
    const veqtest::ProcessResult second = store_as_child(u"second");
    EXPECT_EQ(second.exit_code, 0) << second.err;
    const std::string stored = "view/first=1\nview/by_root=1\nview/second=1\n";
    EXPECT_EQ(read_bytes(preferences()), stored);

    fs::permissions(preferences(),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const veqtest::ProcessResult read_only = store_as_child(u"third");
    EXPECT_EQ(read_only.exit_code, 1);
    EXPECT_NE(read_only.err.find("Permission denied"), std::string::npos) << read_only.err;
    EXPECT_EQ(read_bytes(preferences()), stored);

    fs::remove(preferences());
    write_bytes(preferences(), stored);  // root's own, which the child may only read
    const veqtest::ProcessResult roots = store_as_child(u"third");
    EXPECT_EQ(roots.exit_code, 1);
    EXPECT_NE(roots.err.find("Permission denied"), std::string::npos) << roots.err;
    EXPECT_EQ(read_bytes(preferences()), stored);
}

// A lock another process holds (shared, as a program other than zCommon might take it) keeps a
// store waiting at most its 5 seconds, checked here with room to spare: the store then fails
// saying why and leaves the file as it was. A read takes no lock; once the lock is free again,
// a store succeeds.
TEST_F(PreferenceProcesses, ALockHeldByAnotherProcessFailsTheStoreInTime) {
    write_bytes(preferences(), "view/grid=0\n");
    ChildProcess holder(tool(), {u"hold"}, stores_in());
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(veqtest::wait_until([&] { return !holder.out().empty(); })) << holder.err();
    Slot slot;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zpmg_PutBooleanPreference(u"view", u"grid", 1, &slot), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    const fs::path lock = folder / "preferences.lock";
    veqtest::expect_one_report(slot, u"zpmg_PutBooleanPreference",
                               {u"Cannot lock preferences with " + veqtest::path16(lock) +
                                u": another process has held the store's lock"});
    EXPECT_EQ(read_bytes(preferences()), "view/grid=0\n");
    EXPECT_EQ(get(u"view", u"grid", 1), 0);
    holder.close_input();
    EXPECT_EQ(holder.wait(), 0) << holder.err();
    put(u"view", u"grid", 1);
    EXPECT_EQ(read_bytes(preferences()), "view/grid=1\n");
}

// Another user's process opening the new file's name over and over, while a few hundred stores
// of a private store (0600) run, never reads a byte of it: the file is created for its owner
// alone and keeps the store's bits; only what the store's own bits allow is ever readable.
TEST_F(PreferenceProcesses, AnotherUserNeverReadsTheNewFileOfAPrivateStore) {
    if (const auto reason = veqtest::unprivileged_user_unavailable()) GTEST_SKIP() << *reason;
    if (const auto reason = veqtest::root_unavailable()) GTEST_SKIP() << *reason;
    veqtest::open_to_every_user(folder.path());
    const auto owner_only = fs::perms::owner_read | fs::perms::owner_write;
    write_bytes(preferences(), "view/grid=0\n");
    fs::permissions(preferences(), owner_only);
    ChildProcess watcher(tool(), {u"watch", veqtest::path16(folder / "preferences.new")},
                         stores_in(), std::nullopt, veqtest::RunAs::unprivileged_user);
    ASSERT_TRUE(watcher.started());
    ASSERT_TRUE(veqtest::wait_until([&] { return !watcher.out().empty(); })) << watcher.err();
    for (int store = 0; store < 300; ++store) put(u"view", u"grid", store % 2);
    watcher.kill();
    watcher.wait();
    const std::string seen = watcher.out();
    EXPECT_EQ(seen.find("read:"), std::string::npos) << seen;
    EXPECT_EQ(fs::status(preferences()).permissions(), owner_only);
    if (seen.find("denied") == std::string::npos)
        GTEST_SKIP() << "the watcher never met the new file while it existed";
}

#ifndef _WIN32
// The program's path in one of the folders of PATH, or nullopt.
std::optional<fs::path> on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path == nullptr ? "" : path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / program;
        if (!folder.empty() && fs::exists(candidate)) return candidate;
    }
    return std::nullopt;
}
#endif

// The store's rename outlives a crash: after it, the store's folder is synced (strace -y shows
// each descriptor's path, so the sync is seen to be the folder's).
TEST_F(PreferenceProcesses, AStoreSyncsTheFolderAfterItsRename) {
#ifdef _WIN32
    GTEST_SKIP() << "the rename itself is written through on Windows; no tracer here";
#else
    const std::optional<fs::path> strace = on_path("strace");
    if (!strace) GTEST_SKIP() << "strace is not installed";
    const veqtest::TempFolder traces("veqtrace");
    const fs::path trace = traces / "trace";
    const veqtest::ProcessResult traced =
        veqtest::run_process(*strace,
                             {u"-f", u"-y", u"-e", u"trace=rename,renameat,renameat2,fsync", u"-o",
                              veqtest::path16(trace), veqtest::path16(tool()), u"store", u"grid"},
                             veqtest::traced(stores_in()));
    if (traced.exit_code != 0 && !fs::exists(trace))
        GTEST_SKIP() << "strace cannot trace here: " << traced.err;
    ASSERT_EQ(traced.exit_code, 0) << traced.err;
    EXPECT_EQ(read_bytes(preferences()), "view/grid=1\n");
    const std::string renamed = veqtest::utf8(veqtest::path16(preferences())) + ".new\", ";
    const std::string folder_synced = "<" + fs::canonical(folder.path()).string() + ">) = 0";
    std::istringstream lines(read_bytes(trace).value_or(""));
    bool rename_seen = false;
    bool synced_after = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("rename") != std::string::npos && line.find(renamed) != std::string::npos &&
            line.ends_with("= 0")) {
            rename_seen = true;
        }
        if (rename_seen && line.find("fsync(") != std::string::npos &&
            line.find(folder_synced) != std::string::npos) {
            synced_after = true;
        }
    }
    EXPECT_TRUE(rename_seen) << read_bytes(trace).value_or("");
    EXPECT_TRUE(synced_after) << read_bytes(trace).value_or("");
#endif
}

}  // namespace
