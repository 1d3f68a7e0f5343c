// PLACEHOLDER: the info command is not written yet.
#include <cstdio>

#include "commands.h"

int cmd_info(const Args &) {
    std::fprintf(stderr, "velaimage: info is not available yet\n");
    return 1;
}
