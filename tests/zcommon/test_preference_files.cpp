// The files a store works on: its one temporary file, stale or planted as a link; a store through
// a link; the permission bits it keeps, and a file kept from writing, which it does not replace.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "preference_test.h"
#include "subprocess.h"

namespace {

namespace fs = veqtest::fs;
using veqtest::read_bytes;
using veqtest::Slot;
using veqtest::write_bytes;

class PreferenceFiles : public veqtest::PreferenceTest {
  protected:
    fs::path temporary() const { return folder / "preferences.new"; }
};

// Why this system keeps no permission bits beyond read-only (Windows), or nullopt.
std::optional<std::string> permission_bits_unavailable(const fs::path& folder) {
    const fs::path probe = folder / "permission-probe";
    write_bytes(probe, "");
    const auto wanted = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(probe, wanted);
    const bool kept = fs::status(probe).permissions() == wanted;
    fs::remove(probe);
    if (kept) return std::nullopt;
    return "this system keeps no permission bits but read-only";
}

TEST_F(PreferenceFiles, AStaleTemporaryIsReplacedAndNoneIsLeft) {
    write_bytes(preferences(), "view/grid=0\n");
    write_bytes(temporary(), "view/grid=1\nview/sn");  // a store killed part-way
    put(u"view", u"snap", 1);
    EXPECT_EQ(read_bytes(preferences()), "view/grid=0\nview/snap=1\n");
    EXPECT_EQ(names_in(folder.path()), (Names{"preferences", "preferences.lock"}));
}

TEST_F(PreferenceFiles, ALinkPlantedAtTheTemporaryNameIsNeverFollowed) {
    write_bytes(preferences(), "view/grid=0\n");
    const fs::path victim = folder / "victim";
    write_bytes(victim, "precious\n");
    for (const fs::path& target : {victim, folder / "missing"}) {
        SCOPED_TRACE(target.string());
        if (const auto reason = veqtest::make_symlink(target, temporary())) GTEST_SKIP() << *reason;
        put(u"view", u"grid", 1);
        EXPECT_EQ(read_bytes(preferences()), "view/grid=1\n");
        EXPECT_EQ(read_bytes(victim), "precious\n");
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary())));
        EXPECT_EQ(names_in(folder.path()), (Names{"preferences", "preferences.lock", "victim"}));
    }
}

// A link planted over and over, so that it also lands between the removal of a stale temporary
// and the creation of the new one: a store then fails rather than write through the link.
TEST_F(PreferenceFiles, ALinkPlantedWhileStoresRunIsNeverFollowed) {
    write_bytes(preferences(), "view/grid=0\n");
    const fs::path victim = folder / "victim";
    write_bytes(victim, "precious\n");
    if (const auto reason = veqtest::make_symlink(victim, temporary())) GTEST_SKIP() << *reason;
    std::atomic<bool> storing = true;
    std::thread planter([&] {
        std::error_code exists_already;
        while (storing) fs::create_symlink(victim, temporary(), exists_already);
    });
    int refused = 0;
    for (int store = 0; store < 500; ++store) {
        Slot slot;
        if (zpmg_PutBooleanPreference(u"view", u"grid", store % 2, &slot) == 0) continue;
        ++refused;
        veqtest::expect_one_report(
            slot, u"zpmg_PutBooleanPreference",
            {u"Cannot write new preferences to " + veqtest::path16(temporary()) + u": "});
    }
    storing = false;
    planter.join();
    EXPECT_EQ(read_bytes(victim), "precious\n");
    const std::string stored = read_bytes(preferences()).value_or("<missing>");
    EXPECT_TRUE(stored == "view/grid=0\n" || stored == "view/grid=1\n") << stored;
    // With one processor to share, the planter may never run inside that short moment.
    if (refused == 0)
        GTEST_SKIP() << "the planted link never landed while a store was making its file";
}

// However the link names the file (relatively, absolutely, through another link, or a file not
// made yet), the store goes into that file and is locked beside it; the link stays a link.
TEST_F(PreferenceFiles, AStoreThroughALinkStoresIntoTheFileItNames) {
    struct Case {
        const char* name;
        fs::path first_link_target;  // what the link at the preferences path holds
        fs::path file;               // the file it finally names
        const char* before;          // nullptr: the file does not exist yet
    };
    fs::create_directory(folder / "real");
    const fs::path real = folder / "real" / "settings";
    const Case cases[] = {
        {"relative", fs::path("real") / "settings", real, "view/grid=0\n"},
        {"absolute", real, real, "view/grid=0\n"},
        {"through another link", folder / "middle", real, "view/grid=0\n"},
        {"to a file not made yet", fs::path("real") / "settings", real, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(preferences());
        fs::remove(folder / "middle");
        fs::remove(real);
        fs::remove(folder / "real" / "settings.lock");
        if (c.before != nullptr) write_bytes(c.file, c.before);
        if (const auto reason = veqtest::make_symlink(c.first_link_target, preferences())) {
            GTEST_SKIP() << *reason;
        }
        if (c.first_link_target == folder / "middle") {
            ASSERT_EQ(veqtest::make_symlink(real, folder / "middle"), std::nullopt);
        }
        put(u"view", u"grid", 1);
        EXPECT_TRUE(fs::is_symlink(preferences()));
        EXPECT_EQ(read_bytes(c.file), "view/grid=1\n");
        EXPECT_EQ(get(u"view", u"grid", 0), 1);
        EXPECT_EQ(names_in(folder / "real"), (Names{"settings", "settings.lock"}));
        EXPECT_FALSE(fs::exists(folder / "preferences.lock"));
    }
}

// A link's text may be longer than a short buffer holds.
TEST_F(PreferenceFiles, ALinkWithALongTextIsFollowed) {
    fs::path long_text;
    for (int i = 0; i < 200; ++i) long_text /= ".";
    long_text /= "settings";
    if (const auto reason = veqtest::make_symlink(long_text, preferences()))
        GTEST_SKIP() << *reason;
    put(u"view", u"grid", 1);
    EXPECT_EQ(read_bytes(folder / "settings"), "view/grid=1\n");
    EXPECT_EQ(get(u"view", u"grid", 0), 1);
}

// A link whose text is not UTF-8 names a file that no UTF-16 name reaches: the store fails
// rather than store into some other file.
TEST_F(PreferenceFiles, ALinkWhoseTextIsNotUtf8IsReported) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows names are UTF-16 throughout";
#else
    if (const auto reason = veqtest::make_symlink(fs::path("\xFFsettings"), preferences())) {
        GTEST_SKIP() << *reason;
    }
    Slot slot;
    EXPECT_EQ(zpmg_PutBooleanPreference(u"view", u"grid", 1, &slot), -1);
    veqtest::expect_one_report(slot, u"zpmg_PutBooleanPreference",
                               {u"Cannot store preferences in " + veqtest::path16(preferences())});
    EXPECT_EQ(names_in(folder.path()), (Names{"preferences"}));
#endif
}

// Whatever stands at the lock's name or the temporary file's name and cannot be used or removed
// (a FIFO, a directory holding a file) makes the store fail, naming it; the store is untouched.
TEST_F(PreferenceFiles, ALockOrTemporaryNameThatCannotBeUsedIsReported) {
    write_bytes(preferences(), "view/grid=0\n");
    fs::create_directory(temporary());
    write_bytes(temporary() / "inside", "x");
    Slot slot;
    EXPECT_EQ(zpmg_PutBooleanPreference(u"view", u"grid", 1, &slot), -1);
    veqtest::expect_one_report(
        slot, u"zpmg_PutBooleanPreference",
        {u"Cannot write new preferences to " + veqtest::path16(temporary()) + u": "});
    EXPECT_EQ(read_bytes(preferences()), "view/grid=0\n");
    EXPECT_EQ(read_bytes(temporary() / "inside"), "x");
    fs::remove_all(temporary());

    const fs::path lock = folder / "preferences.lock";
    fs::remove(lock);
    if (const auto reason = veqtest::make_fifo(lock)) GTEST_SKIP() << *reason;
    EXPECT_EQ(zpmg_PutBooleanPreference(u"view", u"grid", 1, &slot), -1);
    veqtest::expect_one_report(
        slot, u"zpmg_PutBooleanPreference",
        {u"Cannot lock preferences with " + veqtest::path16(lock) + u": not a regular file"});
    EXPECT_EQ(read_bytes(preferences()), "view/grid=0\n");
}

// Every way through a read or a store closes what it opened (the store, its lock file, the new
// file), whether the store is made or refused: at its lock, its damaged file, its temporary name
// or its new file's writing.
TEST_F(PreferenceFiles, NoReadOrStoreLeavesAFileOpen) {
    const std::optional<size_t> before = veqtest::open_file_count();
    if (!before) GTEST_SKIP() << "this system does not tell how many files a process holds open";
    const auto put = [](zerr_ErrorReport** slot) {
        return zpmg_PutBooleanPreference(u"view", u"grid", 1, slot);
    };
    const auto get = [](zerr_ErrorReport** slot) {
        return zpmg_GetBooleanPreference(u"view", u"grid", 0, slot);
    };
    const fs::path lock = folder / "preferences.lock";
    // A comment line, long enough for a file size limit of half its length.
    const std::string long_comment(4096, '#');
    const struct {
        const char* what;
        std::function<void()> prepare;
        std::function<int(zerr_ErrorReport**)> call;
        int result;
    } cases[] = {
        {"a store that makes the file", [] {}, put, 0},
        {"a store that replaces it", [] {}, put, 0},
        {"a read", [] {}, get, 1},
        {"a read of a damaged file", [&] { write_bytes(preferences(), "damaged\n"); }, get, 0},
        {"a store into a damaged file", [] {}, put, -1},
        {"a store whose temporary name is a folder",
         [&] {
             write_bytes(preferences(), "view/grid=0\n");
             fs::create_directory(temporary());
             write_bytes(temporary() / "inside", "x");
         },
         put, -1},
        {"a store whose lock file is a folder",
         [&] {
             fs::remove_all(temporary());
             fs::remove(lock);
             fs::create_directory(lock);
         },
         put, -1},
        {"a store whose new file cannot be written whole",
         [&] {
             fs::remove(lock);
             write_bytes(preferences(), long_comment + "\n");
         },
         [&](zerr_ErrorReport** slot) {
             const veqtest::FileSizeLimit limit(long_comment.size() / 2);
             return put(slot);
         },
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        Slot slot;
        EXPECT_EQ(c.call(&slot), c.result) << veqtest::describe(slot.take());
        EXPECT_EQ(veqtest::open_file_count(), before);
    }
    EXPECT_EQ(read_bytes(preferences()), long_comment + "\n");
}

// A new file that cannot be written whole (a full disk) is removed, and the store is untouched.
TEST_F(PreferenceFiles, ANewFileThatCannotBeWrittenLeavesTheStoreAsItWas) {
    if (const auto reason = veqtest::file_size_limit_unavailable()) GTEST_SKIP() << *reason;
    std::string bytes;
    for (int i = 0; i < 200; ++i) bytes += "many/key" + std::to_string(i) + "=1\n";
    write_bytes(preferences(), bytes);
    Slot slot;
    int result = 0;
    {
        const veqtest::FileSizeLimit limit(bytes.size() / 2);
        result = zpmg_PutBooleanPreference(u"view", u"grid", 1, &slot);
    }
    EXPECT_EQ(result, -1);
    veqtest::expect_one_report(slot, u"zpmg_PutBooleanPreference",
                               {u"Cannot write new preferences to " + veqtest::path16(temporary()) +
                                u": " + veqtest::utf16(std::strerror(EFBIG))});
    EXPECT_EQ(read_bytes(preferences()), bytes);
    EXPECT_EQ(names_in(folder.path()), (Names{"preferences", "preferences.lock"}));
}

TEST_F(PreferenceFiles, ALoopOfLinksIsReported) {
    const fs::path other = folder / "other";
    if (const auto reason = veqtest::make_symlink(other, preferences())) GTEST_SKIP() << *reason;
    ASSERT_EQ(veqtest::make_symlink(preferences(), other), std::nullopt);
    Slot slot;
    EXPECT_EQ(zpmg_PutBooleanPreference(u"view", u"grid", 1, &slot), -1);
    veqtest::expect_one_report(slot, u"zpmg_PutBooleanPreference",
                               {u"Cannot store preferences in " + veqtest::path16(preferences())});
    EXPECT_EQ(names_in(folder.path()), (Names{"other", "preferences"}));
}

TEST_F(PreferenceFiles, TheReplacedFileKeepsItsPermissionBits) {
    if (const auto reason = permission_bits_unavailable(folder.path())) GTEST_SKIP() << *reason;
    using fs::perms;
    const perms cases[] = {
        perms::owner_read | perms::owner_write,
        perms::owner_read | perms::owner_write | perms::group_read,
        perms::owner_read | perms::owner_write | perms::group_read | perms::others_read,
        perms::owner_read | perms::owner_write | perms::group_read | perms::group_write |
            perms::others_read | perms::others_write,
        perms::owner_all | perms::set_gid};
    for (const perms mode : cases) {
        SCOPED_TRACE(static_cast<int>(mode));
        write_bytes(preferences(), "view/grid=0\n");
        fs::permissions(preferences(), mode);
        put(u"view", u"grid", 1);
        EXPECT_EQ(fs::status(preferences()).permissions(), mode);
        EXPECT_EQ(read_bytes(preferences()), "view/grid=1\n");
    }
}

// The replaced file keeps its owner and group, also when root stores into another user's file
// or into a file of another group.
TEST_F(PreferenceFiles, AStoreByRootKeepsTheFilesOwnerAndGroup) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no POSIX owner and group";
#else
    if (const auto reason = veqtest::root_unavailable()) GTEST_SKIP() << *reason;
    constexpr uid_t kNobody = 65534;
    const std::pair<uid_t, gid_t> owners[] = {{kNobody, kNobody}, {0, kNobody}, {kNobody, 0}};
    for (const auto& [owner, group] : owners) {
        SCOPED_TRACE(std::to_string(owner) + ":" + std::to_string(group));
        write_bytes(preferences(), "view/grid=0\n");
        ASSERT_EQ(::chown(preferences().c_str(), owner, group), 0) << std::strerror(errno);
        put(u"view", u"grid", 1);
        struct stat status {};
        ASSERT_EQ(::stat(preferences().c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, owner);
        EXPECT_EQ(status.st_gid, group);
        EXPECT_EQ(read_bytes(preferences()), "view/grid=1\n");
    }
#endif
}

// A file marked immutable (Linux: chattr +i) may not be written even by root: it is not
// replaced, and no new file is left beside it.
TEST_F(PreferenceFiles, AnImmutableFileIsNotReplaced) {
    if (const auto reason = veqtest::posix_shell_unavailable()) GTEST_SKIP() << *reason;
    write_bytes(preferences(), "view/grid=0\n");
    const std::u16string file = veqtest::path16(preferences());
    if (veqtest::run_process("/bin/sh", {u"-c", u"chattr +i \"$0\" 2>/dev/null", file}).exit_code !=
        0) {
        GTEST_SKIP() << "no file may be marked immutable here (chattr +i)";
    }
    Slot slot;
    const int result = zpmg_PutBooleanPreference(u"view", u"grid", 1, &slot);
    const std::string bytes = read_bytes(preferences()).value_or("<missing>");
    EXPECT_EQ(veqtest::run_process("/bin/sh", {u"-c", u"chattr -i \"$0\"", file}).exit_code, 0);
    EXPECT_EQ(result, -1);
    veqtest::expect_one_report(slot, u"zpmg_PutBooleanPreference",
                               {u"Cannot store preferences in " + file + u": "});
    EXPECT_EQ(bytes, "view/grid=0\n");
    EXPECT_EQ(names_in(folder.path()), (Names{"preferences", "preferences.lock"}));
}

#ifndef _WIN32
// A read and a store through ZCOMMON_PREFERENCES both refused, their reports naming what (its
// name and the start of the reason) and holding why; no lock or temporary file beside file.
void expect_refused_in_shared_folder(const std::u16string& what, const std::u16string& why,
                                     const fs::path& file) {
    Slot slot;
    EXPECT_EQ(zpmg_GetBooleanPreference(u"view", u"grid", 1, &slot), 1);
    veqtest::expect_one_report(slot, u"zpmg_GetBooleanPreference",
                               {u"Cannot read preferences from " + what, why});
    EXPECT_EQ(zpmg_PutBooleanPreference(u"view", u"grid", 1, &slot), -1);
    veqtest::expect_one_report(slot, u"zpmg_PutBooleanPreference",
                               {u"Cannot store preferences in " + what, why});
    EXPECT_FALSE(fs::exists(file.string() + ".lock"));
    EXPECT_FALSE(fs::exists(file.string() + ".new"));
}
#endif

// A link in a shared folder (sticky and writable by all, as /tmp is) that another user made is
// not followed, as the kernel's protected-symlinks rule would not follow it, whatever the system's
// setting and wherever it stands in a chain: a read and a store fail naming that link, and the
// file it names is neither made nor changed, nor locked beside. The caller's own link there, the
// folder owner's, and one in a folder that is not sticky are followed.
TEST_F(PreferenceFiles, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no sticky folders and no protected-symlinks rule";
#else
    if (const auto reason = veqtest::root_unavailable()) GTEST_SKIP() << *reason;
    constexpr uid_t kNobody = 65534;
    const fs::path shared = folder / "shared";          // root's, sticky, writable by all
    const fs::path nobodys_shared = folder / "nobody";  // nobody's, sticky, writable by all
    const fs::path open = folder / "open";              // root's, writable by all, not sticky
    const fs::path private_folder = folder / "private";
    for (const fs::path& made : {shared, nobodys_shared, open, private_folder}) {
        fs::create_directory(made);
    }
    ASSERT_EQ(::chown(nobodys_shared.c_str(), kNobody, kNobody), 0) << std::strerror(errno);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(nobodys_shared, fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(open, fs::perms::all);
    fs::permissions(private_folder, fs::perms::owner_all);
    struct Case {
        const char* name;
        fs::path link_folder;
        uid_t link_owner;
        bool in_a_chain;  // reached through root's link at the preferences path
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a shared folder", shared, kNobody, false, false},
        {"the same in the middle of a chain", shared, kNobody, true, false},
        {"the caller's link in a shared folder", shared, 0, false, true},
        {"the caller's link in the middle of a chain", shared, 0, true, true},
        {"the folder owner's link", nobodys_shared, kNobody, false, true},
        {"a link in a folder that is not sticky", open, kNobody, false, true},
    };
    int number = 0;
    for (const Case& c : cases) {
        for (const bool file_exists : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (file_exists ? ", to a file" : ", to no file yet"));
            const std::string suffix = std::to_string(++number);
            const fs::path file = private_folder / ("settings" + suffix);
            const fs::path planted = c.link_folder / ("link" + suffix);
            if (file_exists) write_bytes(file, "view/grid=0\n");
            ASSERT_EQ(veqtest::make_symlink(file, planted), std::nullopt);
            ASSERT_EQ(::lchown(planted.c_str(), c.link_owner, c.link_owner), 0)
                << std::strerror(errno);
            fs::path named = planted;
            if (c.in_a_chain) {
                named = folder / ("chain" + suffix);
                ASSERT_EQ(veqtest::make_symlink(planted, named), std::nullopt);
            }
            veqtest::set_environment("ZCOMMON_PREFERENCES", named.string());
            if (c.followed) {
                put(u"view", u"grid", 1);
                EXPECT_EQ(get(u"view", u"grid", 0), 1);
                EXPECT_EQ(read_bytes(file), "view/grid=1\n");
                EXPECT_TRUE(fs::exists(file.string() + ".lock"));
                continue;
            }
            expect_refused_in_shared_folder(
                veqtest::path16(planted) + u": a link in a shared folder", u"made by neither",
                file);
            EXPECT_EQ(read_bytes(file),
                      file_exists ? std::optional<std::string>("view/grid=0\n") : std::nullopt);
        }
    }
#endif
}

// A store file in a shared folder (sticky and writable by all, as /tmp is) that another user
// made is neither read nor replaced, as the kernel's protected-regular rule would keep the caller
// from opening it to write, whatever the system's setting: named directly or through the
// caller's own link, a read and a store fail naming that file, which stays as it was, with no
// lock or temporary file beside it. The caller's own file there, the folder owner's, and another
// user's in a folder that is not sticky are used, and a replaced one keeps its owner.
TEST_F(PreferenceFiles, AFileAnotherUserPlantedInASharedFolderIsNotUsed) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no sticky folders and no protected-regular rule";
#else
    if (const auto reason = veqtest::root_unavailable()) GTEST_SKIP() << *reason;
    constexpr uid_t kNobody = 65534;
    const fs::path shared = folder / "shared";          // root's, sticky, writable by all
    const fs::path nobodys_shared = folder / "nobody";  // nobody's, sticky, writable by all
    const fs::path open = folder / "open";              // root's, writable by all, not sticky
    for (const fs::path& made : {shared, nobodys_shared, open}) fs::create_directory(made);
    ASSERT_EQ(::chown(nobodys_shared.c_str(), kNobody, kNobody), 0) << std::strerror(errno);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(nobodys_shared, fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(open, fs::perms::all);
    struct Case {
        const char* name;
        fs::path file_folder;
        uid_t file_owner;
        bool used;
    };
    const Case cases[] = {
        {"another user's file in a shared folder", shared, kNobody, false},
        {"the caller's file in a shared folder", shared, 0, true},
        {"the folder owner's file", nobodys_shared, kNobody, true},
        {"another user's file in a folder that is not sticky", open, kNobody, true},
    };
    int number = 0;
    for (const Case& c : cases) {
        for (const bool through_a_link : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (through_a_link ? ", through a link" : ""));
            const fs::path file = c.file_folder / ("settings" + std::to_string(++number));
            write_bytes(file, "view/grid=0\n");
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::group_write |
                                      fs::perms::others_read | fs::perms::others_write);
            ASSERT_EQ(::chown(file.c_str(), c.file_owner, c.file_owner), 0) << std::strerror(errno);
            fs::path named = file;
            if (through_a_link) {
                named = folder / ("link" + std::to_string(number));
                ASSERT_EQ(veqtest::make_symlink(file, named), std::nullopt);
            }
            veqtest::set_environment("ZCOMMON_PREFERENCES", named.string());
            if (c.used) {
                put(u"view", u"grid", 1);
                EXPECT_EQ(get(u"view", u"grid", 0), 1);
                EXPECT_EQ(read_bytes(file), "view/grid=1\n");
                struct stat status {};
                ASSERT_EQ(::stat(file.c_str(), &status), 0);
                EXPECT_EQ(status.st_uid, c.file_owner);
                continue;
            }
            expect_refused_in_shared_folder(veqtest::path16(file) + u": a file in a shared folder",
                                            u"owned by neither", file);
            EXPECT_EQ(read_bytes(file), "view/grid=0\n");
        }
    }
#endif
}

// The owner write bit decides, also for a user the system lets write anyway (root).
TEST_F(PreferenceFiles, AFileWithoutItsOwnerWriteBitIsNotReplaced) {
    using fs::perms;
    const bool bits_kept = !permission_bits_unavailable(folder.path());
    const perms cases[] = {perms::owner_read, perms::owner_read | perms::group_read,
                           perms::owner_read | perms::group_write | perms::others_write};
    for (const perms mode : cases) {
        SCOPED_TRACE(static_cast<int>(mode));
        // Where only read-only is kept, the last case is no longer one of a file kept from writing.
        if (!bits_kept && (mode & perms::others_write) != perms::none) continue;
        if (fs::exists(preferences())) fs::permissions(preferences(), perms::owner_all);
        write_bytes(preferences(), "view/grid=0\n");
        fs::permissions(preferences(), mode);
        Slot slot;
        EXPECT_EQ(zpmg_PutBooleanPreference(u"view", u"grid", 1, &slot), -1);
        veqtest::expect_one_report(
            slot, u"zpmg_PutBooleanPreference",
            {u"Cannot store preferences in " + veqtest::path16(preferences()) + u": ", u"denied"});
        EXPECT_EQ(read_bytes(preferences()), "view/grid=0\n");
        EXPECT_EQ(get(u"view", u"grid", 1), 0);  // reading it is no store
        EXPECT_EQ(names_in(folder.path()), (Names{"preferences", "preferences.lock"}));
    }
    fs::permissions(preferences(), perms::owner_all);  // so that the folder can be removed
}

}  // namespace
