// The body of the fuzz targets of the breadth decoders. Like fuzz_decoder.h,
// but the in-memory file is reached through a name with the format's
// extension, since TGA, WMF and camera RAW probes consult it; and the decoder
// is asked even when its probe says no, so the parser behind each probe is
// fuzzed on its own.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz_decoder.h"

namespace fuzz {

inline int run_named(const vela::Decoder &dec, const char *ext, const uint8_t *data, size_t size) {
    static int fd = memfd_create("vela-fuzz", 0);
    // The link goes away with the process.
    struct Link {
        std::string name;
        ~Link() {
            if (!name.empty()) std::remove(name.c_str());
        }
    };
    static const Link link = [&] {
        const std::string at = "/tmp/vela-fuzz-" + std::to_string(getpid()) + "." + ext;
        std::remove(at.c_str());
        return Link{symlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), at.c_str()) == 0 ? at : std::string()};
    }();
    const std::string &name = link.name;
    if (fd < 0 || name.empty() || ftruncate(fd, 0) != 0) return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) return 0;
        done += static_cast<size_t>(n);
    }
    static volatile uint32_t sink;
    const vela::DecodeRequest requests[] = {{0, 0, 0}, {0, 37, 23}, {1, 0, 0}};
    for (const vela::DecodeRequest &req : requests) {
        vela::Source src;
        if (!src.open(name) || src.file_size() == 0) return 0;
        (void)dec.probe(src);
        VecBitmap b;
        vela::LoadResult res;
        if (vela::load_with(dec, src, &b.bmp, req, &res)) sink = sink + touch(b.bmp);
    }
    return 0;
}

}  // namespace fuzz
