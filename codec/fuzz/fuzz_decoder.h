// The body shared by the decoder fuzz targets: the input becomes an in-memory
// file (memfd), one decoder decodes it through the library's pipeline in full
// and reduced, a later frame too, and every output pixel is read so the
// sanitizers see any byte the decoder left unwritten or wrote out of bounds.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/pipeline.h"
#include "core/source.h"
#include "memfd_input.h"

namespace fuzz {

// A small pixel budget: a header claiming a huge picture is refused before
// anything is allocated, so the fuzzer spends its time on the parsing.
// VELA_FUZZ_REAL_BUDGET=1 keeps the library's own budget, for a run that
// looks for allocations sized from a header against the fuzzer's memory limit.
inline const bool kBudgetSet = [] {
    if (const char *real = std::getenv("VELA_FUZZ_REAL_BUDGET"); real && *real == '1') return false;
    return setenv("VELA_MAX_PIXELS", "4000000", 1) == 0;
}();

struct VecBitmap {
    VelaBitmap bmp{};
    std::vector<uint8_t> bits;
    VecBitmap() {
        bmp.struct_size = sizeof bmp;
        bmp.owner = this;
        bmp.resize = [](VelaBitmap *self, int32_t w, int32_t h) -> uint8_t * {
            VecBitmap *me = static_cast<VecBitmap *>(self->owner);
            self->width = self->height = self->stride = 0;
            self->bits = nullptr;
            if (w <= 0 || h <= 0) return nullptr;
            const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
            me->bits.resize(stride * h);
            self->bits = me->bits.data();
            self->width = w;
            self->height = h;
            self->stride = static_cast<int32_t>(stride);
            return self->bits;
        };
    }
};

inline uint32_t touch(const VelaBitmap &b) {
    uint32_t sum = 0;
    for (int y = 0; y < b.height; ++y) {
        const uint8_t *r = b.bits + static_cast<size_t>(y) * b.stride;
        for (int x = 0; x < b.width * 3; ++x) sum += r[x];
    }
    return sum;
}

inline int run(const vela::Decoder &dec, const uint8_t *data, size_t size) {
    const std::string path = memfd_path(data, size);
    if (path.empty()) return 0;
    static volatile uint32_t sink;
    const vela::DecodeRequest requests[] = {{0, 0, 0}, {0, 37, 23}, {1, 0, 0}};
    for (const vela::DecodeRequest &req : requests) {
        vela::Source src;
        if (!src.open(path) || !dec.probe(src)) return 0;
        VecBitmap b;
        vela::LoadResult res;
        if (vela::load_with(dec, src, &b.bmp, req, &res)) sink = sink + touch(b.bmp);
    }
    return 0;
}

}  // namespace fuzz
