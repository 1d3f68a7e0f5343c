// PCX: version 5, 8 bits per plane, three planes (red, green, blue), each scan
// line run-length encoded plane by plane.
#include "encoders.h"

namespace vela {

namespace {

void rle_plane(const uint8_t *src, int count, int step, int padded, Bytes *out) {
    int x = 0;
    while (x < padded) {
        const uint8_t v = x < count ? src[static_cast<ptrdiff_t>(x) * step] : 0;
        int run = 1;
        while (x + run < padded && run < 63) {
            const uint8_t n = x + run < count ? src[static_cast<ptrdiff_t>(x + run) * step] : 0;
            if (n != v) break;
            ++run;
        }
        // A lone byte below 0xC0 goes as it is; anything else needs a count byte.
        if (run > 1 || v >= 0xC0) out->push_back(static_cast<uint8_t>(0xC0 | run));
        out->push_back(v);
        x += run;
    }
}

}  // namespace

bool encode_pcx(const Pixels &px, Bytes *out) {
    if (px.width > 0xFFFF || px.height > 0xFFFF) return false;
    const int bpl = (px.width + 1) & ~1;  // bytes per plane line must be even
    out->assign(128, 0);
    Bytes &h = *out;
    h[0] = 0x0A;  // manufacturer
    h[1] = 5;     // version 3.0 with 24-bit support
    h[2] = 1;     // RLE
    h[3] = 8;     // bits per pixel per plane
    const int xmax = px.width - 1, ymax = px.height - 1;
    h[8] = static_cast<uint8_t>(xmax);
    h[9] = static_cast<uint8_t>(xmax >> 8);
    h[10] = static_cast<uint8_t>(ymax);
    h[11] = static_cast<uint8_t>(ymax >> 8);
    h[12] = 72;  // dpi
    h[14] = 72;
    h[65] = 3;  // planes
    h[66] = static_cast<uint8_t>(bpl);
    h[67] = static_cast<uint8_t>(bpl >> 8);
    h[68] = 1;  // colour palette info
    out->reserve(128 + static_cast<size_t>(bpl) * 3 * px.height);
    for (int y = 0; y < px.height; ++y) {
        const uint8_t *r = px.row(y);
        rle_plane(r + 2, px.width, 3, bpl, out);  // red
        rle_plane(r + 1, px.width, 3, bpl, out);  // green
        rle_plane(r + 0, px.width, 3, bpl, out);  // blue
    }
    return true;
}

}  // namespace vela
