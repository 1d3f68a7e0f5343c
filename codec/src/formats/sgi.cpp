// SGI image files (own code): verbatim or RLE, 1 to 4 channels (gray, gray +
// alpha, RGB, RGBA), 8 or 16 bits per channel. Rows are stored bottom-up,
// one plane after the other; RLE rows are found through the offset table,
// each checked against the file.
#include <new>
#include <vector>

#include "../core/limits.h"
#include "byte_reader.h"
#include "formats.h"

namespace vela {

namespace {

struct Header {
    int storage, bpc, dims;
    uint32_t xs, ys, zs;
};

bool parse(const uint8_t *h, size_t n, Header *s) {
    if (n < 512 || rd_be16(h) != 474) return false;
    s->storage = h[2];
    s->bpc = h[3];
    s->dims = rd_be16(h + 4);
    s->xs = rd_be16(h + 6);
    s->ys = rd_be16(h + 8);
    s->zs = rd_be16(h + 10);
    if (s->storage > 1 || (s->bpc != 1 && s->bpc != 2) || s->dims < 1 || s->dims > 3) return false;
    if (s->dims == 1) s->ys = 1;
    if (s->dims < 3) s->zs = 1;
    if (rd_be32(h + 104) != 0) return false;  // dithered / screen / colour-map files are not pictures
    return s->xs > 0 && s->ys > 0 && s->zs >= 1;
}

// One RLE row of `count` samples into dst (as 16-bit values).
bool unpack_rle(const uint8_t *p, size_t n, int bpc, uint16_t *dst, uint32_t count) {
    size_t at = 0;
    uint32_t done = 0;
    auto next = [&](uint32_t *v) {
        if (n - at < static_cast<size_t>(bpc)) return false;
        *v = bpc == 1 ? p[at] : rd_be16(p + at);
        at += bpc;
        return true;
    };
    for (;;) {
        uint32_t op = 0;
        if (!next(&op)) return false;
        const uint32_t len = op & 0x7F;
        if (len == 0) break;
        if (len > count - done) return false;
        if (op & 0x80) {
            for (uint32_t i = 0; i < len; ++i) {
                uint32_t v = 0;
                if (!next(&v)) return false;
                dst[done++] = static_cast<uint16_t>(v);
            }
        } else {
            uint32_t v = 0;
            if (!next(&v)) return false;
            for (uint32_t i = 0; i < len; ++i) dst[done++] = static_cast<uint16_t>(v);
        }
    }
    return done == count;
}

bool probe(Source &src) {
    Header s;
    return parse(src.head(), src.head_size(), &s);
}

bool decode(Source &src, const DecodeRequest &, Output &out, DecodeInfo &info) {
    const uint8_t *data = nullptr;
    size_t size = 0;
    Header s;
    if (!src.bytes(&data, &size) || !parse(data, size, &s)) return false;
    if (!dims_ok(s.xs, s.ys)) return false;
    const uint32_t w = s.xs, h = s.ys, z = s.zs;
    const uint32_t used = z > 4 ? 4 : z;  // planes beyond the fourth are extra data
    const uint64_t rows = uint64_t{h} * z;
    std::vector<uint32_t> start, length;
    if (s.storage == 1) {
        if (512 + rows * 8 > size) return false;
        start.resize(rows);
        length.resize(rows);
        for (uint64_t i = 0; i < rows; ++i) {
            start[i] = rd_be32(data + 512 + 4 * i);
            length[i] = rd_be32(data + 512 + 4 * rows + 4 * i);
        }
    } else if (512 + rows * w * s.bpc > size) {
        return false;
    }
    if (!out.allocate(static_cast<int>(w), static_cast<int>(h))) return false;
    std::vector<uint16_t> plane;
    try {
        plane.resize(static_cast<size_t>(w) * used);
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (uint32_t y = 0; y < h; ++y) {
        if (abort_at_row(static_cast<int>(y), static_cast<int>(h))) return false;
        for (uint32_t c = 0; c < used; ++c) {
            uint16_t *dst = plane.data() + static_cast<size_t>(c) * w;
            const uint64_t idx = uint64_t{c} * h + y;  // row y counted from the bottom
            if (s.storage == 1) {
                const uint32_t at = start[idx], len = length[idx];
                if (at > size || len > size - at || !unpack_rle(data + at, len, s.bpc, dst, w)) return false;
            } else {
                const uint8_t *p = data + 512 + idx * w * s.bpc;
                for (uint32_t x = 0; x < w; ++x) dst[x] = s.bpc == 1 ? p[x] : rd_be16(p + 2 * x);
            }
        }
        uint8_t *d = out.row(static_cast<int>(h - 1 - y));
        const uint16_t *p0 = plane.data();
        for (uint32_t x = 0; x < w; ++x, d += 3) {
            auto to8 = [&](uint32_t v) { return static_cast<uint8_t>(s.bpc == 1 ? v : (v * 255 + 32767) / 65535); };
            uint8_t r, g, b;
            uint32_t a = 255;
            if (used >= 3) {
                r = to8(p0[x]), g = to8(p0[w + x]), b = to8(p0[2 * w + x]);
                if (used == 4) a = to8(p0[3 * w + x]);
            } else {
                r = g = b = to8(p0[x]);
                if (used == 2) a = to8(p0[w + x]);
            }
            d[0] = over_white(b, a), d[1] = over_white(g, a), d[2] = over_white(r, a);
        }
    }
    info.width = static_cast<int>(w);
    info.height = static_cast<int>(h);
    return true;
}

}  // namespace

const Decoder kSgiDecoder = {"sgi", probe, decode};

}  // namespace vela
