// Writes the camera-RAW sample of bench/codec-breadth.sh: a DNG of W x H with
// an RGGB mosaic of a smooth, textured picture and a JPEG preview of half the
// size (what cameras embed), through the tests' DNG writer. No Debian package
// writes DNG files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dng_writer.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: breadth_make_dng OUT.dng W H\n");
        return 2;
    }
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
    if (w < 16 || h < 16) return 2;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 28) - 8;
            const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
            const int v[3] = {static_cast<int>(200 * fx + 30 * std::sin(40 * fy)), static_cast<int>(180 * fy + 40),
                              static_cast<int>(120 + 100 * std::sin(6 * (fx + fy)))};
            for (int c = 0; c < 3; ++c) rgb[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>(std::clamp(v[c] + noise, 0, 255));
        }
    dng::Options opt;
    opt.preview_divisor = 2;
    return dng::write(argv[1], w, h, rgb, opt) ? 0 : 1;
}
