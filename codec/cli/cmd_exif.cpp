// PLACEHOLDER: the exif command is not written yet.
#include <cstdio>

#include "commands.h"

int cmd_exif(const Args &) {
    std::fprintf(stderr, "velaimage: exif is not available yet\n");
    return 1;
}
