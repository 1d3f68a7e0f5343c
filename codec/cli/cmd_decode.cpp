// PLACEHOLDER: the decode command is not written yet.
#include <cstdio>

#include "commands.h"

int cmd_decode(const Args &) {
    std::fprintf(stderr, "velaimage: decode is not available yet\n");
    return 1;
}
