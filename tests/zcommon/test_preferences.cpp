// Boolean preferences in the file ZCOMMON_PREFERENCES names, or else in the configuration
// folder: defaults, stores that keep every other key and every line written by hand, and damaged
// files that are reported and never overwritten. That a stored value reaches a new process is
// shown by the two CTest tests around zcommon_preference_tool; the store's own files are tested
// in test_preference_files.cpp, parallel and killed stores in test_preference_processes.cpp.
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "preference_test.h"

namespace {

using veqtest::read_bytes;
using veqtest::Slot;
using veqtest::write_bytes;

using Preferences = veqtest::PreferenceTest;

TEST_F(Preferences, AMissingFileOrKeyGivesTheDefaultWithoutAReport) {
    EXPECT_EQ(get(u"view", u"grid", 0), 0);
    EXPECT_EQ(get(u"view", u"grid", 1), 1);
    EXPECT_FALSE(veqtest::fs::exists(preferences()));  // reading creates nothing
    write_bytes(preferences(), "view/snap=1\n");
    EXPECT_EQ(get(u"view", u"grid", 1), 1);
    EXPECT_EQ(get(u"view", u"grid", 0), 0);
    EXPECT_EQ(get(u"other", u"snap", 0), 0);
    // Only the whole name matches: neither a longer key nor another category.
    write_bytes(preferences(), "view/gridlines=1\nxview/grid=1\nview/grid2=1\n");
    EXPECT_EQ(get(u"view", u"grid", 0), 0);
    EXPECT_EQ(get(u"view", u"gridlines", 0), 1);
    write_bytes(preferences(), "");
    EXPECT_EQ(get(u"view", u"grid", 1), 1);
}

TEST_F(Preferences, AStoreReplacesOnlyTheWholeName) {
    write_bytes(preferences(), "view/gridlines=1\nxview/grid=1\n");
    put(u"view", u"grid", 0);
    EXPECT_EQ(get(u"view", u"gridlines", 0), 1);
    EXPECT_EQ(get(u"xview", u"grid", 0), 1);
    EXPECT_EQ(get(u"view", u"grid", 1), 0);
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"view/grid=0", "view/gridlines=1", "xview/grid=1"}));
}

TEST_F(Preferences, StoredValuesAreReadBackAndOtherKeysKept) {
    put(u"view", u"grid", 5);  // any non-zero value is stored as 1
    put(u"view", u"snap", 0);
    put(u"print", u"grid", 0);
    put(u"Ansicht", u"Gr\u00F6\u00DFe \U0001D11E", 1);
    EXPECT_EQ(get(u"view", u"grid", 0), 1);
    EXPECT_EQ(get(u"view", u"snap", 1), 0);
    EXPECT_EQ(get(u"print", u"grid", 1), 0);
    EXPECT_EQ(get(u"Ansicht", u"Gr\u00F6\u00DFe \U0001D11E", 0), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Ansicht/Gr\xC3\xB6\xC3\x9F"
                                                 "e \xF0\x9D\x84\x9E=1",
                                                 "print/grid=0", "view/grid=1", "view/snap=0"}));

    put(u"view", u"grid", 0);  // replacing one key leaves the others alone
    EXPECT_EQ(get(u"view", u"grid", 1), 0);
    EXPECT_EQ(get(u"view", u"snap", 1), 0);
    EXPECT_EQ(get(u"print", u"grid", 1), 0);
    EXPECT_EQ(lines().size(), 4u);
    // The store is written beside the file and renamed over it: only the lock file stays beside.
    EXPECT_EQ(names_in(folder.path()), (Names{"preferences", "preferences.lock"}));
}

TEST_F(Preferences, AFileWrittenByHandIsRead) {
    write_bytes(preferences(), "view/grid=1\nview/snap=0\nprint/grid=1\n");
    EXPECT_EQ(get(u"view", u"grid", 0), 1);
    EXPECT_EQ(get(u"view", u"snap", 1), 0);
    EXPECT_EQ(get(u"print", u"grid", 0), 1);
    put(u"print", u"colour", 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"print/colour=1", "print/grid=1", "view/grid=1",
                                                 "view/snap=0"}));
}

TEST_F(Preferences, AMissingFolderIsCreated) {
    const veqtest::fs::path nested = folder / "config" / "zcommon" / "preferences";
    veqtest::set_environment("ZCOMMON_PREFERENCES", nested.string());
    put(u"view", u"grid", 1);
    EXPECT_EQ(read_bytes(nested), "view/grid=1\n");
    EXPECT_EQ(get(u"view", u"grid", 0), 1);
#ifndef _WIN32
    // The folders, and a store made new, are the user's alone.
    using veqtest::fs::perms;
    EXPECT_EQ(veqtest::fs::status(folder / "config").permissions(), perms::owner_all);
    EXPECT_EQ(veqtest::fs::status(nested.parent_path()).permissions(), perms::owner_all);
    EXPECT_EQ(veqtest::fs::status(nested).permissions(), perms::owner_read | perms::owner_write);
#endif
}

// Puts back, when it goes, each variable and the current folder as they were when it was made.
class SavedSurroundings {
  public:
    explicit SavedSurroundings(std::vector<std::string> names) : names_(std::move(names)) {
        for (const std::string& name : names_) values_.push_back(veqtest::environment(name));
    }
    ~SavedSurroundings() {
        std::error_code ignored;
        veqtest::fs::current_path(folder_, ignored);
        try {
            for (size_t i = 0; i < names_.size(); ++i) {
                if (values_[i]) {
                    veqtest::set_environment(names_[i], *values_[i]);
                } else {
                    veqtest::unset_environment(names_[i]);
                }
            }
        } catch (const std::exception& error) {
            ADD_FAILURE() << "cannot put the environment back: " << error.what();
        }
    }
    SavedSurroundings(const SavedSurroundings&) = delete;
    SavedSurroundings& operator=(const SavedSurroundings&) = delete;

  private:
    std::vector<std::string> names_;
    std::vector<std::optional<std::string>> values_;
    veqtest::fs::path folder_ = veqtest::fs::current_path();
};

std::string utf8_of(const veqtest::fs::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

// Without ZCOMMON_PREFERENCES the store is zcommon/preferences in the configuration folder:
// $XDG_CONFIG_HOME when it is absolute, else ~/.config, for a relative one would depend on the
// current folder. On Windows the folder is %APPDATA%, which each case sets to the folder expected.
TEST_F(Preferences, WithoutItsVariableTheStoreIsInTheConfigurationFolder) {
    const SavedSurroundings saved({"ZCOMMON_PREFERENCES", "XDG_CONFIG_HOME", "HOME", "APPDATA"});
    veqtest::unset_environment("ZCOMMON_PREFERENCES");
    veqtest::set_environment("HOME", utf8_of(folder / "home"));
    veqtest::fs::create_directory(folder / "work");
    veqtest::fs::current_path(folder / "work");
    const veqtest::fs::path home_config = folder / "home" / ".config";
    struct Case {
        std::optional<std::string> xdg;  // nullopt: not set
        veqtest::fs::path expected;      // the configuration folder
    };
    const Case cases[] = {
        {std::nullopt, home_config}, {"", home_config},
        {"config", home_config},     {"./config", home_config},
        {"../config", home_config},  {utf8_of(folder / "xdg"), folder / "xdg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdg.value_or("not set"));
        if (c.xdg) {
            veqtest::set_environment("XDG_CONFIG_HOME", *c.xdg);
        } else {
            veqtest::unset_environment("XDG_CONFIG_HOME");
        }
        veqtest::set_environment("APPDATA", utf8_of(c.expected));
        put(u"view", u"grid", 1);
        EXPECT_EQ(get(u"view", u"grid", 0), 1);
        EXPECT_EQ(read_bytes(c.expected / "zcommon" / "preferences"), "view/grid=1\n");
        EXPECT_FALSE(veqtest::fs::exists(folder / "work" / "config"));
        EXPECT_FALSE(veqtest::fs::exists(folder / "config"));
        veqtest::fs::remove_all(c.expected);
    }
}

// With neither the variable nor any configuration folder there is no store: a read gives the
// default, a store fails, and both say why.
TEST_F(Preferences, WithoutAnyConfigurationFolderThereIsNoStore) {
    const SavedSurroundings saved({"ZCOMMON_PREFERENCES", "XDG_CONFIG_HOME", "HOME", "APPDATA"});
    for (const char* name : {"ZCOMMON_PREFERENCES", "XDG_CONFIG_HOME", "HOME", "APPDATA"}) {
        veqtest::unset_environment(name);
    }
    const std::u16string reason = u"no configuration folder is known";
    Slot slot;
    EXPECT_EQ(zpmg_GetBooleanPreference(u"view", u"grid", 1, &slot), 1);
    veqtest::expect_one_report(slot, u"zpmg_GetBooleanPreference", {reason});
    EXPECT_EQ(zpmg_PutBooleanPreference(u"view", u"grid", 0, &slot), -1);
    veqtest::expect_one_report(slot, u"zpmg_PutBooleanPreference", {reason});
#ifndef _WIN32
    veqtest::set_environment("HOME", "");  // an empty home is none either
    EXPECT_EQ(zpmg_PutBooleanPreference(u"view", u"grid", 0, &slot), -1);
    veqtest::expect_one_report(slot, u"zpmg_PutBooleanPreference", {reason});
#endif
}

// An empty ZCOMMON_PREFERENCES or XDG_CONFIG_HOME is as good as none: the store is in ~/.config.
TEST_F(Preferences, AnEmptyVariableCountsAsNotSet) {
    const SavedSurroundings saved({"ZCOMMON_PREFERENCES", "XDG_CONFIG_HOME", "HOME", "APPDATA"});
    const veqtest::fs::path config = folder / "home" / ".config";
    veqtest::set_environment("ZCOMMON_PREFERENCES", "");
    veqtest::set_environment("XDG_CONFIG_HOME", "");
    veqtest::set_environment("HOME", utf8_of(folder / "home"));
    veqtest::set_environment("APPDATA", utf8_of(config));
    put(u"view", u"grid", 1);
    EXPECT_EQ(get(u"view", u"grid", 0), 1);
    EXPECT_EQ(read_bytes(config / "zcommon" / "preferences"), "view/grid=1\n");
}

// A variable whose value is not UTF-8 names a file no UTF-16 name reaches: the store's name is
// refused, with a report that names the variable, and no file of another name is written.
TEST_F(Preferences, AVariableThatIsNotUtf8IsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows variables are UTF-16 and cannot hold bytes that are not UTF-8";
#else
    const SavedSurroundings saved({"ZCOMMON_PREFERENCES", "XDG_CONFIG_HOME", "HOME"});
    const std::string latin1 = utf8_of(folder.path()) +
                               "/pr\xE9"
                               "fs";  // Latin-1 e acute
    const std::string home = utf8_of(folder / "home");
    struct Case {
        const char16_t* variable;  // the one refused
        std::optional<std::string> preferences, xdg, home;
    };
    const Case cases[] = {
        {u"ZCOMMON_PREFERENCES", latin1, std::nullopt, home},
        {u"XDG_CONFIG_HOME", std::nullopt, latin1, home},
        {u"HOME", std::nullopt, std::nullopt, latin1},
        {u"HOME", "", "relative", latin1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(veqtest::utf8(c.variable));
        const std::pair<const char*, std::optional<std::string>> values[] = {
            {"ZCOMMON_PREFERENCES", c.preferences}, {"XDG_CONFIG_HOME", c.xdg}, {"HOME", c.home}};
        for (const auto& [name, value] : values) {
            if (value) {
                veqtest::set_environment(name, *value);
            } else {
                veqtest::unset_environment(name);
            }
        }
        const std::vector<std::u16string> why = {
            u"the environment variable " + std::u16string(c.variable), u"not valid UTF-8"};
        Slot slot;
        EXPECT_EQ(zpmg_GetBooleanPreference(u"view", u"grid", 1, &slot), 1);
        veqtest::expect_one_report(slot, u"zpmg_GetBooleanPreference", why);
        EXPECT_EQ(zpmg_PutBooleanPreference(u"view", u"grid", 0, &slot), -1);
        veqtest::expect_one_report(slot, u"zpmg_PutBooleanPreference", why);
        EXPECT_TRUE(veqtest::fs::is_empty(folder.path()));
    }
#endif
}

// A relative name without a folder is looked up from the current folder, also through a link
// that names its file relatively.
TEST_F(Preferences, ARelativeNameThroughARelativeLink) {
    const SavedSurroundings saved({"ZCOMMON_PREFERENCES"});
    veqtest::fs::current_path(folder.path());
    if (const auto reason = veqtest::make_symlink("real", "settings")) GTEST_SKIP() << *reason;
    veqtest::set_environment("ZCOMMON_PREFERENCES", "settings");
    put(u"view", u"grid", 1);
    EXPECT_EQ(get(u"view", u"grid", 0), 1);
    EXPECT_EQ(read_bytes(folder / "real"), "view/grid=1\n");
    EXPECT_TRUE(veqtest::fs::is_symlink(folder / "settings"));
    EXPECT_TRUE(veqtest::fs::exists(folder / "real.lock"));
}

// A null category or key is the empty one.
TEST_F(Preferences, ANullCategoryOrKeyIsEmpty) {
    put(nullptr, nullptr, 1);
    EXPECT_EQ(get(u"", nullptr, 0), 1);
    EXPECT_EQ(get(nullptr, u"", 0), 1);
    EXPECT_EQ(read_bytes(preferences()), "/=1\n");
}

// A store the system cannot read, or whose name it refuses, is reported.
TEST_F(Preferences, AStoreTheSystemCannotReadIsReported) {
    if (const auto unreadable = veqtest::file_whose_reads_fail()) {
        veqtest::set_environment("ZCOMMON_PREFERENCES", unreadable->string());
        Slot slot;
        EXPECT_EQ(zpmg_GetBooleanPreference(u"view", u"grid", 1, &slot), 1);
        veqtest::expect_one_report(
            slot, u"zpmg_GetBooleanPreference",
            {u"Cannot read preferences from " + veqtest::path16(*unreadable)});
    }
#ifndef _WIN32
    // A name longer than any the file system allows.
    const veqtest::fs::path too_long = folder / std::string(300, 'n');
    veqtest::set_environment("ZCOMMON_PREFERENCES", too_long.string());
    const std::u16string reason = veqtest::utf16(std::strerror(ENAMETOOLONG));
    Slot slot;
    EXPECT_EQ(zpmg_GetBooleanPreference(u"view", u"grid", 0, &slot), 0);
    veqtest::expect_one_report(slot, u"zpmg_GetBooleanPreference", {reason});
    EXPECT_EQ(zpmg_PutBooleanPreference(u"view", u"grid", 1, &slot), -1);
    veqtest::expect_one_report(slot, u"zpmg_PutBooleanPreference", {reason});
    EXPECT_TRUE(veqtest::fs::is_empty(folder.path()));
#endif
}

TEST_F(Preferences, LongNamesAndManyKeys) {
    const std::u16string long_key(5000, u'k');
    put(u"view", long_key.c_str(), 1);
    for (int i = 0; i < 300; ++i) {  // keyA, keyB, ... keyZ, keyAx, ... keyZx, keyAxx, ...
        std::u16string key = u"key";
        key += static_cast<char16_t>(u'A' + i % 26);
        key += std::u16string(static_cast<size_t>(i / 26), u'x');
        put(u"many", key.c_str(), i % 2);
    }
    EXPECT_EQ(get(u"view", long_key.c_str(), 0), 1);
    EXPECT_EQ(get(u"many", u"keyB", 1), 1);
    EXPECT_EQ(get(u"many", u"keyAx", 1), 0);  // the 27th store
    EXPECT_EQ(lines().size(), 301u);
}

TEST_F(Preferences, AStoreThatCannotCreateItsFolderFails) {
    write_bytes(folder / "file", "x");
    veqtest::set_environment("ZCOMMON_PREFERENCES", (folder / "file" / "preferences").string());
    Slot slot;
    EXPECT_EQ(zpmg_PutBooleanPreference(u"view", u"grid", 1, &slot), -1);
    veqtest::expect_one_report(slot, u"zpmg_PutBooleanPreference");
    EXPECT_EQ(read_bytes(folder / "file"), "x");

    // A folder below a link to nowhere cannot be made either; the link stays as it is.
    if (const auto reason = veqtest::make_symlink(folder / "nowhere", folder / "link")) {
        GTEST_SKIP() << *reason;
    }
    const veqtest::fs::path below_link = folder / "link" / "zcommon" / "preferences";
    veqtest::set_environment("ZCOMMON_PREFERENCES", below_link.string());
    EXPECT_EQ(zpmg_PutBooleanPreference(u"view", u"grid", 1, &slot), -1);
    veqtest::expect_one_report(
        slot, u"zpmg_PutBooleanPreference",
        {u"Cannot store preferences in " + veqtest::path16(below_link) + u": "});
    EXPECT_TRUE(veqtest::fs::is_symlink(folder / "link"));
    EXPECT_FALSE(veqtest::fs::exists(folder / "nowhere"));
}

// Lines a user adds by hand: blank ones and comments are ignored and stay where they are, a new
// key goes after the last entry, and the file keeps its line ends and byte-order mark.
TEST_F(Preferences, LinesWrittenByHandAreReadAndKept) {
    struct Case {
        const char* name;
        std::string bytes;
        int grid;           // what view/grid reads as; -1 is the default given, for no entry
        std::string after;  // the file once view/snap=1 is stored
    };
    const Case cases[] = {
        {"empty file", "", -1, "view/snap=1\n"},
        {"blank line in the middle", "view/grid=1\n\nprint/grid=0\n", 1,
         "view/grid=1\n\nprint/grid=0\nview/snap=1\n"},
        {"trailing blank line", "view/grid=1\n\n", 1, "view/grid=1\nview/snap=1\n\n"},
        {"blanks and tabs only", " \t\nview/grid=1\n", 1, " \t\nview/grid=1\nview/snap=1\n"},
        {"only a blank line", "\n", -1, "\nview/snap=1\n"},
        {"comments", "# by hand\nview/grid=0\n# view/snap=0 reads as the default\n", 0,
         "# by hand\nview/grid=0\nview/snap=1\n# view/snap=0 reads as the default\n"},
        {"a commented-out entry is no entry", "#view/grid=1\n", -1, "#view/grid=1\nview/snap=1\n"},
        {"replaced in place", "# a\nview/snap=0\n\n# b\nview/grid=1\n", 1,
         "# a\nview/snap=1\n\n# b\nview/grid=1\n"},
        {"CR LF lines", "view/grid=1\r\n\r\nprint/grid=0\r\n", 1,
         "view/grid=1\r\n\r\nprint/grid=0\r\nview/snap=1\r\n"},
        {"CR LF, no end on the last line", "view/grid=1\r\nprint/grid=0", 1,
         "view/grid=1\r\nprint/grid=0\r\nview/snap=1\r\n"},
        {"byte-order mark", "\xEF\xBB\xBFview/grid=1\n", 1,
         "\xEF\xBB\xBFview/grid=1\nview/snap=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(preferences(), c.bytes);
        EXPECT_EQ(get(u"view", u"grid", -1), c.grid);
        put(u"view", u"snap", 1);
        EXPECT_EQ(veqtest::escaped(read_bytes(preferences()).value_or("<missing>")),
                  veqtest::escaped(c.after));
    }
}

// The slot holds one report of operation that names the store, the damaged line's number and
// what is wrong with it, and never that line's text; the slot is emptied.
void expect_damage_report(Slot& slot, std::u16string_view operation, const veqtest::fs::path& store,
                          const std::string& where, const std::string& text) {
    const std::vector<veqtest::Report> reports = slot.take();
    ASSERT_EQ(reports.size(), 1u) << veqtest::describe(reports);
    EXPECT_EQ(veqtest::utf8(reports[0].function), veqtest::utf8(operation));
    const std::string message = veqtest::utf8(reports[0].message);
    const std::string named = veqtest::utf8(veqtest::path16(store));
    const size_t at = message.find(named + ": the file is damaged: " + where);
    ASSERT_NE(at, std::string::npos) << message;
    EXPECT_EQ(message.find(text, at + named.size()), std::string::npos) << message;
}

TEST_F(Preferences, ADamagedFileIsReportedAndNeverOverwritten) {
    const std::string no_equals = "has no \"=\"";
    const std::string bad_value = "has a value other than 0 or 1";
    struct Case {
        std::string bytes;
        std::string where;  // the damaged line's number and what is wrong with it
        std::string text;   // that line's text, which the report never shows
    };
    const Case cases[] = {
        {"view/grid\n", "line 1 " + no_equals, "view/grid"},
        {"view/grid=2\n", "line 1 " + bad_value, "view/grid"},
        {"view/grid=yes\n", "line 1 " + bad_value, "yes"},
        {"view/grid=\n", "line 1 " + bad_value, "view/grid"},
        {"print/grid=1\nno separator here\n", "line 2 " + no_equals, "separator"},
        {"print/grid=1\nview/grid=10\n", "line 2 " + bad_value, "view/grid"},
        {"print/grid=1\n\nno separator after a blank line\n", "line 3 " + no_equals, "separator"},
        {"  # not at the start of its line\n", "line 1 " + no_equals, "start of its"},
        {"view/grid=1 \n", "line 1 " + bad_value, "view/grid"},
        {"# by hand\r\nview/grid=1\r\nsecret\r\n", "line 3 " + no_equals, "secret"},
        {"\xEF\xBB\xBFsecret\n", "line 1 " + no_equals, "secret"},
        {"view/grid=1\nfirst\nsecond=2\n", "line 2 " + no_equals, "first"},  // the first only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(veqtest::escaped(c.bytes));
        write_bytes(preferences(), c.bytes);
        for (int default_value : {0, 1}) {
            Slot slot;
            EXPECT_EQ(zpmg_GetBooleanPreference(u"view", u"grid", default_value, &slot),
                      default_value);
            expect_damage_report(slot, u"zpmg_GetBooleanPreference", preferences(), c.where,
                                 c.text);
            EXPECT_EQ(zpmg_GetBooleanPreference(u"print", u"grid", default_value, &slot),
                      default_value);
            veqtest::expect_one_report(slot, u"zpmg_GetBooleanPreference");
        }
        Slot slot;
        EXPECT_EQ(zpmg_PutBooleanPreference(u"view", u"grid", 1, &slot), -1);
        expect_damage_report(slot, u"zpmg_PutBooleanPreference", preferences(), c.where, c.text);
        EXPECT_EQ(zpmg_PutBooleanPreference(u"other", u"key", 0, nullptr), -1);
        EXPECT_EQ(read_bytes(preferences()), c.bytes);
    }
}

}  // namespace
