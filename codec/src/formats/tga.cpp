// Truevision TGA (own code): colour-mapped, true-colour and gray pictures,
// raw or RLE, 8/15/16/24/32 bits, any origin corner. The pixels are read from
// the file as the rows are handed over, in the order it stores them (mostly
// bottom-up): a reduced load holds neither the file nor the whole picture.
//
// Alpha is trusted only when the file says it is meant: the TGA 2.0
// extension area's attribute type (3 or 4), or, without one, alpha bits in
// the descriptor and at least one non-zero alpha value. Many writers leave
// 32-bit alpha at zero or fill the "attribute" bits of 16-bit pixels with
// junk; a library that honours them shows a blank or speckled picture.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "../core/limits.h"
#include "byte_reader.h"
#include "file_cursor.h"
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

// The pixels in file order, a stored row at a time as BGRA; RLE packets may
// run across rows, and the part of a packet past the last row is never read.
class PixelStream {
public:
    PixelStream(FileCursor &r, const Header &t, const std::vector<uint8_t> &cmap)
        : r_(r), t_(t), cmap_(cmap), base_(t.type & 3), bpp_((t.bits + 7) / 8), rle_(t.type & 8) {}

    bool row(uint8_t *dst) {
        for (int x = 0; x < t_.width; ++x, dst += 4) {
            if (!rle_) {
                if (!pixel(dst)) return false;
                continue;
            }
            if (left_ == 0) {
                const int head = r_.u8();
                if (!r_.ok()) return false;
                left_ = (head & 0x7F) + 1;
                run_ = head & 0x80;
                if (run_ && !pixel(px_)) return false;
            }
            if (run_) std::memcpy(dst, px_, 4);
            else if (!pixel(dst)) return false;
            --left_;
        }
        return true;
    }

private:
    bool pixel(uint8_t *dst) {
        const uint8_t *p = r_.take(bpp_);
        if (!p) return false;
        if (base_ == 1) {
            const int idx = (t_.bits == 8 ? p[0] : rd_le16(p)) - t_.cmap_first;
            if (idx < 0 || idx >= t_.cmap_len) return false;
            std::memcpy(dst, &cmap_[4 * idx], 4);
        } else if (base_ == 3) {
            dst[0] = dst[1] = dst[2] = p[0];
            dst[3] = t_.bits == 16 ? p[1] : 255;
        } else {
            colour(p, t_.bits, dst);
        }
        return true;
    }

    FileCursor &r_;
    const Header &t_;
    const std::vector<uint8_t> &cmap_;
    const int base_, bpp_;
    const bool rle_;
    int left_ = 0;  // pixels left in the current RLE packet
    bool run_ = false;
    uint8_t px_[4] = {0, 0, 0, 255};
};

// The alpha intention of the TGA 2.0 footer, read from the end of the file.
// -1 none said, 0 ignore, 1 use.
int attribute_type(const FileInput &in) {
    const uint64_t size = in.size();
    uint8_t tail[26];
    if (size < 26 + 18 || in.read_at(size - 26, tail, 26) != 26) return -1;
    if (std::memcmp(tail + 8, "TRUEVISION-XFILE.", 17) != 0) return -1;
    const uint32_t ext = rd_le32(tail);
    uint8_t at = 0;
    if (ext == 0 || ext > size || size - ext < 495 || in.read_at(ext + 494, &at, 1) != 1) return -1;
    return at == 3 || at == 4 ? 1 : 0;
}

bool decode(Source &src, const DecodeRequest &, Output &out, DecodeInfo &info) {
    FileInput in;
    Header t;
    if (!parse(src.head(), src.head_size(), &t) || !in.open(src.path())) return false;
    FileCursor r(in);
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
    if (!r.ok()) return false;
    const int base = t.type & 3;
    const bool rle = t.type & 8;
    const int bpp = (t.bits + 7) / 8;
    const int alpha_bits = t.desc & 15;
    const int attr = attribute_type(in);
    // 16-bit true colour: the top bit is alpha only when the descriptor says so.
    const bool may_alpha = attr == 1 || (attr == -1 && ((t.bits == 32 && alpha_bits) ||
                                                        (base == 2 && t.bits == 16 && alpha_bits == 1) ||
                                                        (base == 3 && t.bits == 16) ||
                                                        (base == 1 && t.cmap_bits == 32)));

    const int w = t.width, h = t.height;
    // Size check before the allocation: the budget, and enough data for the
    // pixels even at the best RLE ratio (128 pixels per packet).
    const uint64_t pixels = uint64_t(w) * h;
    if (!out.size_ok(w, h, true) || (rle ? (pixels + 127) / 128 * (1 + bpp) : pixels * bpp) > r.left())
        return false;
    std::unique_ptr<uint8_t[]> bgra(new (std::nothrow) uint8_t[static_cast<size_t>(w) * 4]);
    if (!bgra) return false;
    const uint64_t pixels_at = r.pos();
    // Alpha counts only when some pixel has it: a first pass looks, reading
    // the whole file only when none has.
    bool use_alpha = false;
    if (may_alpha) {
        FileCursor scan(in, pixels_at);
        PixelStream px(scan, t, cmap);
        for (int y = 0; y < h && !use_alpha; ++y) {
            if (abort_at_row(y, h) || !px.row(bgra.get())) return false;
            for (int x = 0; x < w && !use_alpha; ++x) use_alpha = bgra[4 * x + 3] != 0;
        }
    }
    const bool top_down = t.desc & 0x20, right_to_left = t.desc & 0x10;
    if (!out.allocate_rows(w, h, 1, 1, 0, 0, !top_down)) return false;
    PixelStream px(r, t, cmap);
    for (int s = 0; s < h; ++s) {
        if (abort_at_row(s, h) || !px.row(bgra.get())) return false;
        uint8_t *d = out.row(top_down ? s : h - 1 - s);
        for (int x = 0; x < w; ++x) {
            const uint8_t *p = bgra.get() + 4 * (right_to_left ? w - 1 - x : x);
            const uint32_t a = use_alpha ? p[3] : 255;
            d[3 * x] = over_white(p[0], a);
            d[3 * x + 1] = over_white(p[1], a);
            d[3 * x + 2] = over_white(p[2], a);
        }
        out.rows_done(s + 1);
    }
    info.width = w;
    info.height = h;
    return true;
}

}  // namespace

const Decoder kTgaDecoder = {"tga", probe, decode};

}  // namespace vela
