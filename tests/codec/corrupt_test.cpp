// The corrupt-input table: every kind of bad file gets its expected result from
// the full and the reduced load, with no crash (the sanitizer build runs this
// too): false with the reason of the row, or, for a JPEG, PNG or TIFF cut after
// its first rows, a partial picture (partial_test checks its pixels). Each
// corrupt file is made from a valid one or by hand; the hand-made ones have a
// valid twin that must decode, so the test can tell "rejected for the fault"
// from "never readable".
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "velaimage.h"

using namespace fixtures;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes made(const std::string &name, const std::string &cmd_tail) {
    const std::string file = path("valid-" + name);
    // "PNG24:" and the like take the name right after the colon.
    const std::string sep = cmd_tail.back() == ':' ? "" : " ";
    if (!sh(cmd_tail + sep + q(file))) return {};
    return load(file);
}
Bytes jpeg() { return made("photo.jpg", "cjpeg -quality 80 " + q(photo_ppm(64, 48)) + " >"); }
Bytes jpeg_progressive() { return made("progressive.jpg", "cjpeg -progressive " + q(photo_ppm(64, 48)) + " >"); }
Bytes png() { return made("photo.png", std::string(kConvert) + " " + q(photo_ppm(64, 48)) + " PNG24:"); }
Bytes gif() { return made("photo.gif", std::string(kConvert) + " " + q(photo_ppm(64, 48)) + " -colors 32 GIF:"); }
Bytes bmp() { return made("photo.bmp", std::string(kConvert) + " " + q(photo_ppm(64, 48)) + " BMP3:"); }
Bytes bmp8() { return made("photo8.bmp", std::string(kConvert) + " " + q(photo_ppm(64, 48)) + " -colors 100 BMP3:"); }
Bytes rle8() { return made("rle8.bmp", std::string(kConvert) + " " + q(photo_ppm(64, 48)) + " -colors 100 -compress RLE BMP3:"); }
Bytes tiff() {
    return made("photo.tif", std::string(kConvert) + " " + q(photo_ppm(64, 48)) + " -depth 8 -compress lzw TIFF:");
}

Bytes head(Bytes b, size_t n) {
    b.resize(std::min(n, b.size()));
    return b;
}
void put16be(Bytes &b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
void put32be(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void put32le(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
size_t find(const Bytes &b, const Bytes &what) {
    auto it = std::search(b.begin(), b.end(), what.begin(), what.end());
    return it == b.end() ? SIZE_MAX : static_cast<size_t>(it - b.begin());
}

// JPEG: the frame header's height and width set to 65000 x 65000 (4.2 gigapixels).
Bytes jpeg_absurd() {
    Bytes b = jpeg();
    const size_t sof = find(b, {0xFF, 0xC0});
    if (sof == SIZE_MAX) return {};
    put16be(b, sof + 5, 65000);
    put16be(b, sof + 7, 65000);
    return b;
}

// PNG by hand: chunks with real CRCs.
void chunk(Bytes &b, const char *type, const Bytes &data) {
    Bytes c(type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    Bytes len(4);
    put32be(len, 0, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), len.begin(), len.end());
    b.insert(b.end(), c.begin(), c.end());
    Bytes crc(4);
    put32be(crc, 0, static_cast<uint32_t>(crc32(0, c.data(), static_cast<uInt>(c.size()))));
    b.insert(b.end(), crc.begin(), crc.end());
}
Bytes png_by_hand(uint32_t w, uint32_t h, uint8_t type, const Bytes &plte, const Bytes &raw) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr(13, 0);
    put32be(ihdr, 0, w);
    put32be(ihdr, 4, h);
    ihdr[8] = 8;
    ihdr[9] = type;
    chunk(b, "IHDR", ihdr);
    if (!plte.empty()) chunk(b, "PLTE", plte);
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    Bytes z(n);
    compress(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()));
    z.resize(n);
    chunk(b, "IDAT", z);
    chunk(b, "IEND", {});
    return b;
}
// 2 x 1 palette picture of two entries; `index` is the second pixel's index.
Bytes png_palette(uint8_t index) { return png_by_hand(2, 1, 3, {255, 0, 0, 0, 0, 255}, {0, 0, index}); }
Bytes png_absurd() { return png_by_hand(100000, 100000, 2, {}, {0, 1, 2, 3}); }
Bytes png_chunk_past_end() {
    Bytes b = png();
    const size_t idat = find(b, {'I', 'D', 'A', 'T'});
    if (idat == SIZE_MAX) return {};
    put32be(b, idat - 4, 0x7FFFFFF0);
    return b;
}

// GIF by hand: a 1 x 1 screen, a 2-colour table, one pixel of `index`
// (LZW minimum code size 2: clear, the index, end, in 3-bit codes).
Bytes gif_by_hand(uint8_t index, uint16_t sw = 1, uint16_t sh_ = 1) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    b.insert(b.end(), {static_cast<uint8_t>(sw), static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sh_),
                       static_cast<uint8_t>(sh_ >> 8), 0x80, 0, 0});
    b.insert(b.end(), {0, 0, 0, 255, 255, 255});
    b.insert(b.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2});
    const uint32_t bits = 4u | (static_cast<uint32_t>(index) << 3) | (5u << 6);
    b.insert(b.end(), {2, static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), 0, 0x3B});
    return b;
}

// BMP by hand: 8-bit, 2 x 1, a palette of two entries, the second pixel `index`.
Bytes bmp_by_hand(uint8_t index, int32_t w = 2, int32_t h = 1, uint16_t bpp = 8) {
    Bytes b(14 + 40 + 8 + 4, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32le(b, 2, static_cast<uint32_t>(b.size()));
    put32le(b, 10, 14 + 40 + 8);
    put32le(b, 14, 40);
    put32le(b, 18, static_cast<uint32_t>(w));
    put32le(b, 22, static_cast<uint32_t>(h));
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bpp);
    put32le(b, 46, 2);  // colours used
    put32le(b, 54, 0x000000FF);
    put32le(b, 58, 0x00FF0000);
    b[62] = 0;
    b[63] = index;
    return b;
}

// Sets a one-value tag of IFD0 of a little-endian TIFF in place (tiffset
// refuses the strip tags).
Bytes tiff_patched(uint16_t tag, uint32_t value, Bytes b = tiff()) {
    if (b.size() < 8 || b[0] != 'I') return {};
    const uint32_t ifd = b[4] | b[5] << 8 | b[6] << 16 | static_cast<uint32_t>(b[7]) << 24;
    if (ifd + 2 > b.size()) return {};
    const int n = b[ifd] | b[ifd + 1] << 8;
    for (int i = 0; i < n; ++i) {
        const size_t e = ifd + 2 + 12 * static_cast<size_t>(i);
        if (e + 12 > b.size()) return {};
        if ((b[e] | b[e + 1] << 8) != tag) continue;
        const int type = b[e + 2] | b[e + 3] << 8;
        if (type == 3) {
            b[e + 8] = static_cast<uint8_t>(value);
            b[e + 9] = static_cast<uint8_t>(value >> 8);
        } else {
            put32le(b, e + 8, value);
        }
        return b;
    }
    return {};
}

// A file cut `after` bytes past the start of the first `what` it holds.
Bytes cut_after(const Bytes &b, const Bytes &what, size_t after) {
    const size_t at = find(b, what);
    if (at == SIZE_MAX) return {};
    return head(b, at + after);
}

struct Case {
    const char *file;
    std::function<Bytes()> make;
    int reason;  // VELA_REASON_PARTIAL: the load succeeds with part of the picture
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.file; }

const Case kCases[] = {
    {"zero-length.jpg", [] { return Bytes{}; }, VELA_REASON_DAMAGED},
    {"zero-length.png", [] { return Bytes{}; }, VELA_REASON_DAMAGED},
    {"text-named.jpg", [] { const char *t = "this is not a picture\n"; return Bytes(t, t + std::strlen(t)); }, VELA_REASON_UNSUPPORTED},
    {"wrong-magic-jpeg.jpg", [] { Bytes b = jpeg(); b[1] = 0x00; return b; }, VELA_REASON_UNSUPPORTED},
    {"wrong-magic-png.png", [] { Bytes b = png(); b[1] = 'Q'; return b; }, VELA_REASON_UNSUPPORTED},
    // JPEG
    // Half of this small file still ends in its tables, before any scan.
    {"truncated-baseline.jpg", [] { Bytes b = jpeg(); return head(b, b.size() / 2); }, VELA_REASON_DAMAGED},
    {"truncated-baseline-in-data.jpg", [] { Bytes b = jpeg(); return head(b, b.size() * 8 / 10); }, VELA_REASON_PARTIAL},
    // Half ends inside the header of a later scan: the scans before it show.
    {"truncated-progressive.jpg", [] { Bytes b = jpeg_progressive(); return head(b, b.size() / 2); }, VELA_REASON_PARTIAL},
    {"jpeg-header-only.jpg", [] { return head(jpeg(), 200); }, VELA_REASON_DAMAGED},
    {"jpeg-soi-only.jpg", [] { return Bytes{0xFF, 0xD8, 0xFF}; }, VELA_REASON_DAMAGED},
    {"jpeg-65000x65000.jpg", jpeg_absurd, VELA_REASON_TOO_LARGE},
    {"jpeg-segment-length-past-end.jpg", [] { return Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x', 'i', 'f', 0, 0}; }, VELA_REASON_DAMAGED},
    // Cut a few bytes into the picture data: no whole row of blocks arrived.
    {"jpeg-cut-in-first-row.jpg", [] { return cut_after(jpeg(), {0xFF, 0xDA}, 20); }, VELA_REASON_DAMAGED},
    {"jpeg-zero-width.jpg", [] { Bytes b = jpeg(); size_t s = find(b, {0xFF, 0xC0}); if (s != SIZE_MAX) put16be(b, s + 7, 0); return b; }, VELA_REASON_DAMAGED},
    // PNG
    {"truncated.png", [] { Bytes b = png(); return head(b, b.size() / 2); }, VELA_REASON_PARTIAL},
    {"png-cut-in-first-row.png", [] { return cut_after(png(), {'I', 'D', 'A', 'T'}, 40); }, VELA_REASON_DAMAGED},
    {"png-signature-only.png", [] { return head(png(), 8); }, VELA_REASON_DAMAGED},
    {"png-100000x100000.png", png_absurd, VELA_REASON_TOO_LARGE},
    {"png-palette-index-out-of-range.png", [] { return png_palette(5); }, VELA_REASON_DAMAGED},
    // The chunk's data runs into the end of the file: as cut short.
    {"png-chunk-length-past-end.png", png_chunk_past_end, VELA_REASON_PARTIAL},
    {"png-bad-ihdr-crc.png", [] { Bytes b = png(); b[29] ^= 0xFF; return b; }, VELA_REASON_DAMAGED},
    // GIF
    {"truncated.gif", [] { Bytes b = gif(); return head(b, b.size() / 2); }, VELA_REASON_PARTIAL},
    {"gif-cut-before-first-frame.gif", [] {
         Bytes b = gif();
         const size_t table = (b[10] & 0x80) ? size_t{3} << ((b[10] & 7) + 1) : 0;
         return head(b, 13 + table + 4);
     }, VELA_REASON_DAMAGED},
    {"gif-header-only.gif", [] { return head(gif(), 13); }, VELA_REASON_DAMAGED},
    {"gif-palette-index-out-of-range.gif", [] { return gif_by_hand(3); }, VELA_REASON_DAMAGED},
    {"gif-65535x65535-screen.gif", [] { return gif_by_hand(1, 65535, 65535); }, VELA_REASON_TOO_LARGE},
    {"gif-zero-screen.gif", [] { return gif_by_hand(1, 0, 0); }, VELA_REASON_DAMAGED},
    // BMP
    {"truncated.bmp", [] { Bytes b = bmp(); return head(b, b.size() / 2); }, VELA_REASON_DAMAGED},
    {"truncated-rle8.bmp", [] { Bytes b = rle8(); return head(b, b.size() / 2); }, VELA_REASON_DAMAGED},
    {"bmp-header-only.bmp", [] { return head(bmp(), 30); }, VELA_REASON_DAMAGED},
    {"bmp-palette-index-out-of-range.bmp", [] { return bmp_by_hand(200); }, VELA_REASON_DAMAGED},
    {"bmp-1000000000x1000000000.bmp", [] { return bmp_by_hand(1, 1000000000, 1000000000); }, VELA_REASON_TOO_LARGE},
    {"bmp-height-int-min.bmp", [] { return bmp_by_hand(1, 2, INT32_MIN); }, VELA_REASON_DAMAGED},
    {"bmp-7-bits.bmp", [] { return bmp_by_hand(1, 2, 1, 7); }, VELA_REASON_DAMAGED},
    {"bmp-pixel-offset-past-end.bmp", [] { Bytes b = bmp(); put32le(b, 10, 0x7FFFFFF0); return b; }, VELA_REASON_DAMAGED},
    // No BMP has such a header: not recognised as one.
    {"bmp-header-size-huge.bmp", [] { Bytes b = bmp(); put32le(b, 14, 0x7FFFFFF0); return b; }, VELA_REASON_UNSUPPORTED},
    {"bmp8-palette-cut-by-file-end.bmp", [] { return head(bmp8(), 14 + 40 + 4); }, VELA_REASON_DAMAGED},
    // TIFF
    {"truncated.tif", [] { Bytes b = tiff(); return head(b, b.size() / 2); }, VELA_REASON_DAMAGED},
    {"tiff-header-only.tif", [] { return head(tiff(), 8); }, VELA_REASON_DAMAGED},
    {"tiff-first-ifd-past-end.tif", [] { Bytes b = tiff(); if (b.size() > 8) put32le(b, 4, 0x7FFFFFF0); return b; }, VELA_REASON_DAMAGED},
    // The size tags are SHORTs: 65535 is the largest, past even what a reduced
    // load reduces row by row.
    {"tiff-65535x65535.tif", [] { return tiff_patched(257, 65535, tiff_patched(256, 65535)); }, VELA_REASON_TOO_LARGE},
    {"tiff-strip-offset-past-end.tif", [] { return tiff_patched(273, 2000000000); }, VELA_REASON_DAMAGED},
    {"tiff-strip-bytes-past-end.tif", [] { return tiff_patched(279, 2000000000); }, VELA_REASON_DAMAGED},
};

class Corrupt : public testing::TestWithParam<Case> {};

TEST_P(Corrupt, FullAndReducedLoadsGiveTheExpectedResult) {
    const Case &c = GetParam();
    const Bytes bytes = c.make();
    ASSERT_TRUE(!bytes.empty() || std::strstr(c.file, "zero-length")) << "fixture not made";
    const std::string file = path(c.file);
    ASSERT_TRUE(save(file, bytes));
    const bool partial = c.reason == VELA_REASON_PARTIAL;
    for (const Decoded &d : {decode(file), decode(file, 0, 16, 16), decode(file, 3)}) {
        EXPECT_EQ(d.ok, partial);
        EXPECT_EQ(d.reason, c.reason) << d.detail;
        EXPECT_FALSE(d.detail.empty());
    }
}

std::string case_name(const testing::TestParamInfo<Case> &info) { return test_name(info.param.file); }

INSTANTIATE_TEST_SUITE_P(Files, Corrupt, testing::ValuesIn(kCases), case_name);

// The hand-made files above differ from these valid twins only in the fault.
TEST(CorruptTwins, ValidTwinsDecode) {
    struct Twin {
        const char *file;
        Bytes bytes;
    } twins[] = {
        {"png-palette-index-in-range.png", png_palette(1)},
        {"gif-palette-index-in-range.gif", gif_by_hand(1)},
        {"bmp-palette-index-in-range.bmp", bmp_by_hand(1)},
    };
    for (const Twin &t : twins) {
        SCOPED_TRACE(t.file);
        ASSERT_TRUE(save(path(t.file), t.bytes));
        const Decoded d = decode(path(t.file));
        ASSERT_TRUE(d.ok);
        EXPECT_GT(d.px.w, 0);
    }
    // And the valid originals of the corrupt ones.
    for (const Bytes &b : {jpeg(), jpeg_progressive(), png(), gif(), bmp(), bmp8(), rle8(), tiff()}) ASSERT_FALSE(b.empty());
    EXPECT_TRUE(decode(path("valid-photo.jpg")).ok);
    EXPECT_TRUE(decode(path("valid-photo.tif")).ok);
    const std::string t = path("tiffset-valid.tif");
    ASSERT_TRUE(save(t, tiff()));
    ASSERT_TRUE(sh("tiffset -s 305 vela " + q(t)));
    EXPECT_TRUE(decode(t).ok);
}

}  // namespace
