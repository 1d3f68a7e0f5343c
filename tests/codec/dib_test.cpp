// One DIB reader behind BMP, ICO, WMF and EMF: the same device-independent
// bitmap, wrapped in each container, must give the same pixels. The DIBs are
// built here field by field, one per header size and pixel layout; the BMP
// copy is also checked against ImageMagick where it reads the layout.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/breadth_helpers.h"
#include "support/fixtures.h"

using namespace fixtures;
using breadth::Buf;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int kW = 13, kH = 7;  // odd: every row carries padding

struct Parts {
    Bytes head;  // info header, masks, palette
    Bytes rows;  // the pixel data as stored
};

uint8_t luma(const uint8_t *c) { return static_cast<uint8_t>((c[0] * 3 + c[1] * 6 + c[2]) / 10); }

// Stored rows, bottom-up unless top-down, each made by `row` and padded to 32 bits.
Bytes rows_of(const Pixels &p, bool top_down, const std::function<void(Buf &, int y)> &row) {
    Buf b;
    for (int i = 0; i < p.h; ++i) {
        const size_t start = b.size();
        row(b, top_down ? i : p.h - 1 - i);
        while ((b.size() - start) % 4) b.u8(0);
    }
    return b.b;
}

// A Windows info header of `size` bytes (40 and up); the fields past 40 zero
// unless `masks` (r, g, b, a) fill them.
Buf info(uint32_t size, int32_t w, int32_t h, int bpp, uint32_t compression, uint32_t used,
         std::vector<uint32_t> masks = {}) {
    Buf b;
    b.u32(size).i32(w).i32(h).u16(1).u16(static_cast<unsigned>(bpp)).u32(compression).u32(0).u32(2835).u32(2835);
    b.u32(used).u32(0);
    for (size_t i = 0; b.size() < size; ++i) b.u32(i < masks.size() && b.size() < size ? masks[i] : 0);
    b.b.resize(size);
    return b;
}

struct Kind {
    const char *name;
    bool icon;    // an icon can hold it (icons are bottom-up)
    bool alpha;   // carries alpha (the metafiles show such pixels as stored)
    bool magick;  // ImageMagick reads this layout in a BMP
    // The DIB of `p`; `hmul` 2 for an icon (the header counts the AND mask).
    std::function<Parts(const Pixels &p, int hmul)> make;
};

Parts grey_palette_rle8(const Pixels &p, int hmul) {
    Buf h = info(40, p.w, p.h * hmul, 8, 1, 256);
    for (int i = 0; i < 256; ++i) h.u8(i).u8(i).u8(i).u8(0);
    Buf r;
    for (int y = p.h - 1; y >= 0; --y) {
        // Runs of equal values as encoded runs, the rest as absolute runs of three or more.
        int x = 0;
        while (x < p.w) {
            int n = 1;
            while (x + n < p.w && n < 255 && luma(p.at(x + n, y)) == luma(p.at(x, y))) ++n;
            if (n >= 2 || p.w - x < 3) {
                r.u8(n).u8(luma(p.at(x, y)));
            } else {
                const int m = std::min(p.w - x, 255);
                r.u8(0).u8(m);
                for (int i = 0; i < m; ++i) r.u8(luma(p.at(x + i, y)));
                if (m % 2) r.u8(0);
                n = m;
            }
            x += n;
        }
        r.u8(0).u8(0);
    }
    r.u8(0).u8(1);
    return {h.b, r.b};
}

const Kind kKinds[] = {
    {"os2-core-24", true, false, true, [](const Pixels &p, int hmul) {
         Buf h;
         h.u32(12).u16(p.w).u16(p.h * hmul).u16(1).u16(24);
         return Parts{h.b, rows_of(p, false, [&](Buf &b, int y) {
                          for (int x = 0; x < p.w; ++x) b.u8(p.at(x, y)[2]).u8(p.at(x, y)[1]).u8(p.at(x, y)[0]);
                      })};
     }},
    // OS/2 2.x palettes have four bytes an entry, as Windows ones; ImageMagick
    // reads three, so it is no reference here.
    {"os2-v2-64-grey-8", true, false, false, [](const Pixels &p, int hmul) {
         Buf h = info(40, p.w, p.h * hmul, 8, 0, 256);
         h.b[0] = 64;
         h.b.resize(64);
         for (int i = 0; i < 256; ++i) h.u8(i).u8(i).u8(i).u8(0);
         return Parts{h.b, rows_of(p, false, [&](Buf &b, int y) {
                          for (int x = 0; x < p.w; ++x) b.u8(luma(p.at(x, y)));
                      })};
     }},
    {"v3-4-bit-five-colours", true, false, true, [](const Pixels &p, int hmul) {
         Buf h = info(40, p.w, p.h * hmul, 4, 0, 5);
         const uint8_t pal[5][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}, {40, 80, 120}};
         for (const auto &c : pal) h.u8(c[0]).u8(c[1]).u8(c[2]).u8(0);
         return Parts{h.b, rows_of(p, false, [&](Buf &b, int y) {
                          for (int x = 0; x < p.w; x += 2) b.u8(((x + y) % 5) << 4 | ((x + 1 + y) % 5));
                      })};
     }},
    {"v3-rle8", true, false, true, grey_palette_rle8},
    {"v3-565-bitfields", true, false, true, [](const Pixels &p, int hmul) {
         Buf h = info(40, p.w, p.h * hmul, 16, 3, 0);
         h.u32(0xF800).u32(0x07E0).u32(0x001F);
         return Parts{h.b, rows_of(p, false, [&](Buf &b, int y) {
                          for (int x = 0; x < p.w; ++x) {
                              const uint8_t *c = p.at(x, y);
                              b.u16(((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3));
                          }
                      })};
     }},
    // Ten bits a channel: widened to 8 bits with rounding, in every container.
    {"v3-32-bit-10-10-10", true, false, false, [](const Pixels &p, int hmul) {
         Buf h = info(40, p.w, p.h * hmul, 32, 3, 0);
         h.u32(0x3FF00000).u32(0x000FFC00).u32(0x000003FF);
         return Parts{h.b, rows_of(p, false, [&](Buf &b, int y) {
                          for (int x = 0; x < p.w; ++x) {
                              const uint8_t *c = p.at(x, y);
                              b.u32((uint32_t{c[0] * 4u + (x & 3)} << 20) | (uint32_t{c[1] * 4u} << 10) | (c[2] * 4u + 3));
                          }
                      })};
     }},
    // Masks of all 32 bits: each channel is the whole pixel, so the picture is grey.
    {"v3-32-bit-all-ones-masks", true, false, false, [](const Pixels &p, int hmul) {
         Buf h = info(40, p.w, p.h * hmul, 32, 3, 0);
         h.u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(0xFFFFFFFF);
         return Parts{h.b, rows_of(p, false, [&](Buf &b, int y) {
                          for (int x = 0; x < p.w; ++x) b.u32(0x01010101u * luma(p.at(x, y)));
                      })};
     }},
    {"v3-24-top-down", false, false, true, [](const Pixels &p, int hmul) {
         Buf h = info(40, p.w, -p.h * hmul, 24, 0, 0);
         return Parts{h.b, rows_of(p, true, [&](Buf &b, int y) {
                          for (int x = 0; x < p.w; ++x) b.u8(p.at(x, y)[2]).u8(p.at(x, y)[1]).u8(p.at(x, y)[0]);
                      })};
     }},
    {"v5-32-bit-alpha", true, true, true, [](const Pixels &p, int hmul) {
         Buf h = info(124, p.w, p.h * hmul, 32, 3, 0, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000});
         return Parts{h.b, rows_of(p, false, [&](Buf &b, int y) {
                          for (int x = 0; x < p.w; ++x)
                              b.u8(p.at(x, y)[2]).u8(p.at(x, y)[1]).u8(p.at(x, y)[0]).u8(x * 255 / (p.w - 1));
                      })};
     }},
    // A 52-byte header holds three masks; with alpha bit fields the fourth follows it.
    {"v2-52-alpha-bitfields", true, true, false, [](const Pixels &p, int hmul) {
         Buf h = info(52, p.w, p.h * hmul, 32, 6, 0, {0x000000FF, 0x0000FF00, 0x00FF0000});
         h.u32(0xFF000000);
         return Parts{h.b, rows_of(p, false, [&](Buf &b, int y) {
                          for (int x = 0; x < p.w; ++x)
                              b.u8(p.at(x, y)[0]).u8(p.at(x, y)[1]).u8(p.at(x, y)[2]).u8(y * 255 / (p.h - 1));
                      })};
     }},
};

void PrintTo(const Kind &k, std::ostream *os) { *os << k.name; }

Bytes as_bmp(const Parts &d) {
    Buf f;
    const uint32_t off = static_cast<uint32_t>(14 + d.head.size());
    f.u8('B').u8('M').u32(static_cast<uint32_t>(off + d.rows.size())).u32(0).u32(off);
    f.bytes(d.head.data(), d.head.size()).bytes(d.rows.data(), d.rows.size());
    return f.b;
}

// One icon; the AND mask (all zero: opaque) after the rows.
Bytes as_ico(const Parts &d, int bpp) {
    Bytes mask(static_cast<size_t>((kW + 31) / 32 * 4) * kH, 0);
    const uint32_t size = static_cast<uint32_t>(d.head.size() + d.rows.size() + mask.size());
    Buf f;
    f.u16(0).u16(1).u16(1).u8(kW).u8(kH).u8(0).u8(0).u16(1).u16(static_cast<unsigned>(bpp)).u32(size).u32(22);
    f.bytes(d.head.data(), d.head.size()).bytes(d.rows.data(), d.rows.size()).bytes(mask.data(), mask.size());
    return f.b;
}

// A placeable WMF whose only record draws the DIB over the whole frame.
Bytes as_wmf(const Parts &d) {
    Bytes dib = d.head;
    dib.insert(dib.end(), d.rows.begin(), d.rows.end());
    if (dib.size() % 2) dib.push_back(0);
    Buf body;
    body.u32(static_cast<uint32_t>(3 + 10 + dib.size() / 2)).u16(0x0B41);  // DIBSTRETCHBLT
    body.u32(0x00CC0020).i16(kH).i16(kW).i16(0).i16(0).i16(kH).i16(kW).i16(0).i16(0);
    body.bytes(dib.data(), dib.size());
    body.u32(3).u16(0);  // EOF
    Buf f;
    f.u32(0x9AC6CDD7).u16(0).i16(0).i16(0).i16(kW).i16(kH).u16(96).u32(0);
    uint16_t sum = 0;
    for (int i = 0; i < 10; ++i) sum ^= static_cast<uint16_t>(f.b[2 * i] | f.b[2 * i + 1] << 8);
    f.u16(sum);
    f.u16(1).u16(9).u16(0x0300).u32(static_cast<uint32_t>((18 + body.size()) / 2)).u16(0);
    f.u32(static_cast<uint32_t>(body.size() / 2)).u16(0);
    f.bytes(body.b.data(), body.size());
    return f.b;
}

// An EMF whose only drawing record is a STRETCHDIBITS of the whole DIB, with
// the info header and the rows given apart.
Bytes as_emf(const Parts &d) {
    Buf rec;
    const uint32_t bmi = 80, bits = static_cast<uint32_t>(bmi + d.head.size());
    const uint32_t size = static_cast<uint32_t>((bits + d.rows.size() + 3) & ~3u);
    rec.u32(81).u32(size).i32(0).i32(0).i32(kW - 1).i32(kH - 1);
    rec.i32(0).i32(0).i32(0).i32(0).i32(kW).i32(kH);
    rec.u32(bmi).u32(static_cast<uint32_t>(d.head.size())).u32(bits).u32(static_cast<uint32_t>(d.rows.size()));
    rec.u32(0).u32(0x00CC0020).i32(kW).i32(kH);
    rec.bytes(d.head.data(), d.head.size()).bytes(d.rows.data(), d.rows.size());
    while (rec.size() < size) rec.u8(0);
    rec.u32(14).u32(20).u32(0).u32(16).u32(20);  // EOF
    Buf f;
    f.u32(1).u32(88).i32(0).i32(0).i32(kW - 1).i32(kH - 1);
    f.i32(0).i32(0).i32(kW * 2540 / 96).i32(kH * 2540 / 96);
    f.u32(0x464D4520).u32(0x10000).u32(static_cast<uint32_t>(88 + rec.size())).u32(3);
    f.u16(0).u16(0).u32(0).u32(0).u32(0).u32(1920).u32(1080).u32(508).u32(286);
    f.bytes(rec.b.data(), rec.size());
    return f.b;
}

int bpp_of(const Parts &d) { return d.head[0] == 12 ? d.head[10] : d.head[14]; }

class OneDibReader : public ::testing::TestWithParam<Kind> {};

TEST_P(OneDibReader, EveryContainerShowsTheSamePixels) {
    const Kind &k = GetParam();
    const Pixels pic = photo(kW, kH);
    const Parts flat = k.make(pic, 1);
    const std::string base = test_name(k.name);

    const std::string bmp = path(base + ".bmp");
    ASSERT_TRUE(save(bmp, as_bmp(flat)));
    const Decoded want = decode(bmp);
    ASSERT_TRUE(want.ok) << "bmp";
    ASSERT_EQ(want.px.w, kW);
    ASSERT_EQ(want.px.h, kH);
    if (k.magick) {
        Pixels ref;
        ASSERT_TRUE(reference(bmp, &ref));
        EXPECT_LE(max_diff(want.px, ref), 1) << "bmp against ImageMagick";
    }

    struct Copy {
        const char *ext;
        Bytes bytes;
    };
    std::vector<Copy> copies;
    if (k.icon) {
        const Parts tall = k.make(pic, 2);
        copies.push_back({"ico", as_ico(tall, bpp_of(tall))});
    }
    if (!k.alpha) {
        copies.push_back({"wmf", as_wmf(flat)});
        copies.push_back({"emf", as_emf(flat)});
    }
    for (const Copy &c : copies) {
        SCOPED_TRACE(c.ext);
        const std::string f = path(base + "." + c.ext);
        ASSERT_TRUE(save(f, c.bytes));
        const Decoded got = decode(f);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(max_diff(got.px, want.px), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, OneDibReader, ::testing::ValuesIn(kKinds),
                         [](const auto &row) { return test_name(row.param.name); });

}  // namespace
