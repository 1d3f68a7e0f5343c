#include "breadth_helpers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

namespace breadth {

double mean_diff(const Pixels &a, const Pixels &b) {
    if (a.w != b.w || a.h != b.h || a.rgb.size() != b.rgb.size() || a.rgb.empty()) return -1;
    uint64_t sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) sum += static_cast<unsigned>(std::abs(a.rgb[i] - b.rgb[i]));
    return static_cast<double>(sum) / static_cast<double>(a.rgb.size());
}

namespace {

std::vector<double> blocks(const Pixels &p) {
    std::vector<double> v(64, 0.0), n(64, 0.0);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const uint8_t *c = p.at(x, y);
            const int i = (y * 8 / p.h) * 8 + x * 8 / p.w;
            v[i] += 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
            n[i] += 1;
        }
    for (int i = 0; i < 64; ++i) v[i] = n[i] ? v[i] / n[i] : 0;
    return v;
}

}  // namespace

double layout_correlation(const Pixels &a, const Pixels &b) {
    if (a.w < 8 || a.h < 8 || b.w < 8 || b.h < 8) return -2;
    const std::vector<double> x = blocks(a), y = blocks(b);
    double mx = 0, my = 0;
    for (int i = 0; i < 64; ++i) mx += x[i] / 64, my += y[i] / 64;
    double sxy = 0, sxx = 0, syy = 0;
    for (int i = 0; i < 64; ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
}

Pixels oriented(const Pixels &p, int o) {
    const bool swap = o >= 5 && o <= 8;
    Pixels out;
    out.w = swap ? p.h : p.w;
    out.h = swap ? p.w : p.h;
    out.rgb.resize(p.rgb.size());
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) {
            int sx = x, sy = y;  // source pixel shown at (x, y)
            switch (o) {
            case 2: sx = p.w - 1 - x; break;
            case 3: sx = p.w - 1 - x, sy = p.h - 1 - y; break;
            case 4: sy = p.h - 1 - y; break;
            case 5: sx = y, sy = x; break;
            case 6: sx = y, sy = p.h - 1 - x; break;
            case 7: sx = p.w - 1 - y, sy = p.h - 1 - x; break;
            case 8: sx = p.w - 1 - y, sy = x; break;
            default: break;
            }
            std::memcpy(&out.rgb[(static_cast<size_t>(y) * out.w + x) * 3], p.at(sx, sy), 3);
        }
    return out;
}

Rgb at(const Pixels &p, int x, int y) {
    const uint8_t *c = p.at(x, y);
    return {c[0], c[1], c[2]};
}

Buf &Buf::u8(unsigned v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
}
Buf &Buf::u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
Buf &Buf::u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
Buf &Buf::bytes(const void *p, size_t n) {
    const auto *c = static_cast<const uint8_t *>(p);
    b.insert(b.end(), c, c + n);
    return *this;
}
Buf &Buf::str(const char *s) { return bytes(s, std::strlen(s)); }

std::vector<uint8_t> vector_emf(int w, int h) {
    Buf body;
    auto rec = [&](uint32_t type, std::initializer_list<int32_t> params) {
        body.u32(type).u32(static_cast<uint32_t>(8 + 4 * params.size()));
        for (int32_t p : params) body.i32(p);
    };
    rec(39, {1, 0, 0x0000FF, 0});  // CREATEBRUSHINDIRECT: solid red (0x00BBGGRR)
    rec(37, {1});                   // SELECTOBJECT
    rec(43, {w / 20, h / 10, w * 9 / 20, h * 9 / 10});   // RECTANGLE
    rec(39, {2, 0, 0xFF0000, 0});   // solid blue
    rec(37, {2});
    rec(42, {w * 11 / 20, h / 10, w * 19 / 20, h * 9 / 10});  // ELLIPSE
    rec(14, {0, 16, 20});           // EOF
    Buf f;
    f.u32(1).u32(88).i32(0).i32(0).i32(w - 1).i32(h - 1);
    f.i32(0).i32(0).i32(w * 2540 / 96).i32(h * 2540 / 96);
    f.u32(0x464D4520).u32(0x10000).u32(static_cast<uint32_t>(88 + body.size())).u32(8);
    f.u16(3).u16(0).u32(0).u32(0).u32(0).u32(1920).u32(1080).u32(508).u32(286);
    f.bytes(body.b.data(), body.size());
    return f.b;
}

std::vector<uint8_t> vector_wmf(int w, int h) {
    Buf body;
    auto rec = [&](unsigned fn, std::initializer_list<int> words) {
        body.u32(static_cast<uint32_t>(3 + words.size())).u16(fn);
        for (int v : words) body.i16(v);
    };
    rec(0x020B, {0, 0});  // SETWINDOWORG y, x
    rec(0x020C, {h, w});  // SETWINDOWEXT y, x
    rec(0x02FC, {0, 0x00FF, 0x0000, 0});   // CREATEBRUSHINDIRECT solid red -> slot 0
    rec(0x012D, {0});
    rec(0x041B, {h * 9 / 10, w * 9 / 20, h / 10, w / 20});  // RECTANGLE bottom right top left
    rec(0x02FC, {0, 0x0000, 0x00FF, 0});   // solid blue -> slot 1
    rec(0x012D, {1});
    rec(0x0418, {h * 9 / 10, w * 19 / 20, h / 10, w * 11 / 20});  // ELLIPSE
    rec(0x0000, {});
    Buf f;
    f.u32(0x9AC6CDD7).u16(0).i16(0).i16(0).i16(w).i16(h).u16(96).u32(0);
    uint16_t sum = 0;
    for (int i = 0; i < 10; ++i) sum ^= static_cast<uint16_t>(f.b[2 * i] | f.b[2 * i + 1] << 8);
    f.u16(sum);
    f.u16(1).u16(9).u16(0x0300).u32(static_cast<uint32_t>((18 + body.size()) / 2)).u16(2).u32(16).u16(0);
    f.bytes(body.b.data(), body.size());
    return f.b;
}

std::vector<uint8_t> icon_4bit_masked(bool cursor) {
    Buf f;
    const uint32_t xor_size = 16 * 8, and_size = 16 * 4, dib = 40 + 16 * 4 + xor_size + and_size;
    f.u16(0).u16(cursor ? 2 : 1).u16(1);
    f.u8(16).u8(16).u8(16).u8(0).u16(cursor ? 3 : 1).u16(cursor ? 5 : 4).u32(dib).u32(22);
    f.u32(40).i32(16).i32(32).u16(1).u16(4).u32(0).u32(xor_size + and_size).u32(0).u32(0).u32(16).u32(0);
    for (int i = 0; i < 16; ++i) {  // palette: 0 black, 1 red, 2 green, rest gray
        if (i == 1) f.u8(0).u8(0).u8(255).u8(0);
        else if (i == 2) f.u8(0).u8(255).u8(0).u8(0);
        else f.u8(i * 8).u8(i * 8).u8(i * 8).u8(0);
    }
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) f.u8(x < 4 ? 0x11 : 0x22);  // 8 bytes a row, already 4-aligned
    for (int y = 0; y < 16; ++y) {  // bottom-up: rows 12..15 of the file are the top four rows
        const bool masked = y >= 12;
        f.u8(masked ? 0xFF : 0).u8(masked ? 0xFF : 0).u8(0).u8(0);
    }
    return f.b;
}

std::vector<uint8_t> tga_32_zero_alpha(const Pixels &p, bool top_down) {
    Buf f;
    f.u8(0).u8(0).u8(2).u16(0).u16(0).u8(0).u16(0).u16(0).u16(p.w).u16(p.h).u8(32).u8(top_down ? 0x28 : 0x08);
    for (int row = 0; row < p.h; ++row) {
        const int y = top_down ? row : p.h - 1 - row;
        for (int x = 0; x < p.w; ++x) {
            const uint8_t *c = p.at(x, y);
            f.u8(c[2]).u8(c[1]).u8(c[0]).u8(0);
        }
    }
    return f.b;
}

namespace {

std::vector<uint8_t> psp_pack(const std::vector<uint8_t> &raw, int compression) {
    if (compression == 2) {
        uLongf n = compressBound(static_cast<uLong>(raw.size()));
        std::vector<uint8_t> out(n);
        compress(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()));
        out.resize(n);
        return out;
    }
    if (compression == 1) {  // n > 128: repeat the next byte n - 128 times; else n literal bytes
        std::vector<uint8_t> out;
        size_t i = 0;
        while (i < raw.size()) {
            size_t run = 1;
            while (i + run < raw.size() && run < 127 && raw[i + run] == raw[i]) ++run;
            if (run >= 3) {
                out.push_back(static_cast<uint8_t>(128 + run));
                out.push_back(raw[i]);
                i += run;
            } else {
                const size_t n = std::min<size_t>(raw.size() - i, 100);
                out.push_back(static_cast<uint8_t>(n));
                out.insert(out.end(), raw.begin() + static_cast<long>(i), raw.begin() + static_cast<long>(i + n));
                i += n;
            }
        }
        return out;
    }
    return raw;
}

// A block: "~BK\0", identifier, (major 3: the fixed part's length,) total length.
void psp_block(Buf &out, int major, unsigned id, const Buf &fixed, const Buf &rest) {
    out.str("~BK").u8(0).u16(id);
    if (major <= 3) out.u32(static_cast<uint32_t>(fixed.size()));
    out.u32(static_cast<uint32_t>(fixed.size() + rest.size()));
    out.bytes(fixed.b.data(), fixed.size()).bytes(rest.b.data(), rest.size());
}

}  // namespace

std::vector<uint8_t> psp_raster(const Pixels &p, int major, int compression, bool vector_layer_first) {
    const bool v3 = major <= 3;
    Buf file;
    file.str("Paint Shop Pro Image File\n\x1a");
    while (file.size() < 32) file.u8(0);
    file.u16(major).u16(0);

    Buf attr;
    if (!v3) attr.u32(46);
    attr.i32(p.w).i32(p.h);
    for (int i = 0; i < 8; ++i) attr.u8(0);  // resolution
    attr.u8(1).u16(compression).u16(24).u16(3).u32(1u << 24).u8(0).u32(p.w * p.h * 3).i32(0).u16(1);
    if (!v3) attr.u32(0);
    psp_block(file, major, 0, attr, Buf{});

    // Channel rows padded to four bytes, the way uncompressed channels are stored.
    const int stride = (p.w + 3) & ~3;
    auto channel = [&](int bitmap_type, int channel_type, auto value) {
        std::vector<uint8_t> raw(static_cast<size_t>(stride) * p.h, 0);
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) raw[static_cast<size_t>(y) * stride + x] = value(x, y);
        const std::vector<uint8_t> packed = psp_pack(raw, compression);
        Buf fixed, data;
        if (!v3) fixed.u32(16);
        fixed.u32(static_cast<uint32_t>(packed.size())).u32(static_cast<uint32_t>(raw.size()));
        fixed.u16(bitmap_type).u16(channel_type);
        data.bytes(packed.data(), packed.size());
        Buf b;
        psp_block(b, major, 5, fixed, data);
        return b;
    };
    auto layer = [&](int type, bool with_channels) {
        Buf info;
        const char name[] = "Background";
        if (v3) {
            info.bytes(name, sizeof name);
            while (info.size() < 256) info.u8(0);
        } else {
            info.u32(0).u16(sizeof name - 1).bytes(name, sizeof name - 1);
        }
        info.u8(type);
        for (int k = 0; k < 2; ++k) info.i32(0).i32(0).i32(p.w).i32(p.h);  // image and saved rectangles
        info.u8(255).u8(0).u8(1).u8(0).u8(0);                              // opacity, blend, visible...
        for (int k = 0; k < 8; ++k) info.i32(0);                           // mask rectangles
        info.u8(0).u8(0).u8(0).u16(5);
        for (int k = 0; k < 10; ++k) info.u32(0xFFFF0000u);               // blend ranges
        if (!v3) info.b[0] = static_cast<uint8_t>(info.size()), info.b[1] = static_cast<uint8_t>(info.size() >> 8);
        const int channels = with_channels ? 4 : 0;
        Buf fixed = info, rest;
        if (v3) fixed.u16(with_channels ? 2 : 0).u16(channels);
        else rest.u32(8).u16(with_channels ? 2 : 0).u16(channels);
        if (with_channels) {
            for (int c = 0; c < 3; ++c) {
                Buf ch = channel(0, c + 1, [&](int x, int y) { return p.at(x, y)[c]; });
                rest.bytes(ch.b.data(), ch.size());
            }
            Buf mask = channel(1, 0, [&](int x, int) { return static_cast<uint8_t>(x < p.w / 4 ? 0 : 255); });
            rest.bytes(mask.b.data(), mask.size());
        }
        Buf b;
        psp_block(b, major, 4, v3 ? fixed : Buf{}, v3 ? rest : [&] {
            Buf all = fixed;
            all.bytes(rest.b.data(), rest.size());
            return all;
        }());
        return b;
    };
    Buf bank;
    if (vector_layer_first) {
        Buf v = layer(v3 ? 0 : 3, false);
        bank.bytes(v.b.data(), v.size());
    }
    Buf raster = layer(1, true);
    bank.bytes(raster.b.data(), raster.size());
    psp_block(file, major, 3, Buf{}, bank);
    return file.b;
}

}  // namespace breadth

// libemf2svg leaks a few bytes on every conversion (a calloc inside emf2svg()
// that it never frees); that is the library's, not ours, so LeakSanitizer is
// told to let exactly that stack pass in the sanitizer build.
extern "C" const char *__lsan_default_suppressions() { return "leak:emf2svg\n"; }
