// libFuzzer target: the animators of animated WebP, AVIF sequences and
// animated JPEG XL behind VelaAnimOpen/Next/Rewind. The input becomes an
// in-memory file; it is opened at full size and reduced,
// stepped through several frames (past the end of a short loop, so the wrap
// to frame 0 runs too), rewound and stepped again, every output pixel read.
#include <string>

#include "fuzz_decoder.h"
#include "velaimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int fd = memfd_create("vela-fuzz-modern-anim", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) return 0;
        done += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const std::u16string name(path.begin(), path.end());
    static volatile uint32_t sink;
    const int bounds[][2] = {{0, 0}, {37, 23}};
    for (const auto &b : bounds) {
        VelaAnimation *a = VelaAnimOpen(name.c_str(), b[0], b[1]);
        if (!a) return 0;
        int32_t frames = 0, loops = 0, w = 0, h = 0;
        VelaAnimGetInfo(a, &frames, &loops, &w, &h);
        for (int step = 0; step < 12; ++step) {
            if (step == 8) VelaAnimRewind(a);
            fuzz::VecBitmap bmp;
            int32_t index = 0, delay = 0;
            // Every third step composes without writing, as a player skipping a frame does.
            VelaBitmap *out = step % 3 == 2 ? nullptr : &bmp.bmp;
            if (VelaAnimNext(a, out, &index, &delay) && out) sink = sink + fuzz::touch(bmp.bmp) + index;
        }
        VelaAnimClose(a);
    }
    return 0;
}
