// Cases the fuzz targets found, kept so that they stay fixed on every build.
#include <gtest/gtest.h>

#include <string>

#include "app.h"

namespace {

std::u16string formatted(const char16_t* format, unsigned value) {
    char16_t buffer[64];
    EXPECT_GE(ztxt_Text_sprintf(buffer, std::size(buffer), format, value), 0);
    return buffer;
}

// As in C, the plus and blank flags give a sign to signed conversions only.
TEST(FuzzFindings, UnsignedConversionsTakeNoSign) {
    if (veqtest::kStrictZCommon) GTEST_SKIP() << veqtest::kOwnFormatter;
    EXPECT_EQ(formatted(u"%+u", 7u), u"7");
    EXPECT_EQ(formatted(u"% u", 7u), u"7");
    EXPECT_EQ(formatted(u"<%-+1.7u>", 4291807016u), u"<4291807016>");
    EXPECT_EQ(formatted(u"%+05u", 7u), u"00007");
}

}  // namespace
