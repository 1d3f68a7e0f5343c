// Windows metafiles (own code). The records are turned into an SVG document
// that librsvg renders (svg_render.h): pens, solid brushes, rectangles,
// ellipses, rounded rectangles, polygons, polylines, poly-polygons, lines,
// text, and bitmaps (StretchDIB, DIBStretchBlt, DIBBitBlt, SetDIBitsToDevice)
// as embedded PNG pictures. The full load renders at the picture's own size
// (the placeable header's box at 96 dpi, else the window extent); the reduced
// load renders straight at the fitted size.
//
// A metafile that only holds one bitmap drawn over its whole area (what
// programs, ours included, write when they save a raster as WMF) is decoded
// directly: exact pixels, no renderer.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../core/limits.h"
#include "../core/reason.h"
#include "../core/transform.h"
#include "../write/encoders.h"
#include "byte_reader.h"
#include "dib.h"
#include "formats.h"
#include "svg_render.h"

namespace vela {

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr int kMaxObjects = 65535;

enum : uint16_t {
    kEof = 0x0000, kSetWindowOrg = 0x020B, kSetWindowExt = 0x020C, kSetPolyFillMode = 0x0106,
    kSetTextColor = 0x0209, kSelectObject = 0x012D, kDeleteObject = 0x01F0, kCreatePen = 0x02FA,
    kCreateBrush = 0x02FC, kCreateFont = 0x02FB, kCreatePalette = 0x00F7, kCreatePatternBrush = 0x01F9,
    kDibCreatePatternBrush = 0x0142, kCreateRegion = 0x06FF, kRectangle = 0x041B, kEllipse = 0x0418,
    kRoundRect = 0x061C, kPolygon = 0x0324, kPolyline = 0x0325, kPolyPolygon = 0x0538, kMoveTo = 0x0214,
    kLineTo = 0x0213, kTextOut = 0x0521, kExtTextOut = 0x0A32, kStretchDib = 0x0F43,
    kDibStretchBlt = 0x0B41, kDibBitBlt = 0x0940, kSetDibToDev = 0x0D33,
};

struct Header {
    bool placeable = false;
    int box_l = 0, box_t = 0, box_r = 0, box_b = 0, inch = 96;
    size_t records = 0;  // offset of the first record
};

bool parse_header(const uint8_t *p, size_t n, Header *h) {
    size_t at = 0;
    if (n >= 22 && rd_le32(p) == kPlaceableKey) {
        h->placeable = true;
        h->box_l = static_cast<int16_t>(rd_le16(p + 6));
        h->box_t = static_cast<int16_t>(rd_le16(p + 8));
        h->box_r = static_cast<int16_t>(rd_le16(p + 10));
        h->box_b = static_cast<int16_t>(rd_le16(p + 12));
        h->inch = rd_le16(p + 14);
        at = 22;
    }
    if (n < at + 18) return false;
    const uint16_t type = rd_le16(p + at), hsize = rd_le16(p + at + 2), version = rd_le16(p + at + 4);
    if ((type != 1 && type != 2) || hsize != 9 || (version != 0x0100 && version != 0x0300)) return false;
    h->records = at + 18;
    return true;
}

struct Obj {
    enum Kind { None, Pen, Brush, Font, Other } kind = None;
    uint32_t colour = 0;
    int style = 0;
    int width = 0;   // pen width, font height (logical units)
};

std::string rgb(uint32_t c) {
    char b[16];
    std::snprintf(b, sizeof b, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return b;
}

std::string base64(const Bytes &in) {
    static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    for (size_t i = 0; i < in.size(); i += 3) {
        const uint32_t v = uint32_t{in[i]} << 16 | (i + 1 < in.size() ? uint32_t{in[i + 1]} << 8 : 0) |
                           (i + 2 < in.size() ? in[i + 2] : 0);
        out += k[v >> 18];
        out += k[(v >> 12) & 63];
        out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? k[v & 63] : '=';
    }
    return out;
}

// A raster record's geometry and its DIB.
struct Blit {
    int sx = 0, sy = 0, sw = 0, sh = 0;
    int dx = 0, dy = 0, dw = 0, dh = 0;
    const uint8_t *dib = nullptr;
    size_t dib_size = 0;
};

bool read_blit(uint16_t fn, const uint8_t *q, size_t n, Blit *b) {
    auto s16 = [&](size_t i) { return static_cast<int>(static_cast<int16_t>(rd_le16(q + 2 * i))); };
    size_t words = 0;
    switch (fn) {
    case kStretchDib:  // rop(2) usage(1) sh sw sy sx dh dw dy dx
        if (n < 26) return false;
        b->sh = s16(3), b->sw = s16(4), b->sy = s16(5), b->sx = s16(6);
        b->dh = s16(7), b->dw = s16(8), b->dy = s16(9), b->dx = s16(10);
        words = 11;
        break;
    case kDibStretchBlt:  // rop(2) sh sw sy sx dh dw dy dx
        if (n < 24) return false;
        b->sh = s16(2), b->sw = s16(3), b->sy = s16(4), b->sx = s16(5);
        b->dh = s16(6), b->dw = s16(7), b->dy = s16(8), b->dx = s16(9);
        words = 10;
        break;
    case kDibBitBlt:  // rop(2) h w sy sx dy dx
        if (n < 20) return false;
        b->sh = b->dh = s16(2), b->sw = b->dw = s16(3), b->sy = s16(4), b->sx = s16(5);
        b->dy = s16(6), b->dx = s16(7);
        words = 8;
        break;
    case kSetDibToDev:  // usage start-scan scans ydib xdib h w ydest xdest
        if (n < 18) return false;
        b->sh = b->dh = s16(5), b->sw = b->dw = s16(6), b->sy = s16(3), b->sx = s16(4);
        b->dy = s16(7), b->dx = s16(8);
        words = 9;
        break;
    default: return false;
    }
    if (n <= words * 2 + 12) return false;  // no DIB: a pattern blit, nothing to draw from
    b->dib = q + words * 2;
    b->dib_size = n - words * 2;
    return true;
}

// The picture cut from a DIB: the source rectangle as 24-bit pixels.
bool blit_pixels(const Blit &b, Image *img) {
    DibPicture pic;
    if (!dib_decode(b.dib, b.dib_size, nullptr, 0, false, &pic)) return false;
    int sx = b.sx, sy = b.sy, sw = b.sw, sh = b.sh;
    if (sw < 0) sx += sw, sw = -sw;
    if (sh < 0) sy += sh, sh = -sh;
    if (sx < 0 || sy < 0 || sw <= 0 || sh <= 0 || sx + sw > pic.width || sy + sh > pic.height) {
        sx = sy = 0, sw = pic.width, sh = pic.height;  // a nonsense source takes the whole bitmap
    }
    if (!img->allocate(sw, sh)) return false;
    for (int y = 0; y < sh; ++y) {
        const uint8_t *s = pic.bgra.data() + (static_cast<size_t>(sy + y) * pic.width + sx) * 4;
        uint8_t *d = img->row(y);
        for (int x = 0; x < sw; ++x) d[3 * x] = s[4 * x], d[3 * x + 1] = s[4 * x + 1], d[3 * x + 2] = s[4 * x + 2];
    }
    return true;
}

struct Walk {
    const uint8_t *p;
    size_t n;
    Header hd;
    // Logical frame of the picture.
    int org_x = 0, org_y = 0, ext_x = 0, ext_y = 0;
    bool have_ext = false;
    int draws = 0, blits = 0;
    Blit first_blit;
};

// Visits every record: fn(function, params, params size). Stops at EOF, at a
// malformed record, or when fn answers false. False for a malformed record.
template <typename F>
bool each_record(const uint8_t *p, size_t n, size_t at, F fn) {
    ByteReader r(p, n);
    r.seek(at);
    while (r.left() >= 6) {
        const size_t start = r.pos();
        const uint32_t words = r.le32();
        const uint16_t func = r.le16();
        if (words < 3 || uint64_t{words} * 2 > n - start) return false;
        if (func == kEof) return true;
        if (!fn(func, p + start + 6, static_cast<size_t>(words) * 2 - 6)) return true;
        r.seek(start + static_cast<uint64_t>(words) * 2);
    }
    return true;
}

bool scan(Walk *w) {
    return each_record(w->p, w->n, w->hd.records, [&](uint16_t fn, const uint8_t *q, size_t len) {
        if (fn == kSetWindowOrg && len >= 4) {
            w->org_y = static_cast<int16_t>(rd_le16(q)), w->org_x = static_cast<int16_t>(rd_le16(q + 2));
        } else if (fn == kSetWindowExt && len >= 4) {
            if (!w->have_ext) {
                w->ext_y = static_cast<int16_t>(rd_le16(q)), w->ext_x = static_cast<int16_t>(rd_le16(q + 2));
                w->have_ext = true;
            }
        } else if (fn == kStretchDib || fn == kDibStretchBlt || fn == kDibBitBlt || fn == kSetDibToDev) {
            Blit b;
            if (read_blit(fn, q, len, &b)) {
                if (w->blits == 0) w->first_blit = b;
                ++w->blits;
            }
            ++w->draws;
        } else if (fn == kRectangle || fn == kEllipse || fn == kRoundRect || fn == kPolygon || fn == kPolyline ||
                   fn == kPolyPolygon || fn == kLineTo || fn == kTextOut || fn == kExtTextOut) {
            ++w->draws;
        }
        return true;
    });
}

// The picture's logical frame and its size in pixels.
bool frame(const Walk &w, double *fx, double *fy, double *fw, double *fh, int *pw, int *ph) {
    if (w.hd.placeable && w.hd.box_r != w.hd.box_l && w.hd.box_b != w.hd.box_t) {
        *fx = std::min(w.hd.box_l, w.hd.box_r), *fy = std::min(w.hd.box_t, w.hd.box_b);
        *fw = std::abs(w.hd.box_r - w.hd.box_l), *fh = std::abs(w.hd.box_b - w.hd.box_t);
        const int inch = w.hd.inch > 0 ? w.hd.inch : 1440;
        *pw = static_cast<int>(std::lround(*fw * 96.0 / inch));
        *ph = static_cast<int>(std::lround(*fh * 96.0 / inch));
        if (*pw < 1) *pw = 1;
        if (*ph < 1) *ph = 1;
    } else if (w.have_ext && w.ext_x != 0 && w.ext_y != 0) {
        *fx = w.org_x, *fy = w.org_y, *fw = w.ext_x, *fh = w.ext_y;
        *pw = std::abs(w.ext_x), *ph = std::abs(w.ext_y);
    } else {
        return false;
    }
    return dims_ok(*pw, *ph);
}

struct SvgBuilder {
    std::string s;
    std::vector<Obj> objs;
    Obj pen{Obj::Pen, 0, 0, 0}, brush{Obj::Brush, 0xFFFFFF, 0, 0}, font{Obj::Font, 0, 0, 12};
    uint32_t text_colour = 0;
    bool winding = false;
    int cur_x = 0, cur_y = 0;
    size_t limit = 0;

    std::string style(bool fill) const {
        std::string st = " fill=\"";
        st += fill && brush.style != 1 ? rgb(brush.colour) : "none";
        st += fill ? (winding ? "\" fill-rule=\"nonzero\"" : "\" fill-rule=\"evenodd\"") : "\"";
        if ((pen.style & 0x0F) == 5) return st + " stroke=\"none\"";
        char b[96];
        std::snprintf(b, sizeof b, " stroke=\"%s\" stroke-width=\"%d\"", rgb(pen.colour).c_str(), pen.width > 0 ? pen.width : 1);
        return st + b;
    }
    void add_object(const Obj &o) {
        for (Obj &slot : objs)
            if (slot.kind == Obj::None) {
                slot = o;
                return;
            }
        if (objs.size() < kMaxObjects) objs.push_back(o);
    }
    void points(const uint8_t *q, size_t count) {
        char b[32];
        for (size_t i = 0; i < count; ++i) {
            std::snprintf(b, sizeof b, "%d,%d ", static_cast<int16_t>(rd_le16(q + 4 * i)),
                          static_cast<int16_t>(rd_le16(q + 4 * i + 2)));
            s += b;
        }
    }
    void text(int x, int y, const uint8_t *str, size_t len) {
        std::string t;
        for (size_t i = 0; i < len && str[i]; ++i) {
            const unsigned c = str[i];
            if (c == '<') t += "&lt;";
            else if (c == '&') t += "&amp;";
            else if (c < 0x20) t += ' ';
            else if (c < 0x80) t += static_cast<char>(c);
            else t += static_cast<char>(0xC0 | c >> 6), t += static_cast<char>(0x80 | (c & 0x3F));  // Latin-1
        }
        char b[160];
        std::snprintf(b, sizeof b, "<text x=\"%d\" y=\"%d\" font-size=\"%d\" fill=\"%s\" dominant-baseline=\"hanging\">",
                      x, y, std::abs(font.width) > 0 ? std::abs(font.width) : 12, rgb(text_colour).c_str());
        s += b;
        s += t;
        s += "</text>";
    }
};

bool build_svg(const Walk &w, double fx, double fy, double fw, double fh, std::string *svg) {
    SvgBuilder b;
    char buf[256];
    // The logical frame mapped onto the viewport; negative extents flip.
    std::snprintf(buf, sizeof buf,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                  "viewBox=\"0 0 1000 1000\" preserveAspectRatio=\"none\"><g transform=\"scale(%.9g %.9g) "
                  "translate(%.9g %.9g)\">",
                  1000.0 / fw, 1000.0 / fh, -fx, -fy);
    b.s = buf;
    b.limit = w.n * 8 + (1u << 20);  // bitmaps grow by a third in base64; everything else is smaller
    bool ok = true;
    uint64_t bitmap_pixels = 0;
    each_record(w.p, w.n, w.hd.records, [&](uint16_t fn, const uint8_t *q, size_t len) {
        auto s16 = [&](size_t i) { return static_cast<int>(static_cast<int16_t>(rd_le16(q + 2 * i))); };
        switch (fn) {
        case kSetPolyFillMode: if (len >= 2) b.winding = rd_le16(q) == 2; break;
        case kSetTextColor: if (len >= 4) b.text_colour = rd_le32(q); break;
        case kCreatePen:
            if (len >= 10) b.add_object(Obj{Obj::Pen, rd_le32(q + 6), rd_le16(q), s16(1)});
            else b.add_object(Obj{Obj::Other});
            break;
        case kCreateBrush:
            if (len >= 6) b.add_object(Obj{Obj::Brush, rd_le32(q + 2), rd_le16(q), 0});
            else b.add_object(Obj{Obj::Other});
            break;
        case kCreateFont:
            b.add_object(Obj{Obj::Font, 0, 0, len >= 2 ? s16(0) : 12});
            break;
        case kCreatePalette: case kCreatePatternBrush: case kDibCreatePatternBrush: case kCreateRegion:
            b.add_object(Obj{Obj::Other});
            break;
        case kSelectObject:
            if (len >= 2 && rd_le16(q) < b.objs.size()) {
                const Obj &o = b.objs[rd_le16(q)];
                if (o.kind == Obj::Pen) b.pen = o;
                else if (o.kind == Obj::Brush) b.brush = o;
                else if (o.kind == Obj::Font) b.font = o;
            }
            break;
        case kDeleteObject:
            if (len >= 2 && rd_le16(q) < b.objs.size()) b.objs[rd_le16(q)].kind = Obj::None;
            break;
        case kRectangle: case kEllipse: case kRoundRect: {
            const size_t k = fn == kRoundRect ? 2 : 0;
            if (len < 8 + 2 * k) break;
            const int bottom = s16(k), right = s16(k + 1), top = s16(k + 2), left = s16(k + 3);
            const int x = std::min(left, right), y = std::min(top, bottom);
            const int rw = std::abs(right - left), rh = std::abs(bottom - top);
            if (fn == kEllipse)
                std::snprintf(buf, sizeof buf, "<ellipse cx=\"%g\" cy=\"%g\" rx=\"%g\" ry=\"%g\"", x + rw / 2.0, y + rh / 2.0, rw / 2.0, rh / 2.0);
            else if (fn == kRoundRect)
                std::snprintf(buf, sizeof buf, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" rx=\"%g\" ry=\"%g\"", x, y, rw, rh, std::abs(s16(1)) / 2.0, std::abs(s16(0)) / 2.0);
            else
                std::snprintf(buf, sizeof buf, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"", x, y, rw, rh);
            b.s += buf + b.style(true) + "/>";
            break;
        }
        case kPolygon: case kPolyline: {
            if (len < 2) break;
            const size_t count = rd_le16(q);
            if (count * 4 > len - 2) break;
            b.s += fn == kPolygon ? "<polygon points=\"" : "<polyline points=\"";
            b.points(q + 2, count);
            b.s += "\"" + b.style(fn == kPolygon) + "/>";
            break;
        }
        case kPolyPolygon: {
            if (len < 2) break;
            const size_t polys = rd_le16(q);
            if (polys * 2 > len - 2) break;
            size_t total = 0;
            for (size_t i = 0; i < polys; ++i) total += rd_le16(q + 2 + 2 * i);
            const size_t pts_at = 2 + 2 * polys;
            if (total * 4 > len - pts_at) break;
            b.s += "<path d=\"";
            size_t at = pts_at;
            for (size_t i = 0; i < polys; ++i) {
                const size_t c = rd_le16(q + 2 + 2 * i);
                if (!c) continue;
                b.s += "M";
                b.points(q + at, c);
                b.s += "Z ";
                at += c * 4;
            }
            b.s += "\"" + b.style(true) + "/>";
            break;
        }
        case kMoveTo: if (len >= 4) b.cur_y = s16(0), b.cur_x = s16(1); break;
        case kLineTo:
            if (len >= 4) {
                const int y = s16(0), x = s16(1);
                std::snprintf(buf, sizeof buf, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"", b.cur_x, b.cur_y, x, y);
                b.s += buf + b.style(false) + "/>";
                b.cur_x = x, b.cur_y = y;
            }
            break;
        case kTextOut:
            if (len >= 2) {
                const size_t sl = rd_le16(q), padded = (sl + 1) & ~size_t{1};
                if (2 + padded + 4 <= len) b.text(s16(1 + padded / 2 + 1), s16(1 + padded / 2), q + 2, sl);
            }
            break;
        case kExtTextOut:
            if (len >= 8) {
                const int y = s16(0), x = s16(1);
                const size_t sl = rd_le16(q + 4), opts = rd_le16(q + 6);
                const size_t at = 8 + ((opts & 0x0006) ? 8 : 0);  // clipping/opaquing rectangle
                if (at <= len && sl <= len - at) b.text(x, y, q + at, sl);
            }
            break;
        case kStretchDib: case kDibStretchBlt: case kDibBitBlt: case kSetDibToDev: {
            Blit bl;
            Image img;
            Bytes png;
            int bw = 0, bh = 0, depth = 0;
            if (!read_blit(fn, q, len, &bl) || !dib_peek(bl.dib, bl.dib_size, &bw, &bh, &depth)) break;
            // An RLE bitmap of a few bytes may claim the whole pixel budget: the
            // bitmaps of one metafile share it, or a file of many such records
            // would keep the decoder busy for hours.
            bitmap_pixels += static_cast<uint64_t>(bw) * static_cast<uint64_t>(bh);
            if (bitmap_pixels > pixel_budget()) {
                fail_reason(VELA_REASON_TOO_LARGE, "WMF: its bitmaps together exceed the pixel budget");
                ok = false;
                break;
            }
            if (!blit_pixels(bl, &img)) break;
            if (!encode_png(Pixels{img.width, img.height, img.stride, img.data}, 1, &png)) break;
            const int x = std::min(bl.dx, bl.dx + bl.dw), y = std::min(bl.dy, bl.dy + bl.dh);
            std::snprintf(buf, sizeof buf, "<image x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,",
                          x, y, std::abs(bl.dw), std::abs(bl.dh));
            b.s += buf + base64(png) + "\"/>";
            break;
        }
        default: break;
        }
        if (b.s.size() > b.limit) ok = false;
        return ok;
    });
    b.s += "</g></svg>";
    *svg = std::move(b.s);
    return ok;
}

bool probe(Source &src) {
    Header h;
    return parse_header(src.head(), src.head_size(), &h) && (h.placeable || src.ext() == "wmf");
}

bool decode(Source &src, const DecodeRequest &req, Output &out, DecodeInfo &info) {
    Walk w{};
    if (!src.bytes(&w.p, &w.n) || !parse_header(w.p, w.n, &w.hd) || !scan(&w)) return false;
    double fx, fy, fw, fh;
    int pw, ph;
    if (!frame(w, &fx, &fy, &fw, &fh, &pw, &ph)) return false;
    info.width = pw;
    info.height = ph;
    // One bitmap covering the frame, one logical unit per pixel: the pixels as they are.
    if (w.draws == 1 && w.blits == 1) {
        const Blit &b = w.first_blit;
        Image img;
        if (b.dx == fx && b.dy == fy && b.dw == fw && b.dh == fh && fw == pw && fh == ph && b.sw == b.dw &&
            b.sh == b.dh && blit_pixels(b, &img) && img.width == pw && img.height == ph) {
            if (!out.allocate(pw, ph)) return false;
            for (int y = 0; y < ph; ++y) std::memcpy(out.row(y), img.row(y), static_cast<size_t>(pw) * 3);
            return true;
        }
    }
    const Size s = fit_size(pw, ph, req.bound_w, req.bound_h);
    std::string svg;
    return build_svg(w, fx, fy, fw, fh, &svg) && render_svg(svg, s.w, s.h, out);
}

}  // namespace

const Decoder kWmfDecoder = {"wmf", probe, decode};

}  // namespace vela
