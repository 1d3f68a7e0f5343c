// Enhanced metafiles. Rendered at their own size (the header's bounds in
// device pixels) for the full load and straight at the fitted size for the
// reduced load, so vector drawings stay sharp.
//
// A metafile that only holds one bitmap drawn over its whole area (what
// programs, ours included, write when they save a raster as EMF) is decoded
// directly: exact pixels, no renderer. Everything else goes through
// libemf2svg and librsvg (svg_render.h), loaded on first use.
#include <cstring>
#include <string>

#include "../core/limits.h"
#include "../core/transform.h"
#include "byte_reader.h"
#include "dib.h"
#include "formats.h"
#include "svg_render.h"

namespace vela {

namespace {

constexpr uint32_t kSignature = 0x464D4520;  // " EMF"
constexpr uint32_t kEmrHeader = 1, kEmrEof = 14, kEmrStretchDIBits = 81;

// Records that change no pixels: mapping, modes, state, comments.
bool harmless(uint32_t type) {
    switch (type) {
    case 9: case 10: case 11: case 12:   // window/viewport extent and origin
    case 17: case 18: case 19: case 20:  // map mode, background mode, fill mode, ROP2
    case 21: case 22:                    // stretch mode, text align
    case 33: case 34:                    // save/restore DC
    case 70:                             // GDI comment
    case 98: case 115:                   // ICM mode, layout
        return true;
    default: return false;
    }
}

bool header_size(const uint8_t *p, size_t n, int *w, int *h) {
    if (n < 88 || rd_le32(p) != kEmrHeader || rd_le32(p + 40) != kSignature) return false;
    const int64_t l = static_cast<int32_t>(rd_le32(p + 8)), t = static_cast<int32_t>(rd_le32(p + 12));
    const int64_t r = static_cast<int32_t>(rd_le32(p + 16)), b = static_cast<int32_t>(rd_le32(p + 20));
    int64_t ww = r - l + 1, hh = b - t + 1;
    if (ww <= 1 || hh <= 1) {
        // No usable bounds: the frame (0.01 mm) through the reference device's resolution.
        const int64_t fl = static_cast<int32_t>(rd_le32(p + 24)), ft = static_cast<int32_t>(rd_le32(p + 28));
        const int64_t fr = static_cast<int32_t>(rd_le32(p + 32)), fb = static_cast<int32_t>(rd_le32(p + 36));
        const int64_t dev_w = rd_le32(p + 72), dev_h = rd_le32(p + 76);
        const int64_t mm_w = rd_le32(p + 80), mm_h = rd_le32(p + 84);
        if (mm_w <= 0 || mm_h <= 0) return false;
        ww = (fr - fl) * dev_w / (mm_w * 100);
        hh = (fb - ft) * dev_h / (mm_h * 100);
    }
    if (!dims_ok(ww, hh)) return false;
    *w = static_cast<int>(ww);
    *h = static_cast<int>(hh);
    return true;
}

// The one STRETCHDIBITS record when it is the whole picture, else nullptr.
const uint8_t *lone_bitmap(const uint8_t *p, size_t n, int w, int h, size_t *rec_size) {
    ByteReader r(p, n);
    const uint8_t *found = nullptr;
    for (int i = 0; i < 100000 && r.left() >= 8; ++i) {
        const size_t at = r.pos();
        const uint32_t type = r.le32(), size = r.le32();
        if (size < 8 || size % 4 || size - 8 > r.left()) return nullptr;
        r.skip(size - 8);
        if (type == kEmrEof) break;
        if (type == kEmrHeader || harmless(type)) continue;
        if (type != kEmrStretchDIBits || found || size < 80) return nullptr;
        const uint8_t *rec = p + at;
        // Destination origin at the bounds' corner and size equal to the picture.
        const int32_t dx = static_cast<int32_t>(rd_le32(rec + 24)), dy = static_cast<int32_t>(rd_le32(rec + 28));
        const int32_t cw = static_cast<int32_t>(rd_le32(rec + 72)), ch = static_cast<int32_t>(rd_le32(rec + 76));
        const int32_t bl = static_cast<int32_t>(rd_le32(p + 8)), bt = static_cast<int32_t>(rd_le32(p + 12));
        if (dx != bl || dy != bt || cw != w || ch != h) return nullptr;
        found = rec;
        *rec_size = size;
    }
    return found;
}

bool put_bitmap(const uint8_t *rec, size_t size, Output &out) {
    const uint32_t off_bmi = rd_le32(rec + 48), cb_bmi = rd_le32(rec + 52);
    const uint32_t off_bits = rd_le32(rec + 56), cb_bits = rd_le32(rec + 60);
    const int32_t sx = static_cast<int32_t>(rd_le32(rec + 32)), sy = static_cast<int32_t>(rd_le32(rec + 36));
    const int32_t sw = static_cast<int32_t>(rd_le32(rec + 40)), sh = static_cast<int32_t>(rd_le32(rec + 44));
    if (off_bmi > size || cb_bmi > size - off_bmi || off_bits > size || cb_bits > size - off_bits) return false;
    DibPicture pic;
    if (!dib_decode(rec + off_bmi, cb_bmi, rec + off_bits, cb_bits, false, &pic)) return false;
    // Only the plain case: the whole bitmap, one pixel per pixel.
    if (sx != 0 || sy != 0 || sw != pic.width || sh != pic.height) return false;
    if (!out.allocate(pic.width, pic.height)) return false;
    for (int y = 0; y < pic.height; ++y) {
        const uint8_t *s = pic.bgra.data() + static_cast<size_t>(y) * pic.width * 4;
        uint8_t *d = out.row(y);
        for (int x = 0; x < pic.width; ++x) d[3 * x] = s[4 * x], d[3 * x + 1] = s[4 * x + 1], d[3 * x + 2] = s[4 * x + 2];
    }
    return true;
}

// The record chain must be whole: every size inside the file, ending at EOF.
// A cut or corrupt metafile is refused instead of half drawn.
bool whole(const uint8_t *p, size_t n) {
    ByteReader r(p, n);
    for (size_t i = 0; i < n / 8 + 1 && r.left() >= 8; ++i) {
        const uint32_t type = r.le32(), size = r.le32();
        if (size < 8 || size % 4 || size - 8 > r.left()) return false;
        if (type == kEmrEof) return true;
        r.skip(size - 8);
    }
    return false;
}

bool probe(Source &src) {
    const uint8_t *h = src.head();
    return src.head_size() >= 88 && rd_le32(h) == kEmrHeader && rd_le32(h + 40) == kSignature;
}

bool decode(Source &src, const DecodeRequest &req, Output &out, DecodeInfo &info) {
    const uint8_t *data = nullptr;
    size_t size = 0;
    int w = 0, h = 0;
    if (!src.bytes(&data, &size) || !header_size(data, size, &w, &h) || !whole(data, size)) return false;
    info.width = w;
    info.height = h;
    size_t rec_size = 0;
    if (const uint8_t *rec = lone_bitmap(data, size, w, h, &rec_size)) {
        if (put_bitmap(rec, rec_size, out)) return true;
        if (out.allocated()) return false;
    }
    const Size s = fit_size(w, h, req.bound_w, req.bound_h);
    std::string svg;
    return emf_to_svg(data, size, s.w, s.h, &svg) && render_svg(svg, s.w, s.h, out);
}

}  // namespace

const Decoder kEmfDecoder = {"emf", probe, decode};

}  // namespace vela
