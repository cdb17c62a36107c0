// zCommon's line reader on any bytes (invalid UTF-8, NUL bytes, CR without LF, lines of every
// length), in both reading modes and with every buffer size: each read stays inside its buffer
// and never splits a surrogate pair, positions grow and stay inside the file, and a position told
// before a read, sought again, gives the same line. Every decoding the processor runs (line by
// line, and decoded ahead by each transcoder) reads the same pieces at the same positions.
#include <algorithm>

#include "fuzz_support.h"

namespace {

struct Line {
    int64_t position;
    std::u16string text;
    bool operator==(const Line&) const = default;
};

// Reads the file with rooms of count units, checks each piece and seeks back to each; returns
// the pieces with the positions told before them.
std::vector<Line> read_and_seek_back(const std::u16string& path, size_t size, bool binary,
                                     bool compatible_seek, int count) {
    zerr_ErrorReport* slot = nullptr;
    zfio_File* file = zfio_Open(path.c_str(), binary ? u"rb" : u"r", &slot);
    FUZZ_CHECK(file != nullptr && slot == nullptr);
    std::vector<char16_t> buffer(static_cast<size_t>(count) + 1, u'\x7F');
    std::vector<Line> lines;
    int64_t previous = -1;
    while (true) {
        const int64_t position = zfio_Tell(file, &slot);
        FUZZ_CHECK(position >= 0 && position <= static_cast<int64_t>(size - 2));
        std::fill(buffer.begin(), buffer.end(), u'\x7F');
        if (zfio_Fgets(buffer.data(), count, file, &slot) == nullptr) break;
        FUZZ_CHECK(position > previous);  // each read moves on
        previous = position;
        FUZZ_CHECK(buffer[static_cast<size_t>(count)] == u'\x7F');  // nothing past the buffer
        const auto end = std::find(buffer.begin(), buffer.begin() + count, u'\0');
        FUZZ_CHECK(end != buffer.begin() + count);  // terminated inside the buffer
        std::u16string text(buffer.begin(), end);
        // Files hold UTF-8, so a high surrogate only ever comes with its low one, in one read.
        for (size_t i = 0; i < text.size(); ++i) {
            const bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
            const bool low = text[i] >= 0xDC00 && text[i] <= 0xDFFF;
            FUZZ_CHECK(!high ||
                       (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF));
            FUZZ_CHECK(!low || (i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF));
        }
        lines.push_back({position, text});
    }
    // Reading a plain file fails only where a supplementary character needs more room than a
    // buffer of one unit (and its terminator) has.
    if (slot != nullptr) {
        FUZZ_CHECK(count == 2 && std::u16string(zerr_ReportFunction(slot)) == u"zfio_Fgets");
        standin_ReleaseErrorReport(slot);
        slot = nullptr;
    }
    // Seek back to every told position, latest first, and read the line again.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const int sought = compatible_seek ? zfio_CompatibleFseek(file, line->position, 0)
                                           : zfio_Seek(file, line->position, 0, &slot);
        FUZZ_CHECK(sought == 0);
        FUZZ_CHECK(zfio_Tell(file, &slot) == line->position);
        std::fill(buffer.begin(), buffer.end(), u'\x7F');
        FUZZ_CHECK(zfio_Fgets(buffer.data(), count, file, &slot) != nullptr);
        const auto end = std::find(buffer.begin(), buffer.begin() + count, u'\0');
        FUZZ_CHECK(std::u16string(buffer.begin(), end) == line->text);
    }
    FUZZ_CHECK(zfio_Close(file, &slot) == 0);
    FUZZ_CHECK(slot == nullptr);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool binary = data[0] & 1;
    const bool compatible_seek = data[0] & 2;
    const int count = 2 + (data[1] | (data[0] & 0xC) << 6) % 1099;  // 2 .. 1100 units
    fuzz::write_file("lines", data + 2, size - 2);
    const std::u16string path = fuzz::path16("lines");
    FUZZ_CHECK(ztst_SetLineDecoding("line-by-line") == 0);
    const std::vector<Line> lines = read_and_seek_back(path, size, binary, compatible_seek, count);
    for (const char* decoding : {"one-character", "avx2", "avx512"}) {
        if (ztst_SetLineDecoding(decoding) != 0) continue;  // a transcoder this processor lacks
        FUZZ_CHECK(read_and_seek_back(path, size, binary, compatible_seek, count) == lines);
    }
    FUZZ_CHECK(ztst_SetLineDecoding(nullptr) == 0);
    return 0;
}
