// PLACEHOLDER: the rotate command is not written yet.
#include <cstdio>

#include "commands.h"

int cmd_rotate(const Args &) {
    std::fprintf(stderr, "velaimage: rotate is not available yet\n");
    return 1;
}
