// velaimage rotate FILE CODE: the lossless JPEG turn in place
// (1 left, 2 half turn, 3 right, 4 mirror left-right, 5 mirror top-bottom).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli_support.h"
#include "commands.h"
#include "velaimage.h"

int cmd_rotate(const Args &args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "velaimage: usage: rotate FILE CODE\n");
        return 2;
    }
    char *end = nullptr;
    const long code = std::strtol(args[1].c_str(), &end, 10);
    if (!end || *end || code < 1 || code > 5) {
        std::fprintf(stderr, "velaimage: bad rotation code '%s' (1..5)\n", args[1].c_str());
        return 2;
    }
    const std::u16string file = cli::to_u16(args[0]);
    if (file.empty()) {
        std::fprintf(stderr, "velaimage: file names must be UTF-8\n");
        return 2;
    }
    if (!MyJpegLosslessRotate(file.c_str(), static_cast<int32_t>(code))) {
        std::fprintf(stderr, "velaimage: can't turn %s losslessly (not a JPEG, or its size is not a "
                             "multiple of the block size); file unchanged\n", args[0].c_str());
        return 1;
    }
    return 0;
}
