// PLACEHOLDER: the bench command is not written yet.
#include <cstdio>

#include "commands.h"

int cmd_bench(const Args &) {
    std::fprintf(stderr, "velaimage: bench is not available yet\n");
    return 1;
}
