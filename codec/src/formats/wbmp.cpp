// Wireless bitmap, type 0 (own code): multi-byte width and height, then rows
// of one bit per pixel, most significant first, 1 = white. The format has no
// signature, so a file is taken only when its size is exactly what the
// header promises.
#include "../core/limits.h"
#include "byte_reader.h"
#include "formats.h"

namespace vela {

namespace {

// A multi-byte integer: 7 bits a byte, high bit set on all but the last.
bool mbi(ByteReader &r, uint32_t *v) {
    uint32_t x = 0;
    for (int i = 0; i < 5; ++i) {
        const uint8_t b = r.u8();
        if (!r.ok() || x > (UINT32_MAX >> 7)) return false;
        x = x << 7 | (b & 0x7F);
        if (!(b & 0x80)) {
            *v = x;
            return true;
        }
    }
    return false;
}

bool header(const uint8_t *p, size_t n, uint64_t file_size, uint32_t *w, uint32_t *h, size_t *at) {
    ByteReader r(p, n);
    uint32_t type = 0;
    if (!mbi(r, &type) || type != 0) return false;
    const uint8_t fix = r.u8();
    if (!r.ok() || fix != 0) return false;  // no extension headers in type 0
    if (!mbi(r, w) || !mbi(r, h) || *w == 0 || *h == 0) return false;
    *at = r.pos();
    return (uint64_t{*w} + 7) / 8 * *h + *at == file_size;
}

bool probe(Source &src) {
    uint32_t w, h;
    size_t at;
    return header(src.head(), src.head_size(), src.file_size(), &w, &h, &at);
}

bool decode(Source &src, const DecodeRequest &, Output &out, DecodeInfo &info) {
    const uint8_t *data = nullptr;
    size_t size = 0;
    uint32_t w = 0, h = 0;
    size_t at = 0;
    if (!src.bytes(&data, &size) || !header(data, size, size, &w, &h, &at)) return false;
    if (!dims_ok(w, h) || !out.allocate(static_cast<int>(w), static_cast<int>(h))) return false;
    const size_t row = (static_cast<size_t>(w) + 7) / 8;
    for (uint32_t y = 0; y < h; ++y) {
        if (abort_at_row(static_cast<int>(y), static_cast<int>(h))) return false;
        const uint8_t *s = data + at + row * y;
        uint8_t *d = out.row(static_cast<int>(y));
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t g = ((s[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
            d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = g;
        }
    }
    info.width = static_cast<int>(w);
    info.height = static_cast<int>(h);
    return true;
}

}  // namespace

const Decoder kWbmpDecoder = {"wbmp", probe, decode};

}  // namespace vela
