#include "dib.h"

#include <bit>
#include <new>

#include "../core/limits.h"
#include "byte_reader.h"

namespace vela {

namespace {

struct Header {
    uint32_t size = 0;
    int64_t w = 0, h = 0;
    int bpp = 0;
    uint32_t compression = 0;
    uint32_t colours = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    int pal_entry = 4;  // bytes per palette entry (3 for core headers)
};

bool read_header(const uint8_t *p, size_t n, Header *h) {
    if (n < 12) return false;
    h->size = rd_le32(p);
    if (h->size == 12) {  // BITMAPCOREHEADER
        h->w = rd_le16(p + 4);
        h->h = static_cast<int16_t>(rd_le16(p + 6));
        h->bpp = rd_le16(p + 10);
        h->pal_entry = 3;
        return true;
    }
    if (h->size < 40 || h->size > n) return false;
    h->w = static_cast<int32_t>(rd_le32(p + 4));
    h->h = static_cast<int32_t>(rd_le32(p + 8));
    h->bpp = rd_le16(p + 14);
    h->compression = rd_le32(p + 16);
    h->colours = rd_le32(p + 32);
    if (h->compression == 3 || h->compression == 6) {  // BI_BITFIELDS, BI_ALPHABITFIELDS
        // The masks follow a 40-byte header, or sit inside a larger one.
        const size_t at = 40;
        const int count = h->compression == 6 ? 4 : 3;
        if (n < at + 4 * count) return false;
        for (int i = 0; i < count; ++i) h->masks[i] = rd_le32(p + at + 4 * i);
    }
    return true;
}

// Scales a masked field to 8 bits. A mask may be all 32 bits wide, so its
// width is counted with bit operations, never by shifting 1 up to it.
uint8_t field(uint32_t v, uint32_t mask) {
    if (!mask) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::countr_one(mask >> shift);
    const uint64_t max = (uint64_t{1} << bits) - 1;
    const uint64_t x = (v >> shift) & max;
    if (bits >= 8) return static_cast<uint8_t>(x >> (bits - 8));
    return static_cast<uint8_t>((x * 255 + max / 2) / max);
}

}  // namespace

bool dib_peek(const uint8_t *hdr, size_t size, int *w, int *h, int *depth) {
    Header hd;
    if (!read_header(hdr, size, &hd)) return false;
    *w = static_cast<int>(hd.w);
    *h = static_cast<int>(hd.h < 0 ? -hd.h : hd.h);
    *depth = hd.bpp;
    return true;
}

bool dib_decode(const uint8_t *hdr, size_t hdr_size, const uint8_t *bits, size_t bits_size, bool icon,
                DibPicture *out) {
    Header hd;
    if (!read_header(hdr, hdr_size, &hd)) return false;
    const bool bitfields = hd.compression == 3 || hd.compression == 6;
    if (hd.compression != 0 && !(bitfields && (hd.bpp == 16 || hd.bpp == 32))) return false;
    if (hd.bpp != 1 && hd.bpp != 4 && hd.bpp != 8 && hd.bpp != 16 && hd.bpp != 24 && hd.bpp != 32) return false;
    const bool top_down = hd.h < 0;
    int64_t height = top_down ? -hd.h : hd.h;
    if (icon) {
        if (top_down || height % 2) return false;
        height /= 2;
    }
    if (!dims_ok(hd.w, height)) return false;
    const int w = static_cast<int>(hd.w), h = static_cast<int>(height);

    // The palette follows the header (and the masks of a 40-byte bit-field header).
    size_t pal_at = hd.size;
    if (bitfields && hd.size == 40) pal_at += hd.compression == 6 ? 16 : 12;
    uint32_t pal_count = 0;
    if (hd.bpp <= 8) {
        pal_count = hd.colours ? hd.colours : (1u << hd.bpp);
        if (pal_count > 256) return false;
    }
    const uint64_t pal_bytes = uint64_t{pal_count} * hd.pal_entry;
    if (pal_at > hdr_size || pal_bytes > hdr_size - pal_at) return false;
    const uint8_t *pal = hdr + pal_at;
    if (!bits) {
        bits = hdr + pal_at + pal_bytes;
        bits_size = hdr_size - pal_at - static_cast<size_t>(pal_bytes);
    }
    const uint64_t row = ((uint64_t{static_cast<uint32_t>(w)} * hd.bpp + 31) / 32) * 4;
    if (row * h > bits_size) return false;
    const uint64_t mask_row = ((uint64_t{static_cast<uint32_t>(w)} + 31) / 32) * 4;
    // Icons whose AND mask was cut off are shown opaque rather than refused.
    const bool have_mask = icon && row * h + mask_row * h <= bits_size;

    try {
        out->bgra.assign(static_cast<size_t>(w) * h * 4, 255);
    } catch (const std::bad_alloc &) {
        return false;
    }
    out->width = w;
    out->height = h;
    out->depth = hd.bpp;
    out->alpha = false;
    uint32_t masks[4] = {0x7C00, 0x03E0, 0x001F, 0};
    if (hd.bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = 0xFF000000;
    if (bitfields)
        for (int i = 0; i < 4; ++i) masks[i] = hd.masks[i];
    if (bitfields && hd.compression == 3 && hd.bpp == 32) masks[3] = 0;
    bool any_alpha = false;
    for (int y = 0; y < h; ++y) {
        if (abort_at_row(y, h)) return false;
        const uint8_t *src = bits + row * (top_down ? y : h - 1 - y);
        uint8_t *d = out->bgra.data() + static_cast<size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x, d += 4) {
            uint32_t idx = 0;
            switch (hd.bpp) {
            case 1: idx = (src[x >> 3] >> (7 - (x & 7))) & 1; break;
            case 4: idx = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15; break;
            case 8: idx = src[x]; break;
            case 16: {
                const uint32_t v = rd_le16(src + 2 * x);
                d[0] = field(v, masks[2]), d[1] = field(v, masks[1]), d[2] = field(v, masks[0]);
                continue;
            }
            case 24: d[0] = src[3 * x], d[1] = src[3 * x + 1], d[2] = src[3 * x + 2]; continue;
            case 32: {
                const uint32_t v = rd_le32(src + 4 * x);
                d[0] = field(v, masks[2]), d[1] = field(v, masks[1]), d[2] = field(v, masks[0]);
                d[3] = masks[3] ? field(v, masks[3]) : 255;
                if (masks[3] && d[3]) any_alpha = true;
                continue;
            }
            }
            if (idx >= pal_count) return false;
            const uint8_t *c = pal + idx * hd.pal_entry;
            d[0] = c[0], d[1] = c[1], d[2] = c[2];
        }
    }
    if (hd.bpp == 32 && icon && any_alpha) {
        out->alpha = true;
        return true;
    }
    if (hd.bpp == 32) {
        // No meaningful alpha (all zero, or not an icon): opaque.
        for (size_t i = 3; i < out->bgra.size(); i += 4) out->bgra[i] = 255;
    }
    if (have_mask) {
        const uint8_t *mask = bits + row * h;
        for (int y = 0; y < h; ++y) {
            const uint8_t *m = mask + mask_row * (h - 1 - y);
            uint8_t *d = out->bgra.data() + static_cast<size_t>(y) * w * 4;
            for (int x = 0; x < w; ++x)
                if ((m[x >> 3] >> (7 - (x & 7))) & 1) d[4 * x + 3] = 0;
        }
        out->alpha = true;
    }
    return true;
}

}  // namespace vela
