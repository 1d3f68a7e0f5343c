// PBM, PGM and PPM in their binary forms (P4, P5, P6), chosen by the target's
// extension. Gray is the Rec. 601 luma; the bitmap form is luma thresholded at
// half, black = 1 as the format has it.
#include <cstdio>

#include "encoders.h"

namespace vela {

namespace {

inline uint8_t luma(const uint8_t *bgr) {
    return static_cast<uint8_t>((bgr[2] * 299u + bgr[1] * 587u + bgr[0] * 114u + 500u) / 1000u);
}

}  // namespace

bool encode_pnm(const Pixels &px, PnmKind kind, Bytes *out) {
    char head[64];
    const char *magic = kind == PnmKind::Bitmap ? "P4" : kind == PnmKind::Gray ? "P5" : "P6";
    int n = kind == PnmKind::Bitmap
                ? std::snprintf(head, sizeof head, "%s\n%d %d\n", magic, px.width, px.height)
                : std::snprintf(head, sizeof head, "%s\n%d %d\n255\n", magic, px.width, px.height);
    out->assign(head, head + n);
    const size_t w = static_cast<size_t>(px.width);
    const size_t row = kind == PnmKind::Bitmap ? (w + 7) / 8 : kind == PnmKind::Gray ? w : 3 * w;
    out->reserve(out->size() + row * static_cast<size_t>(px.height));
    for (int y = 0; y < px.height; ++y) {
        const uint8_t *r = px.row(y);
        const size_t at = out->size();
        out->resize(at + row, 0);
        uint8_t *d = out->data() + at;
        for (size_t x = 0; x < w; ++x) {
            const uint8_t *p = r + 3 * x;
            switch (kind) {
            case PnmKind::Color:
                d[3 * x] = p[2];
                d[3 * x + 1] = p[1];
                d[3 * x + 2] = p[0];
                break;
            case PnmKind::Gray: d[x] = luma(p); break;
            case PnmKind::Bitmap:
                if (luma(p) < 128) d[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                break;
            }
        }
    }
    return true;
}

}  // namespace vela
