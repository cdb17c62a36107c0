// veq_history_gen PATH SIZE [non-ascii]: writes the benchmarks' history file of SIZE ("1G", "64M",
// bytes); with non-ascii, one whose text is about one character in three outside ASCII.
#include <cstdio>
#include <cstring>
#include <exception>

#include "history_generator.h"

int main(int argc, char** argv) {
    const bool non_ascii = argc == 4 && std::strcmp(argv[3], "non-ascii") == 0;
    if ((argc != 3 && !non_ascii) || veqbench::parse_size(argv[2]) == 0) {
        std::fprintf(
            stderr, "usage: veq_history_gen PATH SIZE [non-ascii] (SIZE e.g. 1G, 64M, 1K, 4096)\n");
        return 2;
    }
    try {
        veqbench::write_history(
            argv[1], veqbench::parse_size(argv[2]),
            non_ascii ? veqbench::Text::non_ascii_heavy : veqbench::Text::ascii);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "veq_history_gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
