// Deterministic processing-history files for the benchmarks: the same size always gives the same
// bytes, so figures from different runs and machines describe the same input.
#ifndef VEQ_BENCH_HISTORY_GENERATOR_H
#define VEQ_BENCH_HISTORY_GENERATOR_H

#include <cstdint>
#include <filesystem>
#include <string>

namespace veqbench {

// Writes a history of at most `bytes` bytes (and at least the header and one signature step) to
// path: a header line, then steps as the writers record them, each an entry line and its
// parameter lines, about 48 bytes a line, a few lines longer than a read of 1023 units, a few
// non-ASCII characters. The core process runs now and then; the file ends with a signature step
// after the last core process, so every query has something to read at the end.
// With Text::non_ascii_heavy, about one character in three of the lines' text is outside ASCII
// (characters of two, three and four bytes in UTF-8), the markers of the entry lines excepted;
// with Text::mostly_ascii, about 3 in 100 (one letter or digit in 22 replaced).
enum class Text { ascii, non_ascii_heavy, mostly_ascii };
void write_history(const std::filesystem::path& path, uint64_t bytes, Text text = Text::ascii);

// "1K", "64M", "1G" or a plain number of bytes; 0 when the text is not one of those.
uint64_t parse_size(const std::string& text);

}  // namespace veqbench

#endif
