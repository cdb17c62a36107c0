// Reading and writing files: UTF-8 decoding with the Windows-1252 fallback, the byte-order mark,
// supplementary characters, text and binary modes, positions (also beyond 2 GiB), opens that
// must fail, and FIFOs and devices, which no open waits for.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "subprocess.h"
#include "zcommon_support.h"

namespace {

using veqtest::escaped;
using veqtest::path16;
using veqtest::read_bytes;
using veqtest::Slot;
using veqtest::utf8;
using veqtest::write_bytes;
using veqtest::fs::path;

class Files : public veqtest::ZCommonTest {
  protected:
    // Opens name in the test folder, failing the test when that does not work.
    zfio_File* open(const std::string& name, const char16_t* mode) {
        Slot slot;
        zfio_File* file = zfio_Open(path16(folder / name).c_str(), mode, &slot);
        EXPECT_NE(file, nullptr) << utf8(mode) << veqtest::describe(slot.take());
        return file;
    }
    void close(zfio_File* file) {
        Slot slot;
        EXPECT_EQ(zfio_Close(file, &slot), 0) << veqtest::describe(slot.take());
    }
    // The lines of the file read with buffers of count units, each piece as one entry.
    std::vector<std::u16string> pieces(const std::string& name, const char16_t* mode, int count) {
        std::vector<std::u16string> out;
        zfio_File* file = open(name, mode);
        if (file == nullptr) return out;
        std::vector<char16_t> buffer(static_cast<size_t>(count));
        Slot slot;
        while (zfio_Fgets(buffer.data(), count, file, &slot) != nullptr)
            out.emplace_back(buffer.data());
        EXPECT_TRUE(slot.empty()) << veqtest::describe(slot.take());
        close(file);
        return out;
    }
    void write_text(const std::string& name, const char16_t* mode, const char16_t* text) {
        zfio_File* file = open(name, mode);
        if (file == nullptr) return;
        Slot slot;
        EXPECT_GE(zfio_FileWriteFormatted(file, u"%s", &slot, text), 0)
            << veqtest::describe(slot.take());
        close(file);
    }
};

// ---- Decoding --------------------------------------------------------------------------------

struct Decoding {
    std::string bytes;
    std::u16string text;
};

TEST_F(Files, InvalidUtf8ReadsAsWindows1252) {
    const Decoding cases[] = {
        // Valid sequences of every length, at the edges of their ranges.
        {"a\xC3\xA9", u"a\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9D\x84\x9E", u"\U0001D11E"},
        {"\xC2\x80\xDF\xBF", u"\u0080\u07FF"},
        {"\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", u"\uD7FF\uE000\uFFFF"},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", u"\U00010000\U0010FFFF"},
        // Single bytes that start no valid sequence.
        {"\x80", u"\u20AC"},
        {"\xE9", u"\u00E9"},
        {"\xFF\xFE\xA0", u"\u00FF\u00FE\u00A0"},
        {"\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
        {"\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E",
         u"\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u017D"},
        {"\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F",
         u"\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\u017E\u0178"},
        // Overlong forms, encoded surrogates and values above U+10FFFF: byte by byte.
        {"\xC0\xAF", u"\u00C0\u00AF"},
        {"\xC1\xBF", u"\u00C1\u00BF"},
        {"\xE0\x80\xAF", u"\u00E0\u20AC\u00AF"},
        {"\xE0\x9F\xBF", u"\u00E0\u0178\u00BF"},
        {"\xF0\x80\x80\xAF", u"\u00F0\u20AC\u20AC\u00AF"},
        {"\xF0\x8F\xBF\xBF", u"\u00F0\u008F\u00BF\u00BF"},
        {"\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},
        {"\xED\xBF\xBF", u"\u00ED\u00BF\u00BF"},
        {"\xF4\x90\x80\x80", u"\u00F4\u0090\u20AC\u20AC"},
        {"\xF5\x80\x80\x80", u"\u00F5\u20AC\u20AC\u20AC"},
        // Truncated sequences, before other text and at the end of the file.
        {"\xE2\x82x", u"\u00E2\u201Ax"},
        {"\xF0\x9D\x84"
         "A",
         u"\u00F0\u009D\u201E"
         "A"},
        {"\xC3\xC3\xA9", u"\u00C3\u00E9"},
        {"\xE2\x82\n\xC3", u"\u00E2\u201A\n\u00C3"},
        {"\x80\x80\xBF", u"\u20AC\u20AC\u00BF"},
        // A byte-order mark anywhere but at the start is an ordinary character.
        {"a\xEF\xBB\xBF", u"a\uFEFF"},
        {"\xEF\xBBx", u"\u00EF\u00BBx"},
    };
    for (const Decoding& c : cases) {
        write_bytes(folder / "in.txt", c.bytes);
        for (const char16_t* mode : {u"r", u"rb"}) {
            EXPECT_EQ(utf8(veqtest::read_file(folder / "in.txt", mode)), utf8(c.text))
                << escaped(c.bytes) << " in mode " << utf8(mode);
        }
    }
}

TEST_F(Files, ByteOrderMarkIsSkippedAtTheStartOnly) {
    write_bytes(folder / "bom.txt", "\xEF\xBB\xBFone\ntwo\n");
    for (const char16_t* mode : {u"r", u"rb"}) {
        SCOPED_TRACE(utf8(mode));
        zfio_File* file = open("bom.txt", mode);
        ASSERT_NE(file, nullptr);
        char16_t line[64];
        EXPECT_EQ(zfio_Tell(file, nullptr), 0);
        ASSERT_NE(zfio_Fgets(line, 64, file, nullptr), nullptr);
        EXPECT_EQ(utf8(line), "one\n");
        EXPECT_EQ(zfio_Tell(file, nullptr), 7);
        for (zfio_Position start : {0, 3}) {  // back to the very start, or to just after the mark
            ASSERT_EQ(zfio_CompatibleFseek(file, start, 0), 0);
            ASSERT_NE(zfio_Fgets(line, 64, file, nullptr), nullptr);
            EXPECT_EQ(utf8(line), "one\n") << "after seeking to " << start;
        }
        ASSERT_EQ(zfio_Seek(file, 0, 0, nullptr), 0);
        EXPECT_EQ(utf8(veqtest::read_all(file, 3)), "one\ntwo\n");
        close(file);
    }
}

// ---- Supplementary characters and lone surrogates -------------------------------------------

bool has_split_pair(const std::u16string& piece) {
    return !piece.empty() && ((piece.back() >= 0xD800 && piece.back() <= 0xDBFF) ||
                              (piece.front() >= 0xDC00 && piece.front() <= 0xDFFF));
}

TEST_F(Files, SupplementaryCharactersAreNeverSplitAtAnyBufferCount) {
    // Offsets 1, 2 and 3 put the four-byte sequences across every internal block boundary.
    std::u16string text;
    for (const char16_t* lead : {u"x", u"\u00E9", u"\u20AC", u""}) {
        text += lead;
        for (int i = 0; i < 3000; ++i) text += u"\U0001D11E";
        text += u"b\U0001F600\U0001F600c\n";
    }
    write_text("wide.txt", u"ab", text.c_str());
    for (int count : {3, 4, 5, 6, 7, 8, 9, 10, 11, 64, 1023, 1024, 1025, 4096, 4097}) {
        std::u16string joined;
        for (const std::u16string& piece : pieces("wide.txt", u"rb", count)) {
            ASSERT_FALSE(has_split_pair(piece)) << "count " << count << ": " << utf8(piece);
            ASSERT_LE(piece.size(), static_cast<size_t>(count - 1));
            joined += piece;
        }
        EXPECT_TRUE(joined == text) << "count " << count;
    }
}

TEST_F(Files, ASupplementaryCharacterThatCannotFitFailsAndConsumesNothing) {
    write_bytes(folder / "pair.txt", "a\xF0\x9D\x84\x9E\n");
    zfio_File* file = open("pair.txt", u"r");
    ASSERT_NE(file, nullptr);
    char16_t line[8];
    Slot slot;
    ASSERT_NE(zfio_Fgets(line, 2, file, &slot), nullptr);
    EXPECT_EQ(utf8(line), "a");
    EXPECT_EQ(zfio_Fgets(line, 2, file, &slot), nullptr);  // room for one unit only
    veqtest::expect_one_report(slot, u"zfio_Fgets");
    EXPECT_EQ(zfio_Fgets(line, 1, file, &slot), nullptr);
    veqtest::expect_one_report(slot, u"zfio_Fgets");
    ASSERT_NE(zfio_Fgets(line, 3, file, &slot), nullptr);
    EXPECT_EQ(utf8(line), "\U0001D11E");
    ASSERT_NE(zfio_Fgets(line, 8, file, &slot), nullptr);
    EXPECT_EQ(utf8(line), "\n");
    EXPECT_EQ(zfio_Fgets(line, 8, file, &slot), nullptr);  // the end of the file: no report
    EXPECT_TRUE(slot.empty()) << veqtest::describe(slot.take());
    close(file);
}

TEST_F(Files, LoneSurrogatesAreWrittenAsReplacementCharacters) {
    write_text("lone.txt", u"ab",
               u"a\xD800"
               u"b\xDC00"
               u"c\U0001D11E\xDBFF"
               u"d\xD800\uE000");
    EXPECT_EQ(escaped(read_bytes(folder / "lone.txt").value_or("")),
              escaped("a\xEF\xBF\xBD"
                      "b\xEF\xBF\xBD"
                      "c\xF0\x9D\x84\x9E\xEF\xBF\xBD"
                      "d\xEF\xBF\xBD\xEE\x80\x80"));
}

// Sequences, CR LF pairs and invalid bytes that straddle any internal block boundary read as
// they would anywhere else, and the position after them is exact.
TEST_F(Files, SequencesAcrossBlockBoundaries) {
    const std::pair<std::string, std::string> tails[] = {
        {"\r\n", "\n"},
        {"\xC3\xA9\n", "\u00E9\n"},
        {"\xE2\x82\xAC\n", "\u20AC\n"},
        {"\xF0\x9D\x84\x9E\n", "\U0001D11E\n"},
        {"\xE2\x82x\n", "\u00E2\u201Ax\n"},
        {"\xF0\x9D\x84\n", "\u00F0\u009D\u201E\n"},
    };
    std::vector<int> lengths;
    for (int block : {4096, 8192, 16384, 32768, 65536})
        for (int n = block - 4; n <= block + 1; ++n) lengths.push_back(n);
    for (const auto& [bytes, text] : tails) {
        std::string content;
        std::vector<std::pair<int64_t, std::string>> expected;  // position, line
        for (int n : lengths) {
            expected.emplace_back(static_cast<int64_t>(content.size()),
                                  std::string(static_cast<size_t>(n), 'a') + text);
            content += std::string(static_cast<size_t>(n), 'a') + bytes;
        }
        write_bytes(folder / "blocks.txt", content);
        zfio_File* file = open("blocks.txt", u"r");
        ASSERT_NE(file, nullptr);
        std::vector<char16_t> buffer(100000);
        for (const auto& [position, line] : expected) {
            ASSERT_EQ(zfio_Tell(file, nullptr), position) << escaped(bytes);
            ASSERT_NE(zfio_Fgets(buffer.data(), 100000, file, nullptr), nullptr);
            ASSERT_EQ(utf8(buffer.data()), line) << escaped(bytes) << " at " << position;
        }
        EXPECT_EQ(zfio_Fgets(buffer.data(), 100000, file, nullptr), nullptr);
        EXPECT_EQ(zfio_Tell(file, nullptr), static_cast<int64_t>(content.size()));
        close(file);
    }
}

// ---- Positions -------------------------------------------------------------------------------

// Lines of many lengths, around 1023 and 2047 too, with non-ASCII characters at varying offsets.
std::u16string lines_of_every_length(const char16_t* line_end) {
    std::vector<int> lengths;
    for (int n = 0; n <= 40; ++n) lengths.push_back(n);
    for (int n = 1015; n <= 1030; ++n) lengths.push_back(n);
    for (int n = 2040; n <= 2052; ++n) lengths.push_back(n);
    const char16_t* fill[] = {u"a", u"\u00E9", u"\u20AC", u"\U0001D11E"};
    std::u16string text;
    for (size_t i = 0; i < lengths.size(); ++i) {
        std::u16string line;
        while (line.size() < static_cast<size_t>(lengths[i]))
            line += line.size() % 7 == 3 ? fill[(i + line.size()) % 4] : u"z";
        text += line + line_end;
    }
    return text;
}

TEST_F(Files, SeekingToAToldPositionGivesTheSameLineBack) {
    const std::pair<const char16_t*, const char16_t*> variants[] = {
        {u"rb", u"\n"}, {u"r", u"\n"}, {u"r", u"\r\n"}, {u"rb", u"\r\n"}};
    for (const auto& [mode, line_end] : variants) {
        SCOPED_TRACE(utf8(mode) + (line_end[0] == u'\r' ? " CR LF" : " LF"));
        std::u16string text = lines_of_every_length(line_end);
        veqtest::fs::remove(folder / "lines.txt");
        write_text("lines.txt", u"ab", text.c_str());
        zfio_File* file = open("lines.txt", mode);
        ASSERT_NE(file, nullptr);
        std::vector<std::pair<zfio_Position, std::u16string>> told;
        char16_t buffer[1024];
        std::u16string joined;
        for (;;) {
            zfio_Position position = zfio_Tell(file, nullptr);
            ASSERT_GE(position, 0);
            if (zfio_Fgets(buffer, 1024, file, nullptr) == nullptr) break;
            told.emplace_back(position, buffer);
            joined += buffer;
        }
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.front().first, 0);
        std::u16string expected = text;
        if (utf8(mode) == "r") {
            for (size_t at; (at = expected.find(u"\r\n")) != std::u16string::npos;)
                expected.erase(at, 1);
        }
        EXPECT_TRUE(joined == expected);
        for (size_t i = told.size(); i-- > 0;) {  // backwards, so every seek moves
            ASSERT_EQ(zfio_CompatibleFseek(file, told[i].first, 0), 0);
            ASSERT_NE(zfio_Fgets(buffer, 1024, file, nullptr), nullptr) << "piece " << i;
            ASSERT_EQ(utf8(buffer), utf8(told[i].second))
                << "piece " << i << " at " << told[i].first;
            if (i + 1 < told.size()) {
                EXPECT_EQ(zfio_Tell(file, nullptr), told[i + 1].first);
            }
        }
        close(file);
    }
}

TEST_F(Files, SeekOriginsAndBadSeeks) {
    write_bytes(folder / "seek.txt", "0123456789\nabc\n");
    zfio_File* file = open("seek.txt", u"rb");
    ASSERT_NE(file, nullptr);
    char16_t line[32];
    Slot slot;
    EXPECT_EQ(zfio_Seek(file, -4, 2, &slot), 0);
    EXPECT_EQ(zfio_Tell(file, &slot), 11);
    ASSERT_NE(zfio_Fgets(line, 32, file, &slot), nullptr);
    EXPECT_EQ(utf8(line), "abc\n");
    EXPECT_EQ(zfio_Seek(file, 2, 0, &slot), 0);
    EXPECT_EQ(zfio_Seek(file, 3, 1, &slot), 0);
    EXPECT_EQ(zfio_Tell(file, &slot), 5);
    ASSERT_NE(zfio_Fgets(line, 32, file, &slot), nullptr);
    EXPECT_EQ(utf8(line), "56789\n");
    EXPECT_TRUE(slot.empty()) << veqtest::describe(slot.take());

    // Relative seeks count from the position of the next read, not from what was buffered.
    ASSERT_EQ(zfio_Seek(file, 0, 0, &slot), 0);
    ASSERT_NE(zfio_Fgets(line, 32, file, &slot), nullptr);
    EXPECT_EQ(zfio_Seek(file, -3, 1, &slot), 0);
    EXPECT_EQ(zfio_Tell(file, &slot), 8);
    ASSERT_NE(zfio_Fgets(line, 32, file, &slot), nullptr);
    EXPECT_EQ(utf8(line), "89\n");
    EXPECT_EQ(zfio_Seek(file, 0, 1, &slot), 0);
    ASSERT_NE(zfio_Fgets(line, 32, file, &slot), nullptr);
    EXPECT_EQ(utf8(line), "abc\n");
    EXPECT_EQ(zfio_Seek(file, 0, 2, &slot), 0);
    EXPECT_EQ(zfio_Tell(file, &slot), 15);
    EXPECT_EQ(zfio_Fgets(line, 32, file, &slot), nullptr);
    EXPECT_EQ(zfio_CompatibleFseek(file, 11, 0), 0);
    EXPECT_TRUE(slot.empty()) << veqtest::describe(slot.take());

    EXPECT_EQ(zfio_Seek(file, 0, 3, &slot), -1);
    veqtest::expect_one_report(slot, u"zfio_Seek");
    EXPECT_EQ(zfio_Seek(file, -100, 0, &slot), -1);
    veqtest::expect_one_report(slot, u"zfio_Seek");
    EXPECT_EQ(zfio_CompatibleFseek(file, 0, 7), -1);
    EXPECT_EQ(zfio_Tell(file, &slot), 11);  // failed seeks left the position alone
    close(file);
}

TEST_F(Files, PositionsBeyondTwoGibibytes) {
    const path big = folder / "big.bin";
    write_bytes(big, "head\n");
    constexpr int64_t size = 3LL << 30;
    std::error_code error;
    veqtest::fs::resize_file(big, static_cast<uintmax_t>(size), error);
    if (error) GTEST_SKIP() << "no room for a sparse 3 GiB file: " << error.message();
    write_text("big.bin", u"ab", u"tail \u00E9\n");
    zfio_File* file = open("big.bin", u"rb");
    ASSERT_NE(file, nullptr);
    char16_t line[32];
    Slot slot;
    ASSERT_EQ(zfio_Seek(file, size, 0, &slot), 0);
    EXPECT_EQ(zfio_Tell(file, &slot), size);
    ASSERT_NE(zfio_Fgets(line, 32, file, &slot), nullptr);
    EXPECT_EQ(utf8(line), "tail \u00E9\n");
    EXPECT_EQ(zfio_Tell(file, &slot), size + 8);
    EXPECT_EQ(zfio_Fgets(line, 32, file, &slot), nullptr);
    ASSERT_EQ(zfio_Seek(file, -8, 2, &slot), 0);
    EXPECT_EQ(zfio_Tell(file, &slot), size);
    // Here a position is the byte offset, of 64 bits.
    ASSERT_EQ(zfio_CompatibleFseek(file, static_cast<zfio_Position>(size + 5), 0), 0);
    ASSERT_NE(zfio_Fgets(line, 32, file, &slot), nullptr);
    EXPECT_EQ(utf8(line), "\u00E9\n");
    EXPECT_TRUE(slot.empty()) << veqtest::describe(slot.take());
    close(file);
    veqtest::fs::remove(big);
}

// ---- Modes -----------------------------------------------------------------------------------

TEST_F(Files, TextReadingDropsACarriageReturnOnlyBeforeALineFeed) {
    write_bytes(folder / "cr.txt", "a\r\nb\rc\n\r\r\n\r\nz\r");
    EXPECT_EQ(escaped(utf8(veqtest::read_file(folder / "cr.txt", u"r"))),
              escaped("a\nb\rc\n\r\n\nz\r"));
    EXPECT_EQ(escaped(utf8(veqtest::read_file(folder / "cr.txt", u"rb"))),
              escaped("a\r\nb\rc\n\r\r\n\r\nz\r"));
    // Whatever room a buffer has, a carriage return before a line feed never comes through.
    for (int count = 2; count <= 8; ++count) {
        std::u16string joined;
        for (const std::u16string& piece : pieces("cr.txt", u"r", count)) joined += piece;
        EXPECT_EQ(escaped(utf8(joined)), escaped("a\nb\rc\n\r\n\nz\r")) << "count " << count;
    }
}

TEST_F(Files, WritingModes) {
    const path file = folder / "out.txt";
    const std::string text_newline = veqtest::text_line_end();
    write_bytes(file, "old\r\n");
    write_text("out.txt", u"ab", u"a\nb\r\n\u00E9");
    EXPECT_EQ(escaped(read_bytes(file).value_or("")), escaped("old\r\na\nb\r\n\xC3\xA9"));

    write_bytes(file, "x\n");
    write_text("out.txt", u"a", u"y\n");
    EXPECT_EQ(escaped(read_bytes(file).value_or("")), escaped("x\ny" + text_newline));

    write_text("out.txt", u"w", u"");
    EXPECT_EQ(read_bytes(file), "");
    write_text("out.txt", u"w", u"p\nq");
    EXPECT_EQ(escaped(read_bytes(file).value_or("")), escaped("p" + text_newline + "q"));

    // "a" and "ab" create a missing file.
    write_text("new-a.txt", u"a", u"1");
    write_text("new-ab.txt", u"ab", u"2");
    EXPECT_EQ(read_bytes(folder / "new-a.txt"), "1");
    EXPECT_EQ(read_bytes(folder / "new-ab.txt"), "2");
}

// A write handle tells the offset the next write goes to: the bytes on disk, so a line feed
// written in text mode counts as the platform writes it.
TEST_F(Files, WriteHandlesTellTheBytesWritten) {
    const size_t line_end = std::strlen(veqtest::text_line_end());
    write_bytes(folder / "out.txt", "0123456789");
    struct Case {
        const char16_t* mode;
        int64_t after;  // the position after writing "\u00E9\n"
    };
    const int64_t text_line = static_cast<int64_t>(2 + line_end);
    const Case cases[] = {{u"a", 10 + text_line}, {u"ab", 10 + text_line + 3}, {u"w", text_line}};
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.mode));
        zfio_File* file = open("out.txt", c.mode);
        ASSERT_NE(file, nullptr);
        Slot slot;
        EXPECT_EQ(zfio_FileWriteFormatted(file, u"\u00E9\n", &slot), 2);
        EXPECT_EQ(zfio_Tell(file, &slot), c.after);
        EXPECT_TRUE(slot.empty()) << veqtest::describe(slot.take());
        close(file);
    }
    EXPECT_EQ(veqtest::fs::file_size(folder / "out.txt"), static_cast<uintmax_t>(cases[2].after));
}

TEST_F(Files, NonAsciiPathsNameTheSameFileOnDisk) {
    const std::string name = "\u00E9\u20AC\U0001D11E \u4E2D\uE000.txt";
    write_text(name, u"w", u"x");
    EXPECT_EQ(read_bytes(folder / name), "x");
    EXPECT_NE(zfio_FileExists(path16(folder / name).c_str(), nullptr), 0);
    EXPECT_EQ(utf8(veqtest::read_file(folder / name, u"r")), "x");
}

TEST_F(Files, HandlesReadOrWriteOnlyAsTheirModeSays) {
    write_bytes(folder / "out.txt", "old\n");
    for (const char16_t* mode : {u"w", u"a", u"ab"}) {
        zfio_File* file = open("out.txt", mode);
        ASSERT_NE(file, nullptr);
        char16_t line[16];
        Slot slot;
        EXPECT_EQ(zfio_Fgets(line, 16, file, &slot), nullptr) << utf8(mode);
        veqtest::expect_one_report(slot, u"zfio_Fgets");
        zfio_Close(file, nullptr);
    }
}

TEST_F(Files, ReadingModesCannotWrite) {
    write_bytes(folder / "ro.txt", "keep\n");
    for (const char16_t* mode : {u"r", u"rb"}) {
        zfio_File* file = open("ro.txt", mode);
        ASSERT_NE(file, nullptr);
        Slot slot;
        EXPECT_EQ(zfio_FileWriteFormatted(file, u"x", &slot), -1) << utf8(mode);
        veqtest::expect_one_report(slot, u"zfio_FileWriteFormatted");
        zfio_Close(file, nullptr);
    }
    EXPECT_EQ(read_bytes(folder / "ro.txt"), "keep\n");
}

TEST_F(Files, OpensThatFailMakeAReportAndCreateNothing) {
    const path missing = folder / "missing.txt";
    Slot slot;
    EXPECT_EQ(zfio_Open(path16(missing).c_str(), u"r", &slot), nullptr);
    veqtest::expect_one_report(slot, u"zfio_Open", {u"missing.txt"});
    EXPECT_EQ(zfio_Open(path16(missing).c_str(), u"rb", nullptr), nullptr);
    EXPECT_EQ(zfio_Open(u"", u"r", &slot), nullptr);
    veqtest::expect_one_report(slot, u"zfio_Open");

    for (const char16_t* mode : {u"", u"x", u"r+", u"w+", u"wb", u"rt", u"aw", u"R"}) {
        EXPECT_EQ(zfio_Open(path16(missing).c_str(), mode, &slot), nullptr) << utf8(mode);
        veqtest::expect_one_report(slot, u"zfio_Open");
    }
    EXPECT_FALSE(veqtest::fs::exists(missing));

    veqtest::fs::create_directory(folder / "dir");
    for (const char16_t* mode : {u"r", u"rb", u"w", u"a", u"ab"}) {
        EXPECT_EQ(zfio_Open(path16(folder / "dir").c_str(), mode, &slot), nullptr) << utf8(mode);
        veqtest::expect_one_report(slot, u"zfio_Open", {u"dir"});
    }
    EXPECT_TRUE(veqtest::fs::is_directory(folder / "dir"));

    veqtest::fs::create_directory(folder / "lone");
    std::u16string lone = path16(folder / "lone") + u"/a" + u'\xD800' + u".txt";
    for (const char16_t* mode : {u"w", u"a", u"ab", u"r"}) {
        EXPECT_EQ(zfio_Open(lone.c_str(), mode, &slot), nullptr) << utf8(mode);
        veqtest::expect_one_report(slot, u"zfio_Open");
    }
    EXPECT_TRUE(veqtest::fs::is_empty(folder / "lone"));
}

// ---- FIFOs and devices ---------------------------------------------------------------------

#ifdef _WIN32
constexpr const char* kPosixOnly = "FIFOs and /dev exist on POSIX systems only";
#else
// A descriptor of the test's own, closed when the value goes away.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int d) : fd(d) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// The reading end of a FIFO, opened without waiting, so that an open for writing finds a reader.
Descriptor reading_end(const path& fifo) {
    Descriptor reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    EXPECT_GE(reader.fd, 0) << std::strerror(errno);
    return reader;
}
#endif

// Reading takes regular files only: a FIFO would wait for a writer (or never end), a device such
// as /dev/zero never ends.
TEST_F(Files, ReadingRefusesFifosAndDevices) {
#ifdef _WIN32
    // The NUL device is no file on disk either.
    Slot slot;
    EXPECT_EQ(zfio_Open(u"NUL", u"r", &slot), nullptr);
    veqtest::expect_one_report(slot, u"zfio_Open", {u"NUL: not a regular file"});
#else
    const path fifo = folder / "pipe";
    if (const auto reason = veqtest::make_fifo(fifo)) GTEST_SKIP() << *reason;
    // Held open for reading and writing by the test, so that an open that waited for a writer
    // would not wait here: it would succeed, and the test fail.
    const Descriptor both(::open(fifo.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_GE(both.fd, 0) << std::strerror(errno);
    for (const path& special : {fifo, path("/dev/zero"), path("/dev/null")}) {
        for (const char16_t* mode : {u"r", u"rb"}) {
            SCOPED_TRACE(special.string() + " " + utf8(mode));
            Slot slot;
            zfio_File* file = zfio_Open(path16(special).c_str(), mode, &slot);
            EXPECT_EQ(file, nullptr);
            if (file != nullptr) zfio_Close(file, nullptr);
            veqtest::expect_one_report(
                slot, u"zfio_Open",
                {u"Cannot open file " + path16(special) + u": not a regular file"});
        }
    }
    EXPECT_TRUE(veqtest::fs::is_fifo(fifo));
#endif
}

// A FIFO without a reader fails at once, with the system's reason; an open that waited is
// released by opening the reading end after ten seconds, and fails the test.
TEST_F(Files, WritingToAFifoWithoutAReaderFailsAtOnce) {
#ifdef _WIN32
    GTEST_SKIP() << kPosixOnly;
#else
    const path fifo = folder / "pipe";
    if (const auto reason = veqtest::make_fifo(fifo)) GTEST_SKIP() << *reason;
    for (const char16_t* mode : {u"w", u"a", u"ab"}) {
        SCOPED_TRACE(utf8(mode));
        Slot slot;
        auto opening = std::async(std::launch::async,
                                  [&] { return zfio_Open(path16(fifo).c_str(), mode, &slot); });
        if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            const Descriptor release(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            zfio_Close(opening.get(), nullptr);
            FAIL() << "the open waited for a reader";
        }
        EXPECT_EQ(opening.get(), nullptr);
        veqtest::expect_one_report(slot, u"zfio_Open",
                                   {path16(fifo) + u": " + veqtest::utf16(std::strerror(ENXIO))});
    }
#endif
}

// /dev/null and a FIFO with a reader take what is written; the FIFO's writes wait for room as
// writes do (the open's not waiting is not kept for them).
TEST_F(Files, DevNullAndAFifoWithAReaderTakeWrites) {
#ifdef _WIN32
    GTEST_SKIP() << kPosixOnly;
#else
    for (const char16_t* mode : {u"w", u"a", u"ab"}) {
        Slot slot;
        zfio_File* file = zfio_Open(u"/dev/null", mode, &slot);
        ASSERT_NE(file, nullptr) << utf8(mode) << veqtest::describe(slot.take());
        EXPECT_EQ(zfio_FileWriteFormatted(file, u"%s", &slot, u"gone\n"), 5)
            << veqtest::describe(slot.take());
        close(file);
    }
    const path fifo = folder / "pipe";
    if (const auto reason = veqtest::make_fifo(fifo)) GTEST_SKIP() << *reason;
    const Descriptor reader = reading_end(fifo);
    zfio_File* file = open("pipe", u"ab");
    ASSERT_NE(file, nullptr);
    // Four times what a pipe holds: the writer must wait for the reader, not fail.
    const std::u16string text(size_t{256} * 1024, u'x');
    std::string got;
    std::thread reading([&] {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(reader.fd, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                break;  // the writer has closed its end (it opened before this thread began)
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    });
    Slot slot;
    EXPECT_EQ(zfio_FileWriteFormatted(file, u"%s", &slot, text.c_str()),
              static_cast<int>(text.size()))
        << veqtest::describe(slot.take());
    close(file);
    reading.join();
    EXPECT_EQ(got.size(), text.size());
#endif
}

// A write the device refuses, and a position a pipe does not have, fail with the system's reason.
TEST_F(Files, FailedWritesAndPositionsOfDevicesAreReported) {
#ifdef _WIN32
    GTEST_SKIP() << kPosixOnly;
#else
    if (veqtest::fs::exists("/dev/full")) {
        zfio_File* full = zfio_Open(u"/dev/full", u"w", nullptr);
        ASSERT_NE(full, nullptr);
        Slot slot;
        EXPECT_EQ(zfio_FileWriteFormatted(full, u"%s", &slot, u"lost\n"), -1);
        veqtest::expect_one_report(
            slot, u"zfio_FileWriteFormatted",
            {u"Cannot write to file /dev/full: " + veqtest::utf16(std::strerror(ENOSPC))});
        close(full);
    }
    const path fifo = folder / "pipe";
    if (const auto reason = veqtest::make_fifo(fifo)) GTEST_SKIP() << *reason;
    const Descriptor reader = reading_end(fifo);
    zfio_File* file = open("pipe", u"w");
    ASSERT_NE(file, nullptr);
    const std::u16string reason = veqtest::utf16(std::strerror(ESPIPE));
    Slot slot;
    EXPECT_EQ(zfio_Tell(file, &slot), -1);
    veqtest::expect_one_report(
        slot, u"zfio_Tell", {u"Cannot tell the position in file " + path16(fifo) + u": " + reason});
    EXPECT_EQ(zfio_Seek(file, 0, 0, &slot), -1);
    veqtest::expect_one_report(slot, u"zfio_Seek",
                               {u"Cannot seek in file " + path16(fifo) + u": " + reason});
    // The handle still writes.
    EXPECT_EQ(zfio_FileWriteFormatted(file, u"x", &slot), 1) << veqtest::describe(slot.take());
    close(file);
    char got[4] = {};
    EXPECT_EQ(::read(reader.fd, got, sizeof got), 1);
    EXPECT_EQ(got[0], 'x');
#endif
}

#ifndef _WIN32
// While the value lives, SIGUSR1 interrupts a waiting system call (no SA_RESTART) and does
// nothing else.
class InterruptingSignal {
  public:
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR1, &action, &earlier_);
    }
    ~InterruptingSignal() { ::sigaction(SIGUSR1, &earlier_, nullptr); }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

  private:
    struct sigaction earlier_ {};
};
#endif

// A write that waits for a full pipe and is interrupted by a signal goes on: it neither fails
// nor loses or repeats a byte.
TEST_F(Files, AWriteInterruptedByASignalGoesOn) {
#ifdef _WIN32
    GTEST_SKIP() << kPosixOnly;
#else
    const path fifo = folder / "pipe";
    if (const auto reason = veqtest::make_fifo(fifo)) GTEST_SKIP() << *reason;
    const Descriptor reader = reading_end(fifo);
    zfio_File* file = open("pipe", u"w");
    ASSERT_NE(file, nullptr);
    const InterruptingSignal signal;
    std::u16string text;
    for (int i = 0; text.size() < size_t{256} * 1024; ++i) {
        text += u"line " + veqtest::utf16(std::to_string(i)) + u"\n";
    }
    std::atomic<bool> written{false};
    int result = 0;
    Slot slot;
    std::thread writing([&] {
        result = zfio_FileWriteFormatted(file, u"%s", &slot, text.c_str());
        written = true;
    });
    // Interrupt the writer once the pipe is full and nobody reads it: it is waiting to write.
    const int capacity = ::fcntl(reader.fd, F_GETPIPE_SZ);
    EXPECT_TRUE(veqtest::wait_until([&] {
        int queued = 0;
        return ::ioctl(reader.fd, FIONREAD, &queued) == 0 && queued >= capacity;
    }));
    for (int i = 0; i < 10 && !written; ++i) {
        ::pthread_kill(writing.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string got;
    char buffer[65536];
    for (;;) {
        const bool finished = written;  // before the read: then an empty pipe is the end
        const ssize_t n = ::read(reader.fd, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, static_cast<size_t>(n));
        } else if (finished) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    writing.join();
    EXPECT_EQ(result, static_cast<int>(text.size())) << veqtest::describe(slot.take());
    EXPECT_TRUE(got == veqtest::utf8(text)) << got.size() << " bytes of " << text.size();
    close(file);
#endif
}

// Writing refuses a block device: a disk is no file to append lines to.
TEST_F(Files, WritingRefusesABlockDevice) {
#ifdef _WIN32
    GTEST_SKIP() << kPosixOnly;
#else
    std::optional<path> device;
    for (int n = 0; n < 8 && !device; ++n) {
        const path candidate = "/dev/loop" + std::to_string(n);
        std::error_code error;
        if (veqtest::fs::is_block_file(candidate, error) &&
            ::access(candidate.c_str(), W_OK) == 0) {
            device = candidate;
        }
    }
    if (!device) GTEST_SKIP() << "no loop block device that this user may open for writing";
    Slot slot;
    // Appending: should the refusal be missing, the open changes nothing on the device.
    zfio_File* file = zfio_Open(path16(*device).c_str(), u"ab", &slot);
    EXPECT_EQ(file, nullptr);
    if (file != nullptr) zfio_Close(file, nullptr);
    veqtest::expect_one_report(slot, u"zfio_Open", {path16(*device) + u": not a regular file"});
#endif
}

}  // namespace
