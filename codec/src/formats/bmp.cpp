// BMP, DIB and RLE: our own reader. Windows headers (40, 52, 56, 108, 124
// bytes) and OS/2 ones (12, 16..64 bytes); 1, 4, 8, 16, 24 and 32 bits;
// RLE4, RLE8; bit fields; top-down rows. Every offset and length read from
// the file is checked against the bytes we hold before use.
#include <cstring>
#include <memory>
#include <new>

#include "../core/limits.h"
#include "../core/progress.h"
#include "formats.h"

namespace vela {

namespace {

constexpr int kBand = 32;
enum Compression { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6 };

uint32_t le16(const uint8_t *p) { return p[0] | p[1] << 8; }
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

bool known_header(uint32_t size) {
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124 ||
           (size >= 16 && size <= 64);  // OS/2 2.x headers may be cut anywhere after 16 bytes
}

// One channel of a bit-field pixel: where it sits and how to widen it to 8 bits.
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;  // mask >> shift; 0 when the channel is absent
    void set(uint32_t m) {
        mask = m;
        shift = 0;
        max = 0;
        if (!m) return;
        while (!(m & 1)) {
            m >>= 1;
            ++shift;
        }
        max = m;
    }
    uint8_t get(uint32_t v, uint8_t absent) const {
        if (!max) return absent;
        const uint32_t x = (v & mask) >> shift;
        // 64-bit: a 32-bit field times 255 would overflow.
        return static_cast<uint8_t>((static_cast<uint64_t>(x) * 255 + max / 2) / max);
    }
};

struct Header {
    int width = 0, height = 0;
    bool top_down = false;
    int bpp = 0;
    uint32_t compression = kRgb;
    Field r, g, b, a;
    bool alpha = false;
    int palette_entries = 0;
    int palette_entry_size = 4;
    size_t palette_at = 0;
    size_t pixels_at = 0;
};

bool parse_header(const uint8_t *d, size_t n, Header *h) {
    if (n < 14 + 12 || d[0] != 'B' || d[1] != 'M') return false;
    const uint32_t hsize = le32(d + 14);
    if (!known_header(hsize) || 14 + static_cast<uint64_t>(hsize) > n) return false;
    const uint8_t *ih = d + 14;
    int64_t w, hh;
    uint32_t planes;
    bool os2_v1 = hsize == 12;
    if (os2_v1) {
        w = le16(ih + 4);
        hh = le16(ih + 6);
        planes = le16(ih + 8);
        h->bpp = static_cast<int>(le16(ih + 10));
        h->palette_entry_size = 3;
    } else {
        w = static_cast<int32_t>(le32(ih + 4));
        hh = static_cast<int32_t>(le32(ih + 8));
        planes = le16(ih + 12);
        h->bpp = static_cast<int>(le16(ih + 14));
        h->compression = hsize >= 20 ? le32(ih + 16) : uint32_t{kRgb};
    }
    if (planes != 1 || w <= 0 || hh == 0 || hh == INT32_MIN) return false;
    h->top_down = hh < 0;
    if (hh < 0) hh = -hh;
    if (!dims_ok(w, hh)) return false;
    h->width = static_cast<int>(w);
    h->height = static_cast<int>(hh);

    const int bpp = h->bpp;
    const bool os2_v2 = hsize != 40 && hsize != 52 && hsize != 56 && hsize != 108 && hsize != 124 && !os2_v1;
    switch (h->compression) {
        case kRgb:
            if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
            break;
        case kRle8:
            if (bpp != 8) return false;
            break;
        case kRle4:
            if (bpp != 4) return false;
            break;
        case kBitfields:
        case kAlphaBitfields:
            // For OS/2 2.x, 3 is Huffman 1D (fax), which we don't read.
            if (os2_v2 || (bpp != 16 && bpp != 32)) return false;
            break;
        default:
            return false;  // JPEG/PNG inside BMP, OS/2 RLE24, CMYK variants
    }

    // Masks: in the header from 52 bytes on, else right after a 40-byte header.
    size_t after = 14 + hsize;
    if (h->compression == kBitfields || h->compression == kAlphaBitfields) {
        const uint8_t *m;
        if (hsize >= 52) {
            m = ih + 40;
        } else {
            const size_t need = h->compression == kAlphaBitfields ? 16 : 12;
            if (after + need > n) return false;
            m = d + after;
            after += need;
        }
        h->r.set(le32(m));
        h->g.set(le32(m + 4));
        h->b.set(le32(m + 8));
        const bool has_alpha_mask = h->compression == kAlphaBitfields || hsize >= 56;
        if (has_alpha_mask) h->a.set(le32(m + 12));
        h->alpha = h->a.max != 0;
    } else if (bpp == 16) {
        h->r.set(0x7C00);
        h->g.set(0x03E0);
        h->b.set(0x001F);
    } else if (bpp == 32) {
        h->r.set(0x00FF0000);
        h->g.set(0x0000FF00);
        h->b.set(0x000000FF);
        // Plain 32-bit rows carry an unused fourth byte; only V4/V5 headers
        // say it is alpha.
        if (hsize >= 108) {
            h->a.set(le32(ih + 52));
            h->alpha = h->a.max != 0;
        }
    }

    if (bpp <= 8) {
        uint32_t used = hsize >= 36 ? le32(ih + 32) : 0;
        const uint32_t most = 1u << bpp;
        if (used == 0 || used > most) used = most;
        h->palette_at = after;
        // A palette cut short by the pixel offset or the file end keeps the entries it has.
        const uint64_t room = n > after ? n - after : 0;
        const uint64_t fit = room / static_cast<uint64_t>(h->palette_entry_size);
        h->palette_entries = static_cast<int>(used < fit ? used : fit);
        if (h->palette_entries == 0) return false;
    }
    const uint32_t off = le32(d + 10);
    h->pixels_at = off;
    if (off < 14 + hsize || off >= n) return false;
    return true;
}

struct Pixels {
    const uint8_t *data;
    size_t size;
    const Header &h;
    uint8_t pal[256][3];  // BGR
    int pal_count;
};

// One stored row of an uncompressed picture to BGR.
bool convert_row(const Pixels &px, const uint8_t *s, uint8_t *d) {
    const Header &h = px.h;
    const int w = h.width;
    switch (h.bpp) {
        case 1:
        case 4:
        case 8: {
            const int per_byte = 8 / h.bpp;
            const int mask = (1 << h.bpp) - 1;
            for (int x = 0; x < w; ++x, d += 3) {
                const int shift = 8 - h.bpp * (x % per_byte + 1);
                const int i = (s[x / per_byte] >> shift) & mask;
                if (i >= px.pal_count) return false;
                std::memcpy(d, px.pal[i], 3);
            }
            return true;
        }
        case 24:
            std::memcpy(d, s, static_cast<size_t>(w) * 3);
            return true;
        default: {  // 16 and 32 through the fields
            const int bytes = h.bpp / 8;
            for (int x = 0; x < w; ++x, s += bytes, d += 3) {
                const uint32_t v = bytes == 2 ? le16(s) : le32(s);
                const uint8_t b = h.b.get(v, 0), g = h.g.get(v, 0), r = h.r.get(v, 0);
                if (h.alpha) {
                    const uint8_t a = h.a.get(v, 255);
                    d[0] = over_white(b, a);
                    d[1] = over_white(g, a);
                    d[2] = over_white(r, a);
                } else {
                    d[0] = b;
                    d[1] = g;
                    d[2] = r;
                }
            }
            return true;
        }
    }
}

// Many writers put 32-bit pixels in a V4/V5 file with an alpha mask but leave
// every alpha byte zero: such a picture is opaque, not invisible.
bool any_alpha(const Pixels &px) {
    const Header &h = px.h;
    const size_t stride = static_cast<size_t>(h.width) * 4;
    if (h.pixels_at > px.size) return false;
    const size_t avail = px.size - h.pixels_at;
    const size_t total = stride * static_cast<size_t>(h.height) < avail ? stride * h.height : avail;
    const uint8_t *p = px.data + h.pixels_at;
    for (size_t i = 0; i + 4 <= total; i += 4)
        if (h.a.get(le32(p + i), 0)) return true;
    return false;
}

bool decode_plain(const Pixels &px, Output &out) {
    const Header &h = px.h;
    const size_t stride = ((static_cast<size_t>(h.width) * h.bpp + 31) / 32) * 4;
    // The last row needs only its pixels, not its padding: some writers drop it.
    const size_t last = (static_cast<size_t>(h.width) * h.bpp + 7) / 8;
    const uint64_t need = static_cast<uint64_t>(stride) * (h.height - 1) + last;
    if (h.pixels_at > px.size || need > px.size - h.pixels_at) return false;  // truncated
    const uint8_t *base = px.data + h.pixels_at;
    for (int y = 0; y < h.height; ++y) {
        if (y % kBand == 0 && should_abort(y, h.height)) return false;
        const int oy = h.top_down ? y : h.height - 1 - y;
        if (!convert_row(px, base + stride * y, out.row(oy))) return false;
    }
    return true;
}

// RLE4/RLE8 into a buffer of palette indexes, then through the palette. Pixels
// the stream skips (delta codes, early end of line or picture) keep index 0.
bool decode_rle(const Pixels &px, Output &out) {
    const Header &h = px.h;
    const int w = h.width, ht = h.height;
    const bool four = h.compression == kRle4;
    size_t count = 0;
    if (!mul_ok(static_cast<size_t>(w), static_cast<size_t>(ht), &count)) return false;
    std::unique_ptr<uint8_t[]> idx(new (std::nothrow) uint8_t[count]);
    if (!idx) return false;
    std::memset(idx.get(), 0, count);

    const uint8_t *p = px.data + h.pixels_at, *end = px.data + px.size;
    int x = 0, y = 0;  // y counts stored rows: bottom-up unless top-down
    auto put = [&](int v) {
        if (x < w && y < ht) idx[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v);
        ++x;
    };
    int polled = 0;
    bool done = false;
    while (!done) {
        if (y >= ht) break;
        if (y >= polled) {
            if (should_abort(y, ht)) return false;
            polled = y + kBand;
        }
        if (end - p < 2) return false;  // truncated before the end-of-picture code
        const int n = p[0], c = p[1];
        p += 2;
        if (n > 0) {
            // Past the row end the run is dropped: the writer's bug, not ours to crash on.
            const int run = x + n > w ? (x < w ? w - x : 0) : n;
            for (int i = 0; i < run; ++i) put(four ? (i & 1 ? c & 15 : c >> 4) : c);
            x += n - run;
            continue;
        }
        switch (c) {
            case 0:  // end of line
                x = 0;
                ++y;
                break;
            case 1:  // end of picture
                done = true;
                break;
            case 2: {  // delta
                if (end - p < 2) return false;
                x += p[0];
                y += p[1];
                p += 2;
                break;
            }
            default: {  // absolute run of c pixels, padded to 16 bits
                const size_t bytes = four ? (static_cast<size_t>(c) + 1) / 2 : static_cast<size_t>(c);
                const size_t padded = (bytes + 1) & ~size_t{1};
                if (static_cast<size_t>(end - p) < padded) return false;
                for (int i = 0; i < c; ++i) put(four ? (i & 1 ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i]);
                p += padded;
                break;
            }
        }
        // Past the row end nothing is written; keep x from growing without
        // bound through a long stream of deltas.
        if (x > w) x = w;
    }
    for (int row = 0; row < ht; ++row) {
        const uint8_t *s = idx.get() + static_cast<size_t>(row) * w;
        uint8_t *d = out.row(h.top_down ? row : ht - 1 - row);
        for (int i = 0; i < w; ++i, d += 3) {
            if (s[i] >= px.pal_count) return false;
            std::memcpy(d, px.pal[s[i]], 3);
        }
    }
    return true;
}

bool probe(Source &src) {
    const uint8_t *p = src.head();
    return src.head_size() >= 18 && p[0] == 'B' && p[1] == 'M' && known_header(le32(p + 14));
}

bool decode(Source &src, const DecodeRequest &, Output &out, DecodeInfo &info) {
    const uint8_t *data = nullptr;
    size_t size = 0;
    Header h;
    if (!src.bytes(&data, &size) || !parse_header(data, size, &h)) return false;
    info.width = h.width;
    info.height = h.height;
    Pixels px{data, size, h, {}, 0};
    for (int i = 0; i < h.palette_entries; ++i) {
        const uint8_t *e = data + h.palette_at + static_cast<size_t>(i) * h.palette_entry_size;
        std::memcpy(px.pal[i], e, 3);  // stored blue, green, red
    }
    px.pal_count = h.palette_entries;
    if (h.alpha && h.bpp == 32 && !any_alpha(px)) h.alpha = false;
    if (!out.allocate(h.width, h.height)) return false;
    return h.compression == kRle4 || h.compression == kRle8 ? decode_rle(px, out) : decode_plain(px, out);
}

}  // namespace

const Decoder kBmpDecoder = {"bmp", probe, decode};

}  // namespace vela
