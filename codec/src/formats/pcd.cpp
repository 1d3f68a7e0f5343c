// Kodak Photo CD (own code): the base image (768 x 512) and, for a reduced
// load, the smallest of Base/16 (192 x 128) and Base/4 (384 x 256) that still
// covers the bound; the higher resolutions need Huffman-coded residuals from
// the file's later sectors and add nothing a screen-sized view needs.
// Each pair of rows is stored as two luma rows and one row each of the two
// half-resolution chroma planes (PhotoYCC); the picture's rotation sits in the
// image pack header.
#include <algorithm>
#include <cstring>

#include "../core/transform.h"
#include "byte_reader.h"
#include "formats.h"

namespace vela {

namespace {

struct Level {
    int w, h;
    size_t offset;
};
// Sector 4, 23 and 96 of 2048 bytes.
constexpr Level kLevels[] = {{192, 128, 4 * 2048}, {384, 256, 23 * 2048}, {768, 512, 96 * 2048}};

size_t level_bytes(const Level &l) { return static_cast<size_t>(l.h / 2) * (l.w * 2 + l.w); }

bool probe(Source &src) {
    const uint8_t *h = src.head();
    return src.head_size() >= 0x800 + 7 && std::memcmp(h + 0x800, "PCD_IPI", 7) == 0 &&
           src.file_size() >= kLevels[2].offset + level_bytes(kLevels[2]);
}

// PhotoYCC to display RGB: the Kodak matrix with the luma scale folded out, so
// that reference white (Y 255, neutral chroma) lands on 255; the extended
// highlight range above it is clipped.
inline uint8_t c8(double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); }

// EXIF orientation of the image pack's rotation field (quarter turns counter-clockwise).
int orientation_of(uint8_t rot) {
    switch (rot & 3) {
    case 1: return 8;
    case 2: return 3;
    case 3: return 6;
    default: return 1;
    }
}

bool decode(Source &src, const DecodeRequest &req, Output &out, DecodeInfo &info) {
    const uint8_t *data = nullptr;
    size_t size = 0;
    if (!src.bytes(&data, &size) || size < kLevels[2].offset + level_bytes(kLevels[2])) return false;
    const int orientation = orientation_of(data[0xE02]);
    const Level *lv = &kLevels[2];
    if (req.reduced()) {
        const Size bound = stored_bound(req.bound_w, req.bound_h, orientation);
        const Size want = fit_size(768, 512, bound.w, bound.h);
        for (const Level &l : kLevels)
            if (l.w >= want.w && l.h >= want.h && size >= l.offset + level_bytes(l)) {
                lv = &l;
                break;
            }
    }
    if (!out.allocate(lv->w, lv->h, orientation)) return false;
    const int w = lv->w;
    for (int y = 0; y < lv->h; y += 2) {
        if (abort_at_row(y, lv->h)) return false;
        const uint8_t *p = data + lv->offset + static_cast<size_t>(y / 2) * (w * 3);
        const uint8_t *c1 = p + 2 * w, *c2 = c1 + w / 2;
        for (int k = 0; k < 2; ++k) {
            const uint8_t *ly = p + k * w;
            uint8_t *d = out.row(y + k);
            for (int x = 0; x < w; ++x, d += 3) {
                const double Y = ly[x], C1 = c1[x / 2] - 156.0, C2 = c2[x / 2] - 137.0;
                d[2] = c8(Y + 1.340762 * C2);
                d[1] = c8(Y - 0.317038 * C1 - 0.682243 * C2);
                d[0] = c8(Y + 1.632639 * C1);
            }
        }
    }
    info.width = 768;
    info.height = 512;
    return true;
}

}  // namespace

const Decoder kPcdDecoder = {"pcd", probe, decode};

}  // namespace vela
