// velaimage: the command-line front of libVelaImage. It goes through the
// library's C interface only, like the viewer.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "velaimage.h"

namespace {

struct Command {
    const char *name;
    int (*run)(const Args &);
    const char *usage;
};

const Command kCommands[] = {
    {"info", cmd_info, "info FILE"},
    {"decode", cmd_decode, "decode FILE OUT.ppm|OUT.png [--fit WxH] [--frame N]"},
    {"bench", cmd_bench, "bench FILE [--fit WxH] [-n N] [--no-colour]"},
    {"save", cmd_save, "save IN OUT [--quality Q]"},
    {"rotate", cmd_rotate, "rotate FILE CODE   (1 left, 2 half turn, 3 right, 4 mirror, 5 flip)"},
    {"exif", cmd_exif, "exif FILE"},
};

int usage() {
    std::fprintf(stderr, "usage: velaimage COMMAND ...\n");
    for (const Command &c : kCommands) std::fprintf(stderr, "  velaimage %s\n", c.usage);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    for (const Command &c : kCommands) {
        if (std::strcmp(argv[1], c.name) != 0) continue;
        VelaInit();
        int rc = c.run(Args(argv + 2, argv + argc));
        VelaFree();
        return rc;
    }
    std::fprintf(stderr, "velaimage: unknown command '%s'\n", argv[1]);
    return usage();
}
