// The signature file reader: the version line choosing the rule set, the header token, names and
// tolerances found through marker lines, and the report of each step that fails.
#include <gtest/gtest.h>

#include "file_test.h"

using veqtest::call;
using veqtest::path16;
using Values = std::vector<std::u16string>;

namespace {

class SignatureReader : public veqtest::FileTest {
  protected:
    SignatureReader() : FileTest("plot12.sig") {}
    Values read(const std::string& bytes) { return ask(u"veqfreadsig", bytes); }
};

// The quoted forms of texts, as the reader appends them.
Values quoted(std::initializer_list<std::u16string> texts) {
    Values values;
    for (const std::u16string& text : texts) values.push_back(u"\"" + text + u"\"");
    return values;
}

const std::string kBody =
    "signature_name\n"
    "Forest 12 7\n"
    "signature_name\n"
    "Water 3 1\n"
    "signature_tolerance\n"
    "0.2 0.4 0.6 0.8 0.95";  // no line end after the last line

TEST_F(SignatureReader, WorkedExampleUnderBothRuleSets) {
    EXPECT_EQ(read("version 3.1\n2 signatures\n" + kBody),
              quoted({u"2", u"Forest", u"1.0", u"Water", u"0.95"}));
    EXPECT_EQ(read("SIGNATURE FILE\n2 signatures\n" + kBody),
              quoted({u"2", u"Forest", u"1.0", u"Water", u"1.0"}));
}

TEST_F(SignatureReader, VersionLineChoosesTheRules) {
    // One signature whose tolerance marker gives 0.5 under the rules for other versions only.
    const std::string body =
        "1\nsignature_name\nForest\nsignature_tolerance\n0.1 0.2 0.3 0.4 0.5\n";
    struct Case {
        std::string version_line;
        bool own_tolerances;
    };
    const Case cases[] = {
        {"version 3.1", true},  // a blank after the keyword: the empty version text
        {"version", true},      // the keyword alone: the empty version text
        {"version2.0 of 2021", false},
        {"version2.0", false},  // the line end ends the version text
        {"version2.0x", true},
        {"version\t2.0", true},  // a tab is an ordinary character
        {"versions2.0", true},   // the text starts right after the seven letters: "s2.0"
        {"version3.1", true},
        {"Version3.1", false},  // case-sensitive: no version keyword, so version 2.0
        {"SIGNATURE FILE", false},
        {"", false},  // an empty first line
        // Longer than the version field holds: cut, never written past.
        {"version2.0" + std::string(100, '9'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version_line);
        EXPECT_EQ(read(c.version_line + "\n" + body),
                  quoted({u"1", u"Forest", c.own_tolerances ? u"0.5" : u"1.0"}));
    }
}

TEST_F(SignatureReader, HeaderTokenIsTheFirstWordOfLineTwo) {
    struct Case {
        std::string header_line;
        std::u16string token;
    };
    const Case cases[] = {
        {"2 signatures\n", u"2"},
        {"120 signatures\n", u"120"},  // however long
        {"2\n", u"2"},                 // the line end is no part of it
        {"2", u"2"},                   // nor is the end of a file without one
        {" 2 signatures\n", u""},
        {"\n", u""},
        {"2\tsignatures\n", u"2\\tsignatures"},  // only a blank ends it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header_line);
        EXPECT_EQ(read("version 3.1\n" + c.header_line), quoted({c.token}));
    }
}

TEST_F(SignatureReader, NamesAndTolerancesOfTheBody) {
    struct Case {
        const char* what;
        std::string body;
        Values other_versions;  // after the header token, under the rules for other versions
        Values version_2_0;     // the same body under the 2.0 rules
    };
    const Case cases[] = {
        {"no body", "", {}, {}},
        {"lines without markers are passed over", "12 7\nsignature\nnames\n", {}, {}},
        {"name marker as the last line", "signature_name\n", {}, {}},
        {"a waiting name gets the default at the end",
         "signature_name\nForest\n",
         {u"Forest", u"1.0"},
         {u"Forest", u"1.0"}},
        {"the name ends at the first blank and at the line end",
         "signature_name\nRed Oak 4\n",
         {u"Red", u"1.0"},
         {u"Red", u"1.0"}},
        {"a name line starting with a blank gives the empty name",
         "signature_name\n Oak\n",
         {u"", u"1.0"},
         {u"", u"1.0"}},
        {"a tab is part of the name",
         "signature_name\nRed\tOak\n",
         {u"Red\\tOak", u"1.0"},
         {u"Red\\tOak", u"1.0"}},
        {"_name anywhere marks a name",
         "class_names:\nForest\n",
         {u"Forest", u"1.0"},
         {u"Forest", u"1.0"}},
        {"markers are case-sensitive",
         "SIGNATURE_NAME\nForest\nSIGNATURE_TOLERANCE\n0.5\n",
         {},
         {}},
        {"a name marker right after a name marker is the name line",
         "signature_name\nsignature_name\nForest\n",
         {u"signature_name", u"1.0"},
         {u"signature_name", u"1.0"}},
        {"a tolerance marker with no waiting name",
         "signature_tolerance\nsignature_name\nForest\nsignature_tolerance\n0.7\n",
         {u"Forest", u"0.7"},
         {u"Forest", u"1.0"}},
        {"a tolerance marker with no waiting name takes no value line",
         "signature_tolerance\n0.5\n",
         {},
         {}},
        {"the name line itself marks the tolerance",
         "signature_name\nForest signature_tolerance\n0.7\n",
         {u"Forest", u"0.7"},
         {u"Forest", u"1.0"}},
        {"a tolerance marker as the last line",
         "signature_name\nForest\nsignature_tolerance\n",
         {u"Forest", u"1.0"},
         {u"Forest", u"1.0"}},
        {"a line long enough to be read in two pieces",
         std::string(1023, 'x') + "signature_name\nForest\n",
         {u"Forest", u"1.0"},
         {u"Forest", u"1.0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Values expected = quoted({u"2"});
        for (const std::u16string& text : c.other_versions)
            expected.push_back(u"\"" + text + u"\"");
        EXPECT_EQ(read("version 3.1\n2\n" + c.body), expected);
        expected = quoted({u"2"});
        for (const std::u16string& text : c.version_2_0) expected.push_back(u"\"" + text + u"\"");
        EXPECT_EQ(read("SIGNATURE FILE\n2\n" + c.body), expected);
    }
}

TEST_F(SignatureReader, ToleranceOfTheValueLine) {
    struct Case {
        std::string value_line;
        std::u16string tolerance;
    };
    const Case cases[] = {
        {"0.2 0.4 0.6 0.8 0.95\n", u"0.95"},  // five fields: the fifth, without the line end
        {"0.2 0.4 0.6 0.8 0.95 0.99\n", u"0.99"},
        {"0.2 0.4 0.95\n", u"0.95"},  // any other count: the last field
        {"1 2 3 4 5 6 0.95\n", u"0.95"},
        {"0.95\n", u"0.95"},
        {"0.2 0.4 0.6 0.8 0.95 \n", u"0.95"},  // six fields, the last holding no string
        {"0.2 0.4  \n", u"0.4"},               // fields holding no string are passed over
        {"0.2 0.4 0.6 0.8 \n", u"1.0"},        // five fields, the fifth holding no string
        {"\n", u"1.0"},                        // no field holds a string
        {"   \n", u"1.0"},
        {"0.2\t0.95\n", u"0.2\\t0.95"},  // a tab does not split
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value_line);
        EXPECT_EQ(
            read("version 3.1\n2\nsignature_name\nForest\nsignature_tolerance\n" + c.value_line),
            quoted({u"2", u"Forest", c.tolerance}));
    }
}

TEST_F(SignatureReader, ShortFiles) {
    for (const std::string bytes : {"", "version 3.1\n", "version 3.1"}) {
        SCOPED_TRACE(bytes);
        const auto outcome = call(u"veqfreadsig", {write(bytes)});
        EXPECT_EQ(outcome.result, Values{});
        ASSERT_EQ(outcome.reports.size(), 1u);  // an end of file, not a failed read
        EXPECT_EQ(outcome.reports[0].message, u"Error reading file");
        EXPECT_EQ(outcome.reports[0].function, u"veqfreadsig");
        EXPECT_EQ(outcome.reports[0].severity, 1);
    }
    EXPECT_EQ(read("version 3.1\n7 signatures\n"), quoted({u"7"}));
}

TEST_F(SignatureReader, CrLfLinesAndBytesThatAreNotUtf8) {
    std::string crlf;
    for (const char c : "version 3.1\n2 signatures\n" + kBody + "\n") {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    EXPECT_EQ(read(crlf), quoted({u"2", u"Forest", u"1.0", u"Water", u"0.95"}));
    EXPECT_EQ(read("version2.0\r\n2\r\nsignature_name\r\nFor\"et\r\n"),
              quoted({u"2", u"For\\\"et", u"1.0"}));
    // A carriage return ends a line only right before its line feed.
    EXPECT_EQ(read("version 3.1\r\n2\r\nsignature_name\r\nFor\rest\r\nsignature_name\r\nWa\r"),
              quoted({u"2", u"For\\rest", u"1.0", u"Wa\\r", u"1.0"}));
    // Read as Windows-1252: 0xE9 is e acute, 0x80 the euro sign.
    EXPECT_EQ(read("version 3.1\n\x80\nsignature_name\n\xE9t\xE9 1\nsignature_tolerance\n0.5\n"),
              quoted({u"\u20AC", u"\u00E9t\u00E9", u"0.5"}));
}

TEST_F(SignatureReader, UnopenedFileIsReportedWithoutItsPath) {
    const auto unopened = call(u"veqfreadsig", {path16(folder / "missing.sig")});
    EXPECT_FALSE(unopened.result.has_value());
    ASSERT_EQ(unopened.reports.size(), 2u);
    EXPECT_EQ(unopened.reports[0].message, u"Error opening file");  // the path is not named
    EXPECT_EQ(unopened.reports[0].function, u"veqfreadsig");
    EXPECT_EQ(unopened.reports[1].function, u"zfio_Open");
}

TEST_F(SignatureReader, FailuresAreReportedWithTheirCause) {
    const std::u16string path = write("version 3.1\n2 signatures\n" + kBody);
    struct Case {
        const char* failing;
        Values result;  // the list as built so far
        std::vector<std::u16string> chain;
        const char16_t* message = u"Error closing file";
    };
    const Case cases[] = {
        {"zfio_Fgets@1", {}, {u"veqfreadsig", u"zfio_Fgets"}, u"Error reading file"},
        {"zfio_Fgets@2", {}, {u"veqfreadsig", u"zfio_Fgets"}, u"Error reading file"},
        // Reads 5 (a name marker) and 6 (its name line) fail: Forest waits, without a default.
        {"zfio_Fgets@5", quoted({u"2", u"Forest"}), {u"veqfreadsig", u"zfio_Fgets"}},
        {"zfio_Fgets@6", quoted({u"2", u"Forest", u"1.0"}), {u"veqfreadsig", u"zfio_Fgets"}},
        {"zfio_Fgets@8",
         quoted({u"2", u"Forest", u"1.0", u"Water"}),
         {u"veqfreadsig", u"zfio_Fgets"}},
        // Appends: 1 makes the list, 2 the header token. A failed one ends the loop at its next
        // test, after the pass it failed in.
        {"zstr_StringListAppend@4",
         quoted({u"2", u"Forest", u"Water"}),
         {u"veqfreadsig", u"zstr_StringListAppend"}},
        {"zstr_QuoteString@2", quoted({u"2"}), {u"veqfreadsig", u"zstr_QuoteString"}},
        {"zstr_StringListCount",
         quoted({u"2", u"Forest", u"1.0", u"Water", u"1.0"}),
         {u"veqfreadsig", u"zstr_StringListCount"}},
        // A split that fails leaves the name waiting, and the end of the file gives the default.
        {"zstr_SplitString", quoted({u"2", u"Forest", u"1.0", u"Water", u"1.0"}), {}},
        {"zfio_Close",
         quoted({u"2", u"Forest", u"1.0", u"Water", u"0.95"}),
         {u"veqfreadsig", u"zfio_Close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        ASSERT_EQ(ztst_SetFailures(c.failing), 0);
        const auto outcome = call(u"veqfreadsig", {path});
        EXPECT_EQ(outcome.result, c.result);
        std::vector<std::u16string> chain;
        for (const auto& report : outcome.reports) chain.push_back(report.function);
        EXPECT_EQ(chain, c.chain);
        if (!c.chain.empty()) {
            EXPECT_EQ(outcome.reports[0].message, c.message);
        }
    }
}

TEST_F(SignatureReader, FailingCloseAfterAFailedFirstReadIsKept) {
    const std::u16string path = write("");
    ASSERT_EQ(ztst_SetFailures("zfio_Close"), 0);
    const auto outcome = call(u"veqfreadsig", {path});
    EXPECT_EQ(outcome.result, Values{});
    ASSERT_EQ(outcome.reports.size(), 2u);
    EXPECT_EQ(outcome.reports[0].message, u"Error reading file");
    EXPECT_EQ(outcome.reports[1].function, u"zfio_Close");
}

}  // namespace
