// Boolean preferences in the file ZCOMMON_PREFERENCES names: defaults, stores that keep every
// other key, and damaged files that are reported and never overwritten. That a stored value
// reaches a new process is shown by the two CTest tests around zcommon_preference_tool.
#include <algorithm>

#include "zcommon_support.h"

namespace {

using veqtest::read_bytes;
using veqtest::Slot;
using veqtest::write_bytes;

class Preferences : public veqtest::ZCommonTest {
  protected:
    int get(const char16_t* category, const char16_t* key, int default_value) {
        Slot slot;
        int value = zpmg_GetBooleanPreference(category, key, default_value, &slot);
        EXPECT_TRUE(slot.empty()) << veqtest::describe(slot.take());
        return value;
    }
    void put(const char16_t* category, const char16_t* key, int value) {
        Slot slot;
        EXPECT_EQ(zpmg_PutBooleanPreference(category, key, value, &slot), 0)
            << veqtest::describe(slot.take());
    }
    // The file's lines, sorted; each line must end with a line feed.
    std::vector<std::string> lines() const {
        std::string bytes = read_bytes(preferences()).value_or("<missing>");
        EXPECT_TRUE(!bytes.empty() && bytes.back() == '\n') << veqtest::escaped(bytes);
        std::vector<std::string> out;
        for (size_t start = 0, end; start < bytes.size(); start = end + 1) {
            end = std::min(bytes.find('\n', start), bytes.size());
            out.push_back(bytes.substr(start, end - start));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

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
    // The store is written beside the file and renamed over it: nothing else is left behind.
    EXPECT_EQ(std::distance(veqtest::fs::directory_iterator(folder.path()), {}), 1);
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
}

TEST_F(Preferences, ADamagedFileIsReportedAndNeverOverwritten) {
    const std::string damaged[] = {"view/grid\n",
                                   "view/grid=2\n",
                                   "view/grid=yes\n",
                                   "view/grid=\n",
                                   "print/grid=1\nno separator here\n",
                                   "print/grid=1\nview/grid=10\n"};
    for (const std::string& bytes : damaged) {
        SCOPED_TRACE(veqtest::escaped(bytes));
        write_bytes(preferences(), bytes);
        for (int default_value : {0, 1}) {
            Slot slot;
            EXPECT_EQ(zpmg_GetBooleanPreference(u"view", u"grid", default_value, &slot),
                      default_value);
            veqtest::expect_one_report(slot, u"zpmg_GetBooleanPreference", {u"preferences"});
            EXPECT_EQ(zpmg_GetBooleanPreference(u"print", u"grid", default_value, &slot),
                      default_value);
            veqtest::expect_one_report(slot, u"zpmg_GetBooleanPreference");
        }
        Slot slot;
        EXPECT_EQ(zpmg_PutBooleanPreference(u"view", u"grid", 1, &slot), -1);
        veqtest::expect_one_report(slot, u"zpmg_PutBooleanPreference", {u"preferences"});
        EXPECT_EQ(zpmg_PutBooleanPreference(u"other", u"key", 0, nullptr), -1);
        EXPECT_EQ(read_bytes(preferences()), bytes);
    }
}

}  // namespace
