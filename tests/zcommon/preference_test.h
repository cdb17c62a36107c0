// The fixture of the preference tests: reads and stores that must succeed, and what the store's
// folder and file hold.
#ifndef VEQ_TESTS_ZCOMMON_PREFERENCE_TEST_H
#define VEQ_TESTS_ZCOMMON_PREFERENCE_TEST_H

#include <algorithm>
#include <string>
#include <vector>

#include "zcommon_support.h"

namespace veqtest {

class PreferenceTest : public ZCommonTest {
  protected:
    using Names = std::vector<std::string>;

    // The value read; fails the test on a report.
    static int get(const char16_t* category, const char16_t* key, int default_value) {
        Slot slot;
        const int value = zpmg_GetBooleanPreference(category, key, default_value, &slot);
        EXPECT_TRUE(slot.empty()) << describe(slot.take());
        return value;
    }
    // Fails the test when the store fails.
    static void put(const char16_t* category, const char16_t* key, int value) {
        Slot slot;
        EXPECT_EQ(zpmg_PutBooleanPreference(category, key, value, &slot), 0)
            << describe(slot.take());
    }
    // The lines of the file, sorted; each line must end with a line feed.
    static std::vector<std::string> sorted_lines(const fs::path& file) {
        const std::string bytes = read_bytes(file).value_or("<missing>");
        EXPECT_TRUE(!bytes.empty() && bytes.back() == '\n') << escaped(bytes);
        std::vector<std::string> out;
        for (size_t start = 0, end; start < bytes.size(); start = end + 1) {
            end = std::min(bytes.find('\n', start), bytes.size());
            out.push_back(bytes.substr(start, end - start));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> lines() const { return sorted_lines(preferences()); }
    // The names in the folder, sorted.
    static Names names_in(const fs::path& folder) {
        Names names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace veqtest

#endif
