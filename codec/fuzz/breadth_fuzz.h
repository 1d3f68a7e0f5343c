// The body of the fuzz targets of the breadth decoders. Like fuzz_decoder.h,
// but the in-memory file carries a name with the format's extension, since
// TGA, WMF and camera RAW probes consult it; and the decoder is asked even
// when its probe says no, so the parser behind each probe is fuzzed on its own.
//
// The name is given to the Source beside the /proc path of the memfd, not made
// as a link on disk: a link would outlive a run that crashes.
#pragma once
#include <string>

#include "fuzz_decoder.h"

namespace fuzz {

inline int run_named(const vela::Decoder &dec, const char *ext, const uint8_t *data, size_t size) {
    const std::string path = memfd_path(data, size);
    if (path.empty()) return 0;
    const std::string name = std::string("input.") + ext;
    static volatile uint32_t sink;
    const vela::DecodeRequest requests[] = {{0, 0, 0}, {0, 37, 23}, {1, 0, 0}};
    for (const vela::DecodeRequest &req : requests) {
        vela::Source src;
        if (!src.open(path, name) || src.file_size() == 0) return 0;
        (void)dec.probe(src);
        VecBitmap b;
        vela::LoadResult res;
        if (vela::load_with(dec, src, &b.bmp, req, &res)) sink = sink + touch(b.bmp);
    }
    return 0;
}

}  // namespace fuzz
