// veq_history_gen PATH SIZE [non-ascii|mostly-ascii]: writes the benchmarks' history file of SIZE
// ("1G", "64M", bytes); with non-ascii, one whose text is about one character in three outside
// ASCII; with mostly-ascii, about three in a hundred.
#include <cstdio>
#include <cstring>
#include <exception>

#include "history_generator.h"

int main(int argc, char** argv) {
    veqbench::Text text = veqbench::Text::ascii;
    bool known = argc == 3;
    if (argc == 4 && std::strcmp(argv[3], "non-ascii") == 0) {
        text = veqbench::Text::non_ascii_heavy;
        known = true;
    } else if (argc == 4 && std::strcmp(argv[3], "mostly-ascii") == 0) {
        text = veqbench::Text::mostly_ascii;
        known = true;
    }
    if (!known || veqbench::parse_size(argv[2]) == 0) {
        std::fprintf(stderr,
                     "usage: veq_history_gen PATH SIZE [non-ascii|mostly-ascii] (SIZE e.g. 1G, "
                     "64M, 1K, 4096)\n");
        return 2;
    }
    try {
        veqbench::write_history(argv[1], veqbench::parse_size(argv[2]), text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "veq_history_gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
