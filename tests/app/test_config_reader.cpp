// The configuration table reader: rows of a padded, quoted name and ten column cells, filler
// rows up to 40, the line that ends the table, reads of at most 64 characters, and the report of
// each step that fails.
#include <gtest/gtest.h>

#include <set>

#include "file_test.h"

using veqtest::call;
using veqtest::path16;
using Values = std::vector<std::u16string>;

namespace {

class ConfigReader : public veqtest::FileTest {
  protected:
    ConfigReader() : FileTest("subpixel.cfg") {}
    Values read(const std::string& bytes) { return ask(u"veqfreadconfig", bytes); }
};

constexpr const char16_t* kLabels[] = {u"RUN", u"PP ", u"AC ", u"IC ", u"MS ",
                                       u"APS", u"ASK", u"CL ", u"SC ", u"QA"};

// The row of a table line: its name field as quoted ("\"" + padded name + "\"") and the cells of
// the columns (1 to 10) its line mentions.
Values row(const std::u16string& quoted_name_field, const std::set<int>& columns) {
    Values cells{quoted_name_field};
    for (int column = 1; column <= 10; ++column) {
        cells.push_back(columns.contains(column) ? kLabels[column - 1] : u"   ");
    }
    return cells;
}
Values row_of(const std::u16string& name, const std::set<int>& columns) {
    return row(u"\"" + name + std::u16string(20 - name.size(), u' ') + u"\"", columns);
}

// The rows given, then filler rows up to at least 40 rows.
Values table(const std::vector<Values>& rows) {
    Values all;
    for (const Values& r : rows) all.insert(all.end(), r.begin(), r.end());
    for (size_t i = rows.size(); i < 40; ++i) {
        const Values filler = row(std::u16string(20, u' '), {});
        all.insert(all.end(), filler.begin(), filler.end());
    }
    return all;
}

TEST_F(ConfigReader, WorkedExample) {
    const Values list = read("Forest RUN AC MS\nWater PP APS QA\n\nIgnored RUN\n");
    ASSERT_EQ(list.size(), 440u);
    EXPECT_EQ(Values(list.begin(), list.begin() + 11),
              (Values{u"\"Forest              \"", u"RUN", u"   ", u"AC ", u"   ", u"MS ", u"   ",
                      u"   ", u"   ", u"   ", u"   "}));
    EXPECT_EQ(Values(list.begin() + 11, list.begin() + 22),
              (Values{u"\"Water               \"", u"   ", u"PP ", u"   ", u"   ", u"   ", u"APS",
                      u"   ", u"   ", u"   ", u"QA"}));
    EXPECT_EQ(list[22], std::u16string(20, u' '));  // filler names are not quoted
    EXPECT_EQ(list, table({row_of(u"Forest", {1, 3, 5}), row_of(u"Water", {2, 6, 10})}));
}

TEST_F(ConfigReader, TableLengthAndTheLineThatEndsIt) {
    auto lines = [](int count) {
        std::string bytes;
        for (int i = 0; i < count; ++i) bytes += "N" + std::to_string(i) + " RUN\n";
        return bytes;
    };
    auto rows = [](int count) {
        std::vector<Values> all;
        for (int i = 0; i < count; ++i)
            all.push_back(row_of(u"N" + veqtest::utf16(std::to_string(i)), {1}));
        return all;
    };
    EXPECT_EQ(read(""), table({}));
    EXPECT_EQ(read(lines(1)), table(rows(1)));
    EXPECT_EQ(read(lines(40)), table(rows(40)));
    EXPECT_EQ(read(lines(40)).size(), 440u);
    EXPECT_EQ(read(lines(45)), table(rows(45)));  // no cap
    EXPECT_EQ(read(lines(45)).size(), 495u);

    // The first line without a name ends the table; the lines after it are never taken.
    for (const std::string end : {"\n", " N9 RUN\n", "\tN9 RUN\n", "\r\n"}) {
        SCOPED_TRACE(end);
        EXPECT_EQ(read(end + lines(3)), table({}));
        EXPECT_EQ(read(lines(2) + end + lines(3)), table(rows(2)));
    }
}

TEST_F(ConfigReader, NameField) {
    struct Case {
        std::string line;
        Values row;
    };
    const Case cases[] = {
        {"Forest\n", row_of(u"Forest", {})},
        {"Forest", row_of(u"Forest", {})},  // a last line without a line end
        {"Forest\tRUN\n", row_of(u"Forest", {1})},
        {"ABCDEFGHIJKLMNOPQRST RUN\n", row_of(u"ABCDEFGHIJKLMNOPQRST", {1})},
        // Longer than the field: its first 20 characters; the rest is still searched.
        {"ABCDEFGHIJKLMNOPQRSTUVWQA\n", row_of(u"ABCDEFGHIJKLMNOPQRST", {10})},
        {"Fo\"rest\n", row(u"\"Fo\\\"rest             \"", {})},  // the name field is quoted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(read(c.line), table({c.row}));
    }
}

TEST_F(ConfigReader, KeywordsAreFoundAnywhereAndCaseSensitively) {
    struct Case {
        std::string line;
        std::set<int> columns;
    };
    const Case cases[] = {
        {"Z RUN", {1}},
        {"Z PP", {2}},
        {"Z AC", {3}},
        {"Z IC", {4}},
        {"Z MS", {5}},
        {"Z APS", {6}},
        {"Z ASK", {7}},
        {"Z CL", {8}},
        {"Z SC", {9}},
        {"Z QA", {10}},
        {"ACRE", {3}},           // the name is searched too
        {"Z CLASS", {8}},        // inside a longer word
        {"Z run pp ac qa", {}},  // small letters are not keywords
        {"Z RUNAPSASKQA", {1, 6, 7, 10}},
        {"Z PPACICMSCLSC", {2, 3, 4, 5, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const size_t blank = c.line.find(' ');
        const std::u16string name = veqtest::utf16(c.line.substr(0, blank));
        EXPECT_EQ(read(c.line + "\n"), table({row_of(name, c.columns)}));
    }
}

TEST_F(ConfigReader, LongLinesArriveInPiecesOfSixtyFourCharacters) {
    // The first piece holds no keyword; the second starts a line of its own.
    const std::string first = "LONGNAME " + std::string(55, '.');
    ASSERT_EQ(first.size(), 64u);
    EXPECT_EQ(read(first + "SECOND RUN\nThird QA\n"),
              table({row_of(u"LONGNAME", {}), row_of(u"SECOND", {1}), row_of(u"Third", {10})}));
    // A second piece that starts with white space ends the table.
    EXPECT_EQ(read(first + " RUN\nThird QA\n"), table({row_of(u"LONGNAME", {})}));
}

// A line that fills whole reads leaves its line end to a read of its own: that is no empty line.
TEST_F(ConfigReader, ALineFillingWholeReadsDoesNotEndTheTable) {
    const std::string full = "LONGNAME " + std::string(55, '.');  // 64 characters, no keyword
    ASSERT_EQ(full.size(), 64u);
    const std::string rest = "Water QA\nForest RUN\n";
    const Values water = row_of(u"Water", {10});
    const Values forest = row_of(u"Forest", {1});
    const Values longname = row_of(u"LONGNAME", {});
    const Values dots = row(u"\"" + std::u16string(20, u'.') + u"\"", {});
    struct Case {
        const char* title;
        std::string bytes;
        std::vector<Values> rows;
    };
    const Case cases[] = {
        {"64 characters", full + "\n" + rest, {longname, water, forest}},
        {"then an empty line", full + "\n\n" + rest, {longname}},
        {"CR LF", full + "\r\n" + rest, {longname, water, forest}},
        {"128 characters",
         full + std::string(64, '.') + "\n" + rest,
         {longname, dots, water, forest}},
        {"65 characters", full + "X\n" + rest, {longname, row_of(u"X", {}), water, forest}},
        {"the last line", full + "\n", {longname}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(read(c.bytes), table(c.rows));
    }
}

TEST_F(ConfigReader, CrLfLinesAndBytesThatAreNotUtf8) {
    EXPECT_EQ(read("Forest RUN AC MS\r\nWater PP APS QA\r\n\r\nIgnored RUN\r\n"),
              table({row_of(u"Forest", {1, 3, 5}), row_of(u"Water", {2, 6, 10})}));
    // Read as Windows-1252: 0xE9 is e acute, 0x80 the euro sign.
    EXPECT_EQ(read("\xE9t\xE9 QA\n\x80 RUN\n"),
              table({row_of(u"\u00E9t\u00E9", {10}), row_of(u"\u20AC", {1})}));
}

TEST_F(ConfigReader, UnopenedFileIsReportedWithItsPath) {
    const std::u16string missing = path16(folder / "missing.cfg");
    veqtest::expect_report(call(u"veqfreadconfig", {missing}), u"veqfreadconfig",
                           "Error opening file " + veqtest::utf8(missing), {u"zfio_Open"});
}

TEST_F(ConfigReader, FailuresSurfaceAtTheClose) {
    const std::u16string path = write("Forest RUN\nWater QA\n");
    const Values forest = row_of(u"Forest", {1});
    const Values water = row_of(u"Water", {10});
    Values without_forest_name = table({forest, water});
    without_forest_name.erase(without_forest_name.begin());
    struct Case {
        const char* failing;
        Values result;
    };
    const Case cases[] = {
        // A failed read ends the table there; the filler rows still follow.
        {"zfio_Fgets@2", table({forest})},
        {"zfio_Fgets@1", table({})},
        // A failed quoting or append does not stop the table.
        {"zstr_QuoteString@1", without_forest_name},
        {"zstr_StringListAppend@2", without_forest_name},  // append 1 makes the list
        {"zfio_Close", table({forest, water})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        ASSERT_EQ(ztst_SetFailures(c.failing), 0);
        const auto outcome = call(u"veqfreadconfig", {path});
        EXPECT_EQ(outcome.result, c.result);
        ASSERT_EQ(outcome.reports.size(), 2u);
        EXPECT_EQ(outcome.reports[0].message, u"Error closing file");
        EXPECT_EQ(outcome.reports[0].function, u"veqfreadconfig");
        const std::string cause = c.failing;
        EXPECT_EQ(veqtest::utf8(outcome.reports[1].function), cause.substr(0, cause.find('@')));
    }
}

}  // namespace
