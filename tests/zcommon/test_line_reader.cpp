// The line reader widens plain ASCII sixteen bytes at a time and decodes other characters a run
// at a time, or decodes a buffer ahead and copies lines out of it. Lines built from pieces whose
// text is known read back the same whatever the place of each piece relative to those blocks (and
// to the 64 bytes the first step takes), in both modes and with rooms that cut the line anywhere,
// with exact positions, under every decoding this processor runs.
#include <string>
#include <utility>
#include <vector>

#include "zcommon_support.h"

namespace {

using veqtest::escaped;
using veqtest::path16;
using veqtest::utf8;

// Bytes on disk and the text that the reader makes of them, in text mode ("r") and in binary.
struct Piece {
    std::string bytes;
    std::u16string text;
    std::u16string binary;
};

const Piece kPieces[] = {
    {"\xC3\xA9", u"\u00E9", u"\u00E9"},
    {"\xE2\x82\xAC", u"\u20AC", u"\u20AC"},
    {"\xF0\x9D\x84\x9E", u"\U0001D11E", u"\U0001D11E"},              // a surrogate pair
    {"\x80", u"\u20AC", u"\u20AC"},                                  // invalid: Windows-1252
    {"\xE2\x82x", u"\u00E2\u201Ax", u"\u00E2\u201Ax"},               // truncated sequence
    {"\xED\xA0\x80", u"\u00ED\u00A0\u20AC", u"\u00ED\u00A0\u20AC"},  // an encoded surrogate
    {"\r", u"\r", u"\r"},                                            // a CR alone stays
    {"\t", u"\t", u"\t"},
    // Non-ASCII runs with ASCII gaps of every length up to past the reader's threshold.
    {"\xC3\xA9"
     "a\xC3\xA9"
     "ab\xE2\x82\xAC"
     "abc\xC3\xA9"
     "abcd\xF0\x9D\x84\x9E"
     "abcdefghi\xC3\xA9",
     u"\u00E9a\u00E9ab\u20ACabc\u00E9abcd\U0001D11Eabcdefghi\u00E9",
     u"\u00E9a\u00E9ab\u20ACabc\u00E9abcd\U0001D11Eabcdefghi\u00E9"},
};

struct Line {
    std::string bytes;
    std::u16string text;
    std::u16string binary;
};

// Each piece after 0 to 70 plain bytes and before tails that end a block or cross one, each line
// ended by LF or by CR LF.
std::vector<Line> lines_of_pieces() {
    std::vector<Line> lines;
    for (const Piece& piece : kPieces) {
        for (size_t before = 0; before <= 70; ++before) {
            for (size_t after : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u}) {
                if (piece.bytes == "\r" && after == 0) continue;  // that CR ends the line
                const std::string head(before, 'h');
                const std::string tail(after, 't');
                const std::u16string head16(before, u'h');
                const std::u16string tail16(after, u't');
                const bool crlf = (before + after) % 2 == 1;
                lines.push_back({head + piece.bytes + tail + (crlf ? "\r\n" : "\n"),
                                 head16 + piece.text + tail16 + u"\n",
                                 head16 + piece.binary + tail16 + (crlf ? u"\r\n" : u"\n")});
            }
        }
    }
    return lines;
}

// Each test runs under every decoding: line by line, and decoded ahead by each transcoder.
class LineReader : public veqtest::ZCommonTest, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        veqtest::ZCommonTest::SetUp();
        if (ztst_SetLineDecoding(GetParam()) != 0)
            GTEST_SKIP() << "this processor does not run the " << GetParam() << " transcoder";
        ASSERT_STREQ(ztst_LineDecoding(), GetParam());
    }
};

TEST_P(LineReader, PiecesReadTheSameAtEveryPlaceInEveryModeAndRoom) {
    const std::vector<Line> lines = lines_of_pieces();
    std::string content;
    for (const Line& line : lines) content += line.bytes;
    veqtest::write_bytes(folder / "pieces.txt", content);
    for (const bool binary : {false, true}) {
        for (int count : {1024, 3, 17, 65, 66}) {  // 3: room for a pair
            SCOPED_TRACE((binary ? "rb, count " : "r, count ") + std::to_string(count));
            veqtest::Slot slot;
            zfio_File* file =
                zfio_Open(path16(folder / "pieces.txt").c_str(), binary ? u"rb" : u"r", &slot);
            ASSERT_NE(file, nullptr) << veqtest::describe(slot.take());
            std::vector<char16_t> buffer(static_cast<size_t>(count));
            int64_t position = 0;
            for (const Line& line : lines) {
                const std::u16string& expected = binary ? line.binary : line.text;
                ASSERT_EQ(zfio_Tell(file, nullptr), position) << escaped(line.bytes);
                std::u16string read;
                while (read.empty() || read.back() != u'\n') {
                    ASSERT_NE(zfio_Fgets(buffer.data(), count, file, &slot), nullptr)
                        << escaped(line.bytes) << veqtest::describe(slot.take());
                    const std::u16string piece(buffer.data());
                    ASSERT_LE(piece.size(), static_cast<size_t>(count - 1));
                    ASSERT_FALSE(piece.empty());
                    const char16_t last = piece.back();
                    ASSERT_FALSE(last >= 0xD800 && last <= 0xDBFF) << "a pair split";
                    read += piece;
                }
                ASSERT_EQ(utf8(read), utf8(expected)) << escaped(line.bytes);
                position += static_cast<int64_t>(line.bytes.size());
            }
            EXPECT_EQ(zfio_Fgets(buffer.data(), count, file, &slot), nullptr);
            EXPECT_TRUE(slot.empty()) << veqtest::describe(slot.take());
            EXPECT_EQ(zfio_Close(file, &slot), 0);
        }
    }
}

// A line with no line feed that ends the file, of every length around a block, ends with its
// last byte: a character cut short there reads as its single bytes.
TEST_P(LineReader, TheLastLineEndsWithTheFileAtEveryLength) {
    for (const std::pair<std::string, std::u16string>& ending :
         {std::pair<std::string, std::u16string>{"", u""},
          {"\xC3", u"\u00C3"},
          {"\xF0\x9D\x84", u"\u00F0\u009D\u201E"},
          {"\r", u"\r"}}) {
        for (size_t length = 0; length <= 70; ++length) {
            const std::string bytes = std::string(length, 'z') + ending.first;
            veqtest::write_bytes(folder / "last.txt", bytes);
            const std::u16string expected = std::u16string(length, u'z') + ending.second;
            EXPECT_EQ(utf8(veqtest::read_file(folder / "last.txt", u"r")), utf8(expected))
                << escaped(bytes);
        }
    }
}

// A missing handle or buffer, or a count without room for a character, is refused with a report.
TEST_P(LineReader, WhatCannotHoldALineIsRefused) {
    veqtest::write_bytes(folder / "line.txt", "a line\n");
    veqtest::Slot slot;
    char16_t line[8];
    EXPECT_EQ(zfio_Fgets(line, 8, nullptr, &slot), nullptr);
    veqtest::expect_one_report(slot, u"zfio_Fgets");
    EXPECT_EQ(zfio_Tell(nullptr, &slot), -1);
    veqtest::expect_one_report(slot, u"zfio_Tell");
    zfio_File* file = zfio_Open(path16(folder / "line.txt").c_str(), u"rb", &slot);
    ASSERT_NE(file, nullptr) << veqtest::describe(slot.take());
    for (int count : {1, 0, -1}) {
        EXPECT_EQ(zfio_Fgets(line, count, file, &slot), nullptr) << count;
        veqtest::expect_one_report(slot, u"zfio_Fgets");
    }
    EXPECT_EQ(zfio_Fgets(nullptr, 8, file, &slot), nullptr);
    veqtest::expect_one_report(slot, u"zfio_Fgets");
    ASSERT_NE(zfio_Fgets(line, 8, file, &slot), nullptr);  // nothing was consumed
    EXPECT_EQ(utf8(line), "a line\n");
    EXPECT_EQ(zfio_Close(file, &slot), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryDecoding, LineReader, veqtest::kLineDecodings,
                         veqtest::line_decoding_name);

}  // namespace
