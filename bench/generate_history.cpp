// veq_history_gen PATH SIZE: writes the benchmarks' history file of SIZE ("1G", "64M", bytes).
#include <cstdio>
#include <exception>

#include "history_generator.h"

int main(int argc, char** argv) {
    if (argc != 3 || veqbench::parse_size(argv[2]) == 0) {
        std::fprintf(stderr, "usage: veq_history_gen PATH SIZE (e.g. 1G, 64M, 1K, 4096)\n");
        return 2;
    }
    try {
        veqbench::write_history(argv[1], veqbench::parse_size(argv[2]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "veq_history_gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
