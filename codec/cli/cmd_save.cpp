// PLACEHOLDER: the save command is not written yet.
#include <cstdio>

#include "commands.h"

int cmd_save(const Args &) {
    std::fprintf(stderr, "velaimage: save is not available yet\n");
    return 1;
}
