// Truevision TGA (own code): colour-mapped, true-colour and gray pictures,
// raw or RLE, 8/15/16/24/32 bits, any origin corner.
//
// Alpha is trusted only when the file says it is meant: the TGA 2.0
// extension area's attribute type (3 or 4), or, without one, alpha bits in
// the descriptor and at least one non-zero alpha value. Many writers leave
// 32-bit alpha at zero or fill the "attribute" bits of 16-bit pixels with
// junk; a library that honours them shows a blank or speckled picture.
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "../core/limits.h"
#include "byte_reader.h"
#include "formats.h"

namespace vela {

namespace {

struct Header {
    int id_len, cmap_type, type;
    int cmap_first, cmap_len, cmap_bits;
    int width, height, bits, desc;
};

bool parse(const uint8_t *h, size_t n, Header *t) {
    if (n < 18) return false;
    t->id_len = h[0];
    t->cmap_type = h[1];
    t->type = h[2];
    t->cmap_first = rd_le16(h + 3);
    t->cmap_len = rd_le16(h + 5);
    t->cmap_bits = h[7];
    t->width = rd_le16(h + 12);
    t->height = rd_le16(h + 14);
    t->bits = h[16];
    t->desc = h[17];
    if (t->cmap_type > 1 || t->width == 0 || t->height == 0) return false;
    const int base = t->type & ~8;
    if ((t->type & ~(8 | 3)) != 0 || base == 0) return false;  // types 1-3 and 9-11 only
    if (base == 1) {
        if (t->cmap_type != 1 || (t->bits != 8 && t->bits != 16)) return false;
        if (t->cmap_bits != 15 && t->cmap_bits != 16 && t->cmap_bits != 24 && t->cmap_bits != 32) return false;
    } else if (base == 2) {
        if (t->bits != 15 && t->bits != 16 && t->bits != 24 && t->bits != 32) return false;
    } else if (t->bits != 8 && t->bits != 16) {
        return false;
    }
    return (t->desc & 0xC0) == 0;  // interleaving was never used; refuse it
}

const char *const kExts[] = {"tga", "targa", "icb", "vda", "vst", nullptr};

bool has_footer(const uint8_t *data, size_t size) {
    return size >= 26 + 18 && std::memcmp(data + size - 18, "TRUEVISION-XFILE.", 17) == 0;
}

// The alpha intention of a TGA 2.0 file: -1 none said, 0 ignore, 1 use.
int attribute_type(const uint8_t *data, size_t size) {
    if (!has_footer(data, size)) return -1;
    const uint32_t ext = rd_le32(data + size - 26);
    if (ext == 0 || ext > size || size - ext < 495) return -1;
    const int at = data[ext + 494];
    return at == 3 || at == 4 ? 1 : 0;
}

void colour(const uint8_t *p, int bits, uint8_t *bgra) {
    switch (bits) {
    case 15:
    case 16: {
        const uint32_t v = rd_le16(p);
        const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        bgra[0] = static_cast<uint8_t>(b << 3 | b >> 2);
        bgra[1] = static_cast<uint8_t>(g << 3 | g >> 2);
        bgra[2] = static_cast<uint8_t>(r << 3 | r >> 2);
        bgra[3] = (v & 0x8000) ? 255 : 0;
        break;
    }
    case 24: bgra[0] = p[0], bgra[1] = p[1], bgra[2] = p[2], bgra[3] = 255; break;
    case 32: bgra[0] = p[0], bgra[1] = p[1], bgra[2] = p[2], bgra[3] = p[3]; break;
    }
}

bool probe(Source &src) {
    Header t;
    if (!parse(src.head(), src.head_size(), &t)) return false;
    if (ext_is(src.ext().c_str(), kExts)) return true;
    // No extension to go by: only a TGA 2.0 footer makes it ours. Just the
    // last bytes are read; the header check above lets many files through.
    if (src.file_size() < 44) return false;
    if (src.file_size() <= src.head_size()) return has_footer(src.head(), src.head_size());
    uint8_t tail[18];
    FILE *f = std::fopen(src.path().c_str(), "rbe");
    if (!f) return false;
    const bool ok = std::fseek(f, -18, SEEK_END) == 0 && std::fread(tail, 1, 18, f) == 18;
    std::fclose(f);
    return ok && std::memcmp(tail, "TRUEVISION-XFILE.", 17) == 0;
}

bool decode(Source &src, const DecodeRequest &, Output &out, DecodeInfo &info) {
    const uint8_t *data = nullptr;
    size_t size = 0;
    Header t;
    if (!src.bytes(&data, &size) || !parse(data, size, &t)) return false;
    ByteReader r(data, size);
    r.seek(18 + t.id_len);

    // Colour map (present even in true-colour files sometimes: skipped then).
    std::vector<uint8_t> cmap;
    if (t.cmap_type == 1) {
        const int entry = (t.cmap_bits + 7) / 8;
        const uint8_t *m = r.take(static_cast<uint64_t>(t.cmap_len) * entry);
        if (!m) return false;
        cmap.resize(static_cast<size_t>(t.cmap_len) * 4);
        for (int i = 0; i < t.cmap_len; ++i) colour(m + i * entry, t.cmap_bits, &cmap[4 * i]);
    }
    const int base = t.type & 3;
    const bool rle = t.type & 8;
    const int bpp = (t.bits + 7) / 8;
    const int alpha_bits = t.desc & 15;
    const int attr = attribute_type(data, size);
    // 16-bit true colour: the top bit is alpha only when the descriptor says so.
    const bool may_alpha = attr == 1 || (attr == -1 && ((t.bits == 32 && alpha_bits) ||
                                                        (base == 2 && t.bits == 16 && alpha_bits == 1) ||
                                                        (base == 3 && t.bits == 16) ||
                                                        (base == 1 && t.cmap_bits == 32)));

    const int w = t.width, h = t.height;
    // Size check before the allocation: the budget, and enough data for the
    // pixels even at the best RLE ratio (128 pixels per packet).
    const uint64_t pixels = uint64_t(w) * h;
    if (!dims_ok(w, h) || (rle ? (pixels + 127) / 128 * (1 + bpp) : pixels * bpp) > r.left()) return false;
    std::vector<uint8_t> bgra;
    try {
        bgra.resize(static_cast<size_t>(w) * h * 4);
    } catch (const std::bad_alloc &) {
        return false;
    }
    // Pixels in file order; RLE packets may run across rows.
    const size_t total = static_cast<size_t>(w) * h;
    size_t done = 0;
    uint8_t px[4] = {0, 0, 0, 255};
    auto read_pixel = [&](uint8_t *dst) -> bool {
        const uint8_t *p = r.take(bpp);
        if (!p) return false;
        if (base == 1) {
            const int idx = (t.bits == 8 ? p[0] : rd_le16(p)) - t.cmap_first;
            if (idx < 0 || idx >= t.cmap_len) return false;
            std::memcpy(dst, &cmap[4 * idx], 4);
        } else if (base == 3) {
            dst[0] = dst[1] = dst[2] = p[0];
            dst[3] = t.bits == 16 ? p[1] : 255;
        } else {
            colour(p, t.bits, dst);
        }
        return true;
    };
    while (done < total) {
        if ((done & 0xFFFF) == 0 && should_abort(static_cast<int64_t>(done / w), h)) return false;
        if (!rle) {
            if (!read_pixel(&bgra[4 * done])) return false;
            ++done;
            continue;
        }
        const int head = r.u8();
        if (!r.ok()) return false;
        size_t count = (head & 0x7F) + 1;
        if (count > total - done) count = total - done;  // a packet past the end is cut, not trusted
        if (head & 0x80) {
            if (!read_pixel(px)) return false;
            for (size_t i = 0; i < count; ++i) std::memcpy(&bgra[4 * (done + i)], px, 4);
        } else {
            for (size_t i = 0; i < count; ++i)
                if (!read_pixel(&bgra[4 * (done + i)])) return false;
        }
        done += count;
    }
    bool use_alpha = false;
    if (may_alpha) {
        for (size_t i = 0; i < total && !use_alpha; ++i) use_alpha = bgra[4 * i + 3] != 0;
    }
    if (!out.allocate(w, h)) return false;
    const bool top_down = t.desc & 0x20, right_to_left = t.desc & 0x10;
    for (int y = 0; y < h; ++y) {
        const uint8_t *s = &bgra[static_cast<size_t>(top_down ? y : h - 1 - y) * w * 4];
        uint8_t *d = out.row(y);
        for (int x = 0; x < w; ++x) {
            const uint8_t *p = s + 4 * (right_to_left ? w - 1 - x : x);
            const uint32_t a = use_alpha ? p[3] : 255;
            d[3 * x] = over_white(p[0], a);
            d[3 * x + 1] = over_white(p[1], a);
            d[3 * x + 2] = over_white(p[2], a);
        }
    }
    info.width = w;
    info.height = h;
    return true;
}

}  // namespace

const Decoder kTgaDecoder = {"tga", probe, decode};

}  // namespace vela
