// Decoding ahead reads exactly what reading line by line reads: the same pieces with the same told
// positions, seeks to those positions inside a decoded buffer and from the end included, on the
// files where the two could part (a character across the read buffer's end, a pair at the end of
// the room, a line longer than a buffer, no final line feed, a byte-order mark, CR LF, invalid
// bytes) and on random bytes. Line by line is the one-character decoder's reading, tested on its
// own in test_line_reader.cpp.
#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "zcommon_support.h"

namespace {

namespace fs = std::filesystem;
using veqtest::escaped;
using veqtest::path16;
using veqtest::utf8;

constexpr size_t kReadBuffer = size_t{64} * 1024;

// What a reading saw: each piece with the position told before it, and each seek's status.
struct Event {
    int64_t position;
    std::u16string piece;  // "<end>" where zfio_Fgets gave null
    bool operator==(const Event&) const = default;
};

std::string describe(const Event& event) {
    return std::to_string(event.position) + ": " + escaped(utf8(event.piece));
}

// Reads the file through with rooms of count units; every seventh piece it seeks back three
// pieces (inside the buffer as a rule) and reads them again; then seeks from the end and to
// earlier told positions, latest first, and the first one, and reads a piece at each.
std::vector<Event> exercise(const fs::path& path, const char16_t* mode, int count) {
    std::vector<Event> events;
    veqtest::Slot slot;
    zfio_File* file = zfio_Open(path16(path).c_str(), mode, &slot);
    EXPECT_NE(file, nullptr) << veqtest::describe(slot.take());
    if (file == nullptr) return events;
    std::vector<char16_t> buffer(static_cast<size_t>(count));
    auto read_one = [&] {
        const int64_t position = zfio_Tell(file, &slot);
        const bool got = zfio_Fgets(buffer.data(), count, file, &slot) != nullptr;
        events.push_back({position, got ? std::u16string(buffer.data()) : u"<end>"});
        return got;
    };
    std::vector<zfio_Position> told;  // what zfio_Tell gave, for zfio_CompatibleFseek
    for (size_t read = 1;; ++read) {
        if (!read_one()) break;
        told.push_back(static_cast<zfio_Position>(events.back().position));
        if (read % 7 == 0 && told.size() >= 3) {
            const zfio_Position back = told[told.size() - 3];
            const int status = read % 2 == 0 ? zfio_CompatibleFseek(file, back, 0)
                                             : zfio_Seek(file, back, 0, &slot);
            events.push_back({status, u"<seek>"});
            for (int again = 0; again < 3; ++again) read_one();
        }
    }
    for (const int64_t from_end : {-2, -1, -5, -70000}) {
        events.push_back({zfio_Seek(file, from_end, 2, &slot), u"<seek from end>"});
        read_one();
    }
    std::vector<zfio_Position> sought;
    for (size_t i = told.size(); i > 0; i -= std::min(i, size_t{13})) sought.push_back(told[i - 1]);
    if (!told.empty()) sought.push_back(told.front());  // the start: the byte-order mark again
    for (const zfio_Position position : sought) {
        events.push_back({zfio_CompatibleFseek(file, position, 0), u"<seek>"});
        read_one();
    }
    slot.take();  // a pair that does not fit a room of one unit: reported, and read the same
    EXPECT_EQ(zfio_Close(file, &slot), 0);
    return events;
}

// The events of each decoding against those of reading line by line, in both modes and rooms.
void expect_as_line_by_line(const fs::path& path, const char* decoding,
                            std::initializer_list<int> counts = {1024, 2, 3, 100}) {
    for (const char16_t* mode : {u"r", u"rb"}) {
        for (const int count : counts) {
            SCOPED_TRACE(std::string(decoding) + (mode[1] == 'b' ? ", rb" : ", r") + ", count " +
                         std::to_string(count));
            ASSERT_EQ(ztst_SetLineDecoding("line-by-line"), 0);
            const std::vector<Event> expected = exercise(path, mode, count);
            ASSERT_EQ(ztst_SetLineDecoding(decoding), 0);
            const std::vector<Event> events = exercise(path, mode, count);
            ASSERT_GT(expected.size(), 2u);
            for (size_t i = 0; i < std::min(events.size(), expected.size()); ++i) {
                ASSERT_EQ(events[i], expected[i])
                    << "event " << i << ": " << describe(events[i]) << " where line by line "
                    << describe(expected[i]);
            }
            ASSERT_EQ(events.size(), expected.size());
        }
    }
}

class LineDecoding : public veqtest::ZCommonTest,
                     public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        veqtest::ZCommonTest::SetUp();
        if (ztst_SetLineDecoding(GetParam()) != 0)
            GTEST_SKIP() << "this processor does not run the " << GetParam() << " transcoder";
    }
    void check(const std::string& name, const std::string& bytes,
               std::initializer_list<int> counts = {1024, 2, 3, 100}) {
        veqtest::write_bytes(folder / name, bytes);
        expect_as_line_by_line(folder / name, GetParam(), counts);
    }
};

// Lines of mixed text, about 40 bytes each, so that a buffer is decoded ahead in every decoding.
std::string mixed_lines(size_t size) {
    const char* const words[] = {"h\xC3\xA9t ", "\xE2\x82\xAC 12 ", "\xF0\x9D\x84\x9E ",
                                 "abc ",        "\xCF\x89x ",       "\xE4\xB8\xAD\xE6\x96\x87 "};
    std::string text;
    for (size_t word = 0; text.size() < size; ++word) {
        text += words[word % 6];
        if (word % 7 == 6) text += word % 3 == 0 ? "\r\n" : "\n";
    }
    return text;
}

// Every character, valid or not, placed across the end of the first read buffer at each offset.
TEST_P(LineDecoding, ACharacterAcrossTheBufferEndReadsTheSame) {
    for (const std::string character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E", "\xE2\x82",
                                        "\xF0\x9D\x84", "\r\n", "\r"}) {
        for (size_t before_end = 1; before_end <= 5; ++before_end) {
            SCOPED_TRACE(escaped(character) + " " + std::to_string(before_end) + " before the end");
            std::string bytes = mixed_lines(kReadBuffer - before_end - 20);
            bytes.append(kReadBuffer - before_end - bytes.size(), 'x');
            bytes += character + "tail\n" + mixed_lines(3000);
            check("across.txt", bytes, {1024, 3});
        }
    }
}

// A supplementary character at every unit around the end of a room of 1023 units.
TEST_P(LineDecoding, APairAtTheEndOfTheRoomIsNeverSplit) {
    std::string bytes = mixed_lines(2000) + "\n";
    for (size_t at = 1018; at <= 1026; ++at) {
        bytes += std::string(at, 'p') + "\xF0\x9D\x84\x9E" + std::string(at % 5, 'q') + "\n";
        bytes += "\xC3\xA9" + std::string(at - 1, 'e') + "\xF0\x9D\x84\x9E\xF0\x9D\x84\x9E\n";
    }
    check("pairs.txt", bytes, {1024, 1023});
}

// Long lines, the byte-order mark, CR LF and lone CRs, invalid bytes, a file without a final line
// feed: each read as line by line reads it.
TEST_P(LineDecoding, LongLinesMarksLineEndsAndInvalidBytesReadTheSame) {
    std::string long_line;
    while (long_line.size() < 200'000) long_line += "\xCF\x89\xF0\x9D\x84\x9E long ";
    const std::string invalid = "\x80\xC0\xAF\xE0\x80\xAF\xED\xA0\x80\xF4\x90\x80\x80\xFF\xF5\xC3";
    const std::pair<const char*, std::string> files[] = {
        {"long.txt", mixed_lines(500) + "\n" + long_line + "\n" + mixed_lines(500)},
        {"mark.txt", "\xEF\xBB\xBF" + mixed_lines(70'000)},
        {"small-mark.txt", "\xEF\xBB\xBF" + mixed_lines(3000)},  // sought to in the buffer
        {"crlf.txt",
         "first\r\n" + std::string(3000, '\r') + "\r\n\r\r\n\xC3\xA9\r\n" + mixed_lines(9000)},
        {"invalid.txt",
         mixed_lines(200) + invalid + "\n" + invalid + invalid + mixed_lines(70'000)},
        {"unended.txt", mixed_lines(70'000) + "\xC3\xA9 no line feed"},
        {"cut.txt", mixed_lines(70'000) + "\xF0\x9D\x84"},
        {"cr.txt", mixed_lines(1000) + "\r"},
        // The decoded bytes end after a CR before a line feed, where a room of one is full.
        {"short.txt",
         "\x06\x03"
         "bb\xFF\r\ni\x80"},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        check(name, bytes);
    }
}

// Random bytes, most of them pieces of valid UTF-8 and line ends, some not.
TEST_P(LineDecoding, RandomBytesReadTheSame) {
    const std::string pieces[] = {"a",
                                  "bc",
                                  " ",
                                  "\n",
                                  "\r\n",
                                  "\r",
                                  "\xC3\xA9",
                                  "\xE2\x82\xAC",
                                  "\xF0\x9D\x84\x9E",
                                  "\xE4\xB8\xAD",
                                  "\xEF\xBB\xBF",
                                  "\xED\x9F\xBF",
                                  "\xF4\x8F\xBF\xBF",
                                  "\x80",
                                  "\xC3",
                                  "\xE2\x82",
                                  "\xF0\x9D",
                                  "\xF8",
                                  "\xE0\x9F\x80",
                                  "\xF0\x8F\x80\x80"};
    std::mt19937 random(20261227);
    for (int round = 0; round < 6; ++round) {
        const size_t size = std::uniform_int_distribution<size_t>(1, 150'000)(random);
        // Rounds differ in their mix: some nearly all ASCII, some with long lines.
        const unsigned ascii_weight = 2 + static_cast<unsigned>(round) * 6;
        std::string bytes;
        while (bytes.size() < size) {
            const size_t choice = random() % (std::size(pieces) + ascii_weight);
            bytes += choice < std::size(pieces) ? pieces[choice] : "plain";
            if (round == 5 && bytes.size() % 3 == 0) bytes.pop_back();
        }
        SCOPED_TRACE("round " + std::to_string(round));
        check("random.txt", bytes, {1024, 2, 57});
    }
}

// Valid text with one sequence at the edge of the rules of UTF-8 every few hundred bytes, at
// every place in a transcoder's block: blocks whose only fault, if any, is that one rule (random
// bytes nearly always break several).
TEST_P(LineDecoding, OneRuleBrokenInValidTextReadsTheSame) {
    const std::string valid[] = {"a",
                                 "Z",
                                 " ",
                                 "\n",
                                 "\r\n",
                                 "\xC3\xA9",
                                 "\xDF\xBF",
                                 "\xE2\x82\xAC",
                                 "\xE4\xB8\xAD",
                                 "\xEE\x80\x80",
                                 "\xF0\x9D\x84\x9E",
                                 "\xF3\xA0\x80\x80"};
    const std::string edges[] = {"\xF4\x90\x80\x80",
                                 "\xF4\x8F\xBF\xBF",
                                 "\xED\xA0\x80",
                                 "\xED\x9F\xBF",
                                 "\xE0\x80\x80",
                                 "\xE0\x9F\xBF",
                                 "\xE0\xA0\x80",
                                 "\xF0\x80\x80\x80",
                                 "\xF0\x8F\xBF\xBF",
                                 "\xF0\x90\x80\x80",
                                 "\xC0\x80",
                                 "\xC1\xBF",
                                 "\xC2\x80",
                                 "\xF5\x80\x80\x80",
                                 "\xF8\x88\x80\x80",
                                 "\xFF",
                                 "\x80",
                                 "\xBF\xBF",
                                 "\xE2\x82",
                                 "\xF0\x9D\x84",
                                 "\xC3",
                                 "\xE2\x82\xC3\xA9",
                                 "\r",
                                 "\xEF\xBF\xBF",
                                 "\xF4\x80\x80",
                                 "\xE1\x80\x41"};
    std::mt19937 random(20261226);
    for (const std::string& edge : edges) {
        std::string bytes;
        for (size_t place = 0; place < 70; ++place) {
            // A run of valid text a byte longer each time, so that the edge falls at ever other
            // places of a block of 64 bytes.
            const size_t until = bytes.size() + 200 + place;
            while (bytes.size() < until) bytes += valid[random() % std::size(valid)];
            bytes += edge;
        }
        SCOPED_TRACE(escaped(edge));
        check("edge.txt", bytes, {1024, 57});
    }
}

INSTANTIATE_TEST_SUITE_P(EveryDecoding, LineDecoding,
                         ::testing::Values("one-character", "avx2", "avx512", "automatic"),
                         veqtest::line_decoding_name);

}  // namespace
