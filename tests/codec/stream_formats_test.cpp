// Reduced loads of BMP, PNM, TGA and the PSD composite, read from the file a
// row at a time and reduced as the rows come (bottom-up files bottom row
// first): each kind of file shows what it holds at full size, every reduced
// load is bit for bit the full decode reduced afterwards, cut files fail as
// they always did, and a picture larger than the pixel budget opens reduced
// in little memory while its full load is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/image.h"
#include "core/transform.h"
#include "support/fixtures.h"
#include "support/streamed.h"
#include "velaimage.h"

using namespace fixtures;
using namespace streamed;

namespace {

uint16_t alpha_at(int x, int y) { return static_cast<uint16_t>((x * 5 + y * 3) % 256); }

struct Bound {
    int w, h;
};
const Bound kBounds[] = {{50, 40}, {97, 1000}, {1, 1}, {332, 216}};

using Bytes = std::vector<uint8_t>;

void put16le(Bytes &b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void put32le(Bytes &b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
void put16be(Bytes &b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }
void put32be(Bytes &b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }

// photo() with flat stretches, so that run-length coders find runs, some of
// them running on from one row into the next.
Pixels source(int w, int h) {
    Pixels p = photo(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((y >= h / 4 && y < h / 4 + 9) || (x >= w / 2 && x < w / 2 + 140 && y % 3 == 0)) {
                uint8_t *d = &p.rgb[(static_cast<size_t>(y) * w + x) * 3];
                d[0] = 200, d[1] = static_cast<uint8_t>(40 + y / 8), d[2] = 90;
            }
    return p;
}

void set(Pixels &p, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t *d = &p.rgb[(static_cast<size_t>(y) * p.w + x) * 3];
    d[0] = r, d[1] = g, d[2] = b;
}

// A 3-3-2 palette of 256 colours, and a 16-colour one.
uint8_t pal8_index(const uint8_t *c) {
    return static_cast<uint8_t>(((c[0] * 7 + 127) / 255) << 5 | ((c[1] * 7 + 127) / 255) << 2 | (c[2] * 3 + 127) / 255);
}
void pal8_colour(int i, uint8_t *rgb) {
    rgb[0] = static_cast<uint8_t>((i >> 5) * 255 / 7);
    rgb[1] = static_cast<uint8_t>(((i >> 2) & 7) * 255 / 7);
    rgb[2] = static_cast<uint8_t>((i & 3) * 85);
}
uint8_t pal4_index(const uint8_t *c) {
    return static_cast<uint8_t>((c[0] > 127) << 3 | ((c[1] * 3 + 127) / 255) << 1 | (c[2] > 127));
}
void pal4_colour(int i, uint8_t *rgb) {
    rgb[0] = static_cast<uint8_t>((i >> 3) * 255);
    rgb[1] = static_cast<uint8_t>(((i >> 1) & 3) * 85);
    rgb[2] = static_cast<uint8_t>((i & 1) * 255);
}

// A file and what a correct decode of it shows.
struct Made {
    Bytes bytes;
    Pixels shown;
};

// ---- BMP --------------------------------------------------------------------

struct BmpKind {
    const char *name;
    int bpp;           // 4, 8 (palette), 16, 24, 32 (with an alpha mask)
    uint32_t compression;
    bool top_down;
};

// RLE8/RLE4 packets for indexes [x0, x1) of a row: runs of equal indexes
// (RLE4: equal pairs) as encoded runs, the rest as absolute runs.
void rle_segment(Bytes &b, const std::vector<uint8_t> &idx, int x0, int x1, bool four) {
    int x = x0;
    while (x < x1) {
        int run = 1;
        while (x + run < x1 && run < 254 && idx[x + run] == idx[x]) ++run;
        if (run >= 3 || x1 - x < 3) {
            const int n = std::min(run, x1 - x);
            b.insert(b.end(), {uint8_t(n), uint8_t(four ? idx[x] << 4 | idx[x] : idx[x])});
            x += n;
            continue;
        }
        int n = 3;
        while (x + n < x1 && n < 254 && !(x + n + 2 < x1 && idx[x + n] == idx[x + n + 1] && idx[x + n] == idx[x + n + 2])) ++n;
        b.insert(b.end(), {uint8_t(0), uint8_t(n)});
        size_t bytes = 0;
        for (int i = 0; i < n; i += four ? 2 : 1, ++bytes)
            b.push_back(four ? uint8_t(idx[x + i] << 4 | (i + 1 < n ? idx[x + i + 1] : 0)) : idx[x + i]);
        if (bytes % 2) b.push_back(0);
        x += n;
    }
}

Made make_bmp(const Pixels &src, const BmpKind &k) {
    const int w = src.w, h = src.h;
    const bool rle = k.compression == 1 || k.compression == 2;
    const uint32_t header = k.bpp == 32 ? 108 : 40;
    const int colours = k.bpp == 4 ? 16 : k.bpp == 8 ? 256 : 0;
    const uint32_t masks = k.bpp == 16 ? 12 : 0;  // after a 40-byte header with bit fields
    const uint32_t off = 14 + header + masks + colours * 4;
    Made m;
    m.shown = src;
    Bytes px;
    const size_t stride = (static_cast<size_t>(w) * k.bpp + 31) / 32 * 4;
    // Stored row s is row y of the picture.
    auto pic_row = [&](int s) { return k.top_down ? s : h - 1 - s; };
    if (rle) {
        // Indexes of the picture; the encoder then leaves some out with a delta
        // (rows s0 from x 100, s0 + 1, s0 + 2 up to x 130) and ends the
        // picture two rows early: those pixels show palette entry 0.
        const bool four = k.compression == 2;
        std::vector<std::vector<uint8_t>> idx(h, std::vector<uint8_t>(w));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) idx[y][x] = four ? pal4_index(src.at(x, y)) : pal8_index(src.at(x, y));
        const int s0 = 40;
        uint8_t zero[3];
        four ? pal4_colour(0, zero) : pal8_colour(0, zero);
        for (int s = 0; s < h; ++s) {
            const int y = pic_row(s);
            for (int x = 0; x < w; ++x) {
                const bool skipped = (s == s0 && x >= 100) || s == s0 + 1 || (s == s0 + 2 && x < 130) || s >= h - 2;
                if (skipped) idx[y][x] = 0;
                uint8_t c[3];
                four ? pal4_colour(idx[y][x], c) : pal8_colour(idx[y][x], c);
                set(m.shown, x, y, c[0], c[1], c[2]);
            }
        }
        for (int s = 0; s < h - 2; ++s) {
            const std::vector<uint8_t> &row = idx[pic_row(s)];
            if (s == s0) {
                rle_segment(px, row, 0, 100, four);
                px.insert(px.end(), {0, 2, 30, 2});  // delta to (130, s0 + 2)
                continue;
            }
            if (s == s0 + 1) continue;
            rle_segment(px, row, s == s0 + 2 ? 130 : 0, w, four);
            if (s + 1 < h - 2) px.insert(px.end(), {0, 0});
        }
        px.insert(px.end(), {0, 1});
    } else {
        px.assign(stride * h, 0);
        for (int s = 0; s < h; ++s) {
            const int y = pic_row(s);
            uint8_t *d = px.data() + stride * s;
            for (int x = 0; x < w; ++x) {
                const uint8_t *c = src.at(x, y);
                if (k.bpp == 8) {
                    d[x] = pal8_index(c);
                    uint8_t q[3];
                    pal8_colour(d[x], q);
                    set(m.shown, x, y, q[0], q[1], q[2]);
                } else if (k.bpp == 16) {  // 5-6-5
                    const uint32_t v = (c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3;
                    d[2 * x] = uint8_t(v), d[2 * x + 1] = uint8_t(v >> 8);
                    const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
                    set(m.shown, x, y, uint8_t((r * 255 + 15) / 31), uint8_t((g * 255 + 31) / 63),
                        uint8_t((b * 255 + 15) / 31));
                } else if (k.bpp == 24) {
                    d[3 * x] = c[2], d[3 * x + 1] = c[1], d[3 * x + 2] = c[0];
                } else {
                    const uint8_t a = static_cast<uint8_t>(alpha_at(x, y));
                    d[4 * x] = c[2], d[4 * x + 1] = c[1], d[4 * x + 2] = c[0], d[4 * x + 3] = a;
                    set(m.shown, x, y, vela::over_white(c[0], a), vela::over_white(c[1], a), vela::over_white(c[2], a));
                }
            }
        }
    }
    Bytes &b = m.bytes;
    b.insert(b.end(), {'B', 'M'});
    put32le(b, off + static_cast<uint32_t>(px.size()));
    put32le(b, 0);
    put32le(b, off);
    put32le(b, header);
    put32le(b, static_cast<uint32_t>(w));
    put32le(b, static_cast<uint32_t>(k.top_down ? -h : h));
    put16le(b, 1);
    put16le(b, static_cast<uint32_t>(k.bpp));
    put32le(b, k.bpp == 16 || k.bpp == 32 ? 3 : k.compression);
    put32le(b, static_cast<uint32_t>(px.size()));
    put32le(b, 2835);
    put32le(b, 2835);
    put32le(b, static_cast<uint32_t>(colours));
    put32le(b, 0);
    if (k.bpp == 16) {
        put32le(b, 0xF800), put32le(b, 0x07E0), put32le(b, 0x001F);
    } else if (header == 108) {
        put32le(b, 0x00FF0000), put32le(b, 0x0000FF00), put32le(b, 0x000000FF), put32le(b, 0xFF000000);
        b.resize(14 + header, 0);
    }
    for (int i = 0; i < colours; ++i) {
        uint8_t c[3];
        k.bpp == 4 ? pal4_colour(i, c) : pal8_colour(i, c);
        b.insert(b.end(), {c[2], c[1], c[0], 0});
    }
    b.insert(b.end(), px.begin(), px.end());
    return m;
}

// ---- PNM --------------------------------------------------------------------

struct PnmKind {
    const char *name;
    int kind;  // 1..6 as in the magic number
    uint32_t maxval;
};

Made make_pnm(const Pixels &src, const PnmKind &k) {
    const int w = src.w, h = src.h;
    const bool plain = k.kind <= 3, bits = k.kind == 1 || k.kind == 4, rgb = k.kind == 3 || k.kind == 6;
    Made m;
    m.shown = src;
    std::string head = "P" + std::to_string(k.kind) + "\n# made by the stream test\n" + std::to_string(w) + " " +
                       std::to_string(h) + "\n";
    if (!bits) head += std::to_string(k.maxval) + "\n";
    Bytes &b = m.bytes;
    b.assign(head.begin(), head.end());
    for (int y = 0; y < h; ++y) {
        uint8_t byte = 0;
        for (int x = 0; x < w; ++x) {
            const uint8_t *c = src.at(x, y);
            if (bits) {
                const int black = (c[0] + c[1] + c[2]) < 384;
                const uint8_t g = black ? 0 : 255;
                set(m.shown, x, y, g, g, g);
                if (plain) {
                    b.push_back(black ? '1' : '0');
                    if (x % 7 == 6) b.push_back(' ');  // blanks between the digits are optional
                } else {
                    byte = static_cast<uint8_t>(byte | black << (7 - (x & 7)));
                    if ((x & 7) == 7 || x == w - 1) b.push_back(byte), byte = 0;
                }
                continue;
            }
            uint8_t shown[3];
            for (int ch = 0; ch < (rgb ? 3 : 1); ++ch) {
                // Gray files take green; the sample carries detail below 8 bits when maxval allows.
                const uint8_t v = c[rgb ? ch : 1];
                const uint32_t s = std::min<uint32_t>(k.maxval, (v * k.maxval + 127) / 255 + (x + y) % 3);
                shown[ch] = static_cast<uint8_t>((s * 255 + k.maxval / 2) / k.maxval);
                if (plain) {
                    const std::string t = std::to_string(s) + ((x + ch) % 5 == 4 ? "\n" : " ");
                    b.insert(b.end(), t.begin(), t.end());
                } else if (k.maxval > 255) {
                    put16be(b, s);
                } else {
                    b.push_back(static_cast<uint8_t>(s));
                }
            }
            if (!rgb) shown[1] = shown[2] = shown[0];
            set(m.shown, x, y, shown[0], shown[1], shown[2]);
        }
    }
    return m;
}

// ---- TGA --------------------------------------------------------------------

struct TgaKind {
    const char *name;
    int type;   // 1, 2, 3 or those + 8 for RLE
    int bits;   // 8, 24 or 32
    int desc;   // origin bits (0x20 top, 0x10 right) and alpha bits
    bool zero_alpha;  // 32 bits whose alpha is all zero: shown opaque
};

Made make_tga(const Pixels &src, const TgaKind &k) {
    const int w = src.w, h = src.h;
    const int base = k.type & 3;
    const bool top = k.desc & 0x20, right = k.desc & 0x10;
    Made m;
    m.shown = src;
    // The pixels in file order, `bpp` bytes each, then packed (RLE packets
    // run across rows).
    const size_t bpp = k.bits / 8;
    Bytes px;
    px.reserve(static_cast<size_t>(w) * h * bpp);
    for (int s = 0; s < h; ++s)
        for (int xs = 0; xs < w; ++xs) {
            const int y = top ? s : h - 1 - s, x = right ? w - 1 - xs : xs;
            const uint8_t *c = src.at(x, y);
            if (base == 1) {
                const uint8_t i = pal8_index(c);
                uint8_t q[3];
                pal8_colour(i, q);
                set(m.shown, x, y, q[0], q[1], q[2]);
                px.push_back(i);
            } else if (base == 3) {
                set(m.shown, x, y, c[1], c[1], c[1]);
                px.push_back(c[1]);
            } else if (k.bits == 24) {
                px.insert(px.end(), {c[2], c[1], c[0]});
            } else {
                const uint8_t a = k.zero_alpha ? 0 : static_cast<uint8_t>(alpha_at(x, y));
                if (!k.zero_alpha)
                    set(m.shown, x, y, vela::over_white(c[0], a), vela::over_white(c[1], a), vela::over_white(c[2], a));
                px.insert(px.end(), {c[2], c[1], c[0], a});
            }
        }
    Bytes &b = m.bytes;
    b = {0, uint8_t(base == 1), uint8_t(k.type), 0, 0};
    put16le(b, base == 1 ? 256 : 0);
    b.push_back(base == 1 ? 24 : 0);
    put16le(b, 0), put16le(b, 0), put16le(b, static_cast<uint32_t>(w)), put16le(b, static_cast<uint32_t>(h));
    b.push_back(static_cast<uint8_t>(k.bits));
    b.push_back(static_cast<uint8_t>(k.desc));
    if (base == 1)
        for (int i = 0; i < 256; ++i) {
            uint8_t c[3];
            pal8_colour(i, c);
            b.insert(b.end(), {c[2], c[1], c[0]});
        }
    if (!(k.type & 8)) {
        b.insert(b.end(), px.begin(), px.end());
        return m;
    }
    const size_t n_px = px.size() / bpp;
    auto same = [&](size_t i, size_t j) { return std::memcmp(&px[i * bpp], &px[j * bpp], bpp) == 0; };
    for (size_t i = 0; i < n_px;) {
        size_t run = 1;
        while (i + run < n_px && run < 128 && same(i + run, i)) ++run;
        if (run >= 2) {
            b.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            b.insert(b.end(), px.begin() + i * bpp, px.begin() + (i + 1) * bpp);
            i += run;
            continue;
        }
        size_t n = 1;
        while (i + n < n_px && n < 128 && !(i + n + 1 < n_px && same(i + n, i + n + 1))) ++n;
        b.push_back(static_cast<uint8_t>(n - 1));
        b.insert(b.end(), px.begin() + i * bpp, px.begin() + (i + n) * bpp);
        i += n;
    }
    return m;
}

// ---- PSD --------------------------------------------------------------------

struct PsdKind {
    const char *name;
    int mode;         // 1 gray, 3 RGB, 4 CMYK
    int depth;        // 8 or 16
    int channels;     // beyond the colours: alpha or a spot channel
    bool rle, psb, merged_alpha;
};

void packbits(Bytes &out, const uint8_t *p, size_t n) {
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && p[i + run] == p[i]) ++run;
        if (run >= 3) {
            out.push_back(static_cast<uint8_t>(257 - run));
            out.push_back(p[i]);
            i += run;
            continue;
        }
        size_t k = 1;
        while (i + k < n && k < 128 && !(i + k + 2 < n && p[i + k] == p[i + k + 1] && p[i + k] == p[i + k + 2])) ++k;
        out.push_back(static_cast<uint8_t>(k - 1));
        out.insert(out.end(), p + i, p + i + k);
        i += k;
    }
}

Made make_psd(const Pixels &src, const PsdKind &k) {
    const int w = src.w, h = src.h, bytes = k.depth / 8;
    const int colours = k.mode == 3 ? 3 : k.mode == 4 ? 4 : 1;
    Made m;
    m.shown = src;
    // Planes of 8 or 16-bit samples, big-endian.
    std::vector<Bytes> planes(k.channels, Bytes(static_cast<size_t>(w) * h * bytes));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t *c = src.at(x, y);
            uint16_t v[5] = {};
            uint8_t v8[5] = {};
            for (int ch = 0; ch < k.channels; ++ch) {
                const uint8_t base = ch < colours ? (k.mode == 1 ? c[1] : k.mode == 4 ? c[ch % 3] : c[ch])
                                                  : static_cast<uint8_t>(alpha_at(x, y));
                v[ch] = k.mode == 4 && ch == 3 ? uint16_t(255 - (x * 3 + y) % 64) : base;
                if (bytes == 2) v[ch] = static_cast<uint16_t>(v[ch] << 8 | ((x * 7 + y * 13 + ch * 5) & 0xFF));
                v8[ch] = bytes == 2 ? static_cast<uint8_t>((v[ch] * 255u + 32767u) / 65535u) : static_cast<uint8_t>(v[ch]);
                uint8_t *d = planes[ch].data() + (static_cast<size_t>(y) * w + x) * bytes;
                if (bytes == 2) d[0] = uint8_t(v[ch] >> 8), d[1] = uint8_t(v[ch]);
                else d[0] = uint8_t(v[ch]);
            }
            uint8_t rgb[3];
            if (k.mode == 4) {
                for (int ch = 0; ch < 3; ++ch) rgb[ch] = static_cast<uint8_t>(v8[ch] * unsigned{v8[3]} / 255);
            } else if (k.mode == 1) {
                rgb[0] = rgb[1] = rgb[2] = v8[0];
            } else {
                rgb[0] = v8[0], rgb[1] = v8[1], rgb[2] = v8[2];
            }
            const uint32_t a = k.merged_alpha ? v8[colours] : 255;
            set(m.shown, x, y, vela::over_white(rgb[0], a), vela::over_white(rgb[1], a), vela::over_white(rgb[2], a));
        }
    Bytes &b = m.bytes;
    b = {'8', 'B', 'P', 'S'};
    put16be(b, k.psb ? 2 : 1);
    b.insert(b.end(), 6, 0);
    put16be(b, static_cast<uint32_t>(k.channels));
    put32be(b, static_cast<uint32_t>(h));
    put32be(b, static_cast<uint32_t>(w));
    put16be(b, static_cast<uint32_t>(k.depth));
    put16be(b, static_cast<uint32_t>(k.mode));
    put32be(b, 0);  // colour mode data
    // An image resource that is not a profile, to be skipped.
    put32be(b, 16);
    b.insert(b.end(), {'8', 'B', 'I', 'M', 0x04, 0x0C, 0, 0});
    put32be(b, 4);
    put32be(b, 0xDEADBEEF);
    // Layer and mask information: a negative layer count says the first extra channel is alpha.
    const uint32_t li = k.merged_alpha ? 2 : 0;
    const uint32_t lm = li ? li + (k.psb ? 8 : 4) : 0;
    if (k.psb) put32be(b, 0);
    put32be(b, lm);
    if (li) {
        if (k.psb) put32be(b, 0);
        put32be(b, li);
        put16be(b, 0xFFFF);
    }
    put16be(b, k.rle ? 1 : 0);
    const size_t row = static_cast<size_t>(w) * bytes;
    if (!k.rle) {
        for (const Bytes &p : planes) b.insert(b.end(), p.begin(), p.end());
        return m;
    }
    Bytes data;
    std::vector<uint32_t> counts;
    for (const Bytes &p : planes)
        for (int y = 0; y < h; ++y) {
            const size_t before = data.size();
            packbits(data, p.data() + row * y, row);
            counts.push_back(static_cast<uint32_t>(data.size() - before));
        }
    for (uint32_t n : counts) k.psb ? put32be(b, n) : put16be(b, n);
    b.insert(b.end(), data.begin(), data.end());
    return m;
}

// ---- the checks -------------------------------------------------------------

struct Named {
    std::string name;
    Made made;
};

// Every file shows what it holds at full size, and every reduced load goes
// row by row (unless the bound leaves the picture as it is) to exactly the
// full decode reduced afterwards.
void check_reduced_loads(const std::vector<Named> &files, const char *ext) {
    for (const Named &f : files) {
        const std::string file = path(std::string("stream-") + f.name + "." + ext);
        ASSERT_TRUE(save(file, f.made.bytes)) << f.name;
        SCOPED_TRACE(f.name);
        const Decoded full = decode(file);
        ASSERT_TRUE(full.ok) << full.detail;
        EXPECT_EQ(max_diff(full.px, f.made.shown), 0);
        const int w = f.made.shown.w, h = f.made.shown.h;
        for (const Bound &b : kBounds) {
            SCOPED_TRACE(std::to_string(b.w) + "x" + std::to_string(b.h));
            const vela::Size fit = vela::fit_size(w, h, b.w, b.h);
            EXPECT_EQ(streams(file, b.w, b.h), fit.w != w || fit.h != h);
            const Decoded d = decode(file, 0, b.w, b.h);
            ASSERT_TRUE(d.ok) << d.detail;
            EXPECT_EQ(d.src_w, w);
            EXPECT_EQ(d.src_h, h);
            const Pixels want = full_then_reduced(file, b.w, b.h);
            ASSERT_EQ(d.px.w, want.w);
            ASSERT_EQ(d.px.h, want.h);
            EXPECT_EQ(max_diff(d.px, want), 0);
        }
        // Cut short, the file fails whether reduced or not, as it always did.
        Bytes cut = f.made.bytes;
        cut.resize(cut.size() * 3 / 5);
        const std::string cut_file = path(std::string("stream-cut-") + f.name + "." + ext);
        ASSERT_TRUE(save(cut_file, cut));
        EXPECT_FALSE(decode(cut_file).ok);
        EXPECT_FALSE(decode(cut_file, 0, 50, 40).ok);
    }
}

constexpr int kW = 333, kH = 217;

TEST(Streamed, BmpRowsInEitherOrderReduceExactlyAsFullDecodeThenReduce) {
    for (const ReductionMode &mode : kReductionModes) {
        SCOPED_TRACE(mode.name);
        const ScopedReduction reduction(mode);
        const BmpKind kinds[] = {
            {"bmp-rgb24-bottom-up", 24, 0, false}, {"bmp-rgb24-top-down", 24, 0, true},
            {"bmp-pal8-bottom-up", 8, 0, false},   {"bmp-rgb16-top-down", 16, 3, true},
            {"bmp-argb32-bottom-up", 32, 3, false}, {"bmp-rle8-bottom-up", 8, 1, false},
            {"bmp-rle8-top-down", 8, 1, true},      {"bmp-rle4-bottom-up", 4, 2, false},
        };
        const Pixels src = source(kW, kH);
        std::vector<Named> files;
        for (const BmpKind &k : kinds) files.push_back({k.name, make_bmp(src, k)});
        check_reduced_loads(files, "bmp");
    }
}

TEST(Streamed, PnmRowsReduceExactlyAsFullDecodeThenReduce) {
    for (const ReductionMode &mode : kReductionModes) {
        SCOPED_TRACE(mode.name);
        const ScopedReduction reduction(mode);
        const PnmKind kinds[] = {
            {"ppm-raw8", 6, 255},   {"ppm-raw16", 6, 1000}, {"pgm-raw8", 5, 200}, {"pbm-raw", 4, 1},
            {"ppm-plain", 3, 255},  {"pgm-plain16", 2, 65535}, {"pbm-plain", 1, 1},
        };
        const Pixels src = source(kW, kH);
        std::vector<Named> files;
        for (const PnmKind &k : kinds) files.push_back({k.name, make_pnm(src, k)});
        check_reduced_loads(files, "pnm");
    }
}

TEST(Streamed, TgaRowsInEitherOrderReduceExactlyAsFullDecodeThenReduce) {
    for (const ReductionMode &mode : kReductionModes) {
        SCOPED_TRACE(mode.name);
        const ScopedReduction reduction(mode);
        const TgaKind kinds[] = {
            {"tga-rgb24-bottom-up", 2, 24, 0x00, false},
            {"tga-rgb24-top-down", 2, 24, 0x20, false},
            {"tga-rgb24-right-to-left", 2, 24, 0x10, false},
            {"tga-rle24-bottom-up", 10, 24, 0x00, false},
            {"tga-rle24-top-down", 10, 24, 0x20, false},
            {"tga-rle32-alpha-bottom-up", 10, 32, 0x08, false},
            {"tga-rgb32-zero-alpha-top-down", 2, 32, 0x28, true},
            {"tga-rle-mapped-bottom-up", 9, 8, 0x00, false},
            {"tga-rle-gray-top-down", 11, 8, 0x20, false},
        };
        const Pixels src = source(kW, kH);
        std::vector<Named> files;
        for (const TgaKind &k : kinds) files.push_back({k.name, make_tga(src, k)});
        check_reduced_loads(files, "tga");
    }
}

TEST(Streamed, PsdCompositeRowsReduceExactlyAsFullDecodeThenReduce) {
    for (const ReductionMode &mode : kReductionModes) {
        SCOPED_TRACE(mode.name);
        const ScopedReduction reduction(mode);
        const PsdKind kinds[] = {
            {"psd-rgb8-raw", 3, 8, 3, false, false, false},
            {"psd-rgb8-rle-spot-channel", 3, 8, 4, true, false, false},
            {"psd-rgb16-raw-alpha", 3, 16, 4, false, false, true},
            {"psd-rgb8-rle-alpha", 3, 8, 4, true, false, true},
            {"psd-gray8-rle", 1, 8, 1, true, false, false},
            {"psd-cmyk8-rle", 4, 8, 4, true, false, false},
            {"psb-rgb8-rle", 3, 8, 3, true, true, false},
        };
        const Pixels src = source(kW, kH);
        std::vector<Named> files;
        for (const PsdKind &k : kinds) files.push_back({k.name, make_psd(src, k)});
        check_reduced_loads(files, "psd");
    }
}

// 4000 x 3000 is 12 megapixels, 36 MB decoded; the budget here is 2
// megapixels. Each format's reduced load succeeds in a fraction of that (the
// tool reports its peak resident size: neither the file nor the picture is
// held), and the full load is refused as ever.
TEST(Streamed, BmpPnmTgaPsdOverThePixelBudgetOpenReducedInBoundedMemory) {
    Pixels big;
    big.w = 4000;
    big.h = 3000;
    big.rgb.resize(static_cast<size_t>(big.w) * big.h * 3);
    for (int y = 0; y < big.h; ++y)
        for (int x = 0; x < big.w; ++x)
            set(big, x, y, static_cast<uint8_t>(x / 16), static_cast<uint8_t>(y / 12),
                ((x / 500 + y / 500) & 1) ? 200 : 40);
    const Named files[] = {
        {"big.bmp", make_bmp(big, {"", 24, 0, false})},
        {"big-rle8.bmp", make_bmp(big, {"", 8, 1, false})},
        {"big.ppm", make_pnm(big, {"", 6, 255})},
        {"big.tga", make_tga(big, {"", 10, 24, 0x00, false})},
        {"big.psd", make_psd(big, {"", 3, 8, 3, true, false, false})},
    };
    const std::string tool = "VELA_MAX_PIXELS=2000000 " + std::string(VELA_BIN_DIR) + "/velaimage ";
    for (const Named &f : files) {
        SCOPED_TRACE(f.name);
        const std::string file = path("stream-" + f.name);
        ASSERT_TRUE(save(file, f.made.bytes));
        const std::string reduced = command_output(tool + "bench " + q(file) + " --fit 400x300 -n 1");
        long peak_kib = -1;
        const size_t at = reduced.find("peak memory ");
        if (at != std::string::npos) peak_kib = std::atol(reduced.c_str() + at + 12);
        EXPECT_NE(reduced.find("source 4000x3000 -> 400x300"), std::string::npos) << reduced;
        EXPECT_GT(peak_kib, 0) << reduced;
        EXPECT_LT(peak_kib, 28 * 1024) << reduced;
        const std::string full = command_output(tool + "bench " + q(file) + " -n 1");
        EXPECT_NE(full.find("exceed the budget"), std::string::npos) << full;
        std::remove(file.c_str());
    }
    // Run codes may end a BMP at once: over the budget, a few bytes may not
    // stand for 12 megapixels (here the stream's end right after the palette).
    Made eop = make_bmp(big, {"", 8, 1, false});
    const size_t rows_at = 14 + 40 + 256 * 4;
    eop.bytes.resize(rows_at);
    eop.bytes.insert(eop.bytes.end(), {0, 1});
    const std::string eop_file = path("stream-big-ends-at-once.bmp");
    ASSERT_TRUE(save(eop_file, eop.bytes));
    const std::string refused = command_output(tool + "bench " + q(eop_file) + " --fit 400x300 -n 1");
    EXPECT_NE(refused.find("run-length data"), std::string::npos) << refused;
}

}  // namespace
