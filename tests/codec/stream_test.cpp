// Reduced loads that reduce row by row as the picture decodes (PNG without
// interlace, TIFF strips and tiles, one-scan JPEG): the result is bit for bit
// the full decode reduced afterwards, cut files still show their decoded rows
// over grey, and a picture larger than the pixel budget opens reduced in
// little memory. BMP, PNM, TGA and PSD: stream_formats_test.cpp.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/decoder.h"
#include "core/image.h"
#include "core/source.h"
#include "core/transform.h"
#include "support/fixtures.h"
#include "velaimage.h"

using namespace fixtures;

namespace {

// ---- writers -------------------------------------------------------------

// A sample of channel c at (x, y): photo() spread to `depth` bits, with fine
// detail in the low byte so a 16-bit file is not an 8-bit one widened.
uint16_t sample(const Pixels &p, int x, int y, int c, int depth) {
    const uint16_t v = p.at(x, y)[c];
    return depth == 16 ? static_cast<uint16_t>(v << 8 | ((x * 7 + y * 13 + c * 5) & 0xFF)) : v;
}
uint16_t alpha_at(int x, int y) { return static_cast<uint16_t>((x * 5 + y * 3) % 256); }

struct PngKind {
    const char *name;
    int type;  // PNG_COLOR_TYPE_*
    int depth;
    bool interlaced;
};

// photo(w, h) as a PNG of the given kind; palette pictures use 200 colours
// (the red channel's top bits and green's) with some transparent entries.
bool write_png(const std::string &file, int w, int h, const PngKind &k) {
    const Pixels p = photo(w, h);
    FILE *f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, k.depth, k.type, k.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (k.type == PNG_COLOR_TYPE_PALETTE) {
        png_color pal[200];
        png_byte trns[200];
        for (int i = 0; i < 200; ++i) {
            pal[i] = {static_cast<png_byte>((i / 20) * 28), static_cast<png_byte>((i % 20) * 13),
                      static_cast<png_byte>(255 - i)};
            trns[i] = static_cast<png_byte>(i % 7 == 0 ? 90 : 255);
        }
        png_set_PLTE(png, info, pal, 200);
        png_set_tRNS(png, info, trns, 200, nullptr);
    }
    png_write_info(png, info);
    const int ch = k.type == PNG_COLOR_TYPE_RGB ? 3 : k.type == PNG_COLOR_TYPE_RGBA ? 4
                 : k.type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    const int bytes = k.depth == 16 ? 2 : 1;
    std::vector<png_byte> row(static_cast<size_t>(w) * ch * bytes);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < h; ++y) {
            png_byte *d = row.data();
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < ch; ++c) {
                    uint16_t v;
                    if (k.type == PNG_COLOR_TYPE_PALETTE) v = static_cast<uint16_t>((p.at(x, y)[0] / 26) * 20 + p.at(x, y)[1] / 13);
                    else if ((ch == 2 && c == 1) || (ch == 4 && c == 3)) v = static_cast<uint16_t>(alpha_at(x, y) * (k.depth == 16 ? 257 : 1));
                    else v = sample(p, x, y, ch >= 3 ? c : 1, k.depth);
                    if (bytes == 2) *d++ = static_cast<png_byte>(v >> 8);
                    *d++ = static_cast<png_byte>(v);
                }
            }
            png_write_row(png, row.data());
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

struct TiffKind {
    const char *name;
    int spp;        // 1 gray, 3 RGB, 4 RGBA
    int depth;      // 8 or 16
    int tile;       // tile side, 0 for strips
    int rows;       // rows per strip
    int orientation;
};

bool write_tiff(const std::string &file, int w, int h, const TiffKind &k) {
    const Pixels p = photo(w, h);
    TIFF *t = TIFFOpen(file.c_str(), "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.depth);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_ORIENTATION, k.orientation);
    if (k.spp == 4) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    const int bytes = k.depth / 8;
    auto fill = [&](uint8_t *d, int x, int y) {
        for (int c = 0; c < k.spp; ++c) {
            const uint16_t v = c == 3 ? static_cast<uint16_t>(alpha_at(x, y) * (bytes == 2 ? 257 : 1))
                                      : sample(p, x, y, k.spp >= 3 ? c : 1, k.depth);
            if (bytes == 2) std::memcpy(d + 2 * c, &v, 2);
            else d[c] = static_cast<uint8_t>(v);
        }
    };
    const size_t px = static_cast<size_t>(k.spp) * bytes;
    bool ok = true;
    if (k.tile) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, k.tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, k.tile);
        std::vector<uint8_t> buf(static_cast<size_t>(k.tile) * k.tile * px);
        for (int ty = 0; ty < h; ty += k.tile)
            for (int tx = 0; tx < w; tx += k.tile) {
                std::fill(buf.begin(), buf.end(), 0);
                for (int y = ty; y < std::min(h, ty + k.tile); ++y)
                    for (int x = tx; x < std::min(w, tx + k.tile); ++x)
                        fill(buf.data() + (static_cast<size_t>(y - ty) * k.tile + (x - tx)) * px, x, y);
                ok = ok && TIFFWriteTile(t, buf.data(), tx, ty, 0, 0) >= 0;
            }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, k.rows);
        std::vector<uint8_t> row(static_cast<size_t>(w) * px);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) fill(row.data() + x * px, x, y);
            ok = ok && TIFFWriteScanline(t, row.data(), y, 0) >= 0;
        }
    }
    TIFFClose(t);
    return ok;
}

// ---- decoding through the library's internals ----------------------------

bool run_decoder(const std::string &file, int bw, int bh, vela::Output &out) {
    vela::Source src;
    if (!src.open(file)) return false;
    const vela::Decoder *dec = vela::find_decoder(src);
    vela::DecodeRequest req;
    req.bound_w = bw;
    req.bound_h = bh;
    vela::DecodeInfo info;
    return dec && dec->decode(src, req, out, info) && out.allocated() && out.finish_rows();
}

// What the library delivered before rows were reduced as they came: the
// whole picture decoded (stored orientation), reduced with reduce_area to the
// size the pipeline fits, then turned upright. RGB like fixtures::decode.
Pixels full_then_reduced(const std::string &file, int bw, int bh, bool *partial = nullptr) {
    vela::Output full(nullptr, 0, 0);
    EXPECT_TRUE(run_decoder(file, 0, 0, full)) << file;
    if (partial) *partial = full.partial();
    vela::Image &img = full.image();
    const int o = full.orientation();
    const bool swap = vela::swaps_sides(o);
    const vela::Size want = vela::fit_size(swap ? img.height : img.width, swap ? img.width : img.height, bw, bh);
    const vela::Size stored = swap ? vela::Size{want.h, want.w} : want;
    vela::Image small;
    EXPECT_TRUE(small.allocate(stored.w, stored.h));
    EXPECT_TRUE(vela::reduce_area(img.data, img.stride, img.width, img.height, small.data, small.stride,
                                  stored.w, stored.h));
    vela::Image up;
    EXPECT_TRUE(up.allocate(want.w, want.h));
    vela::orient_copy(small.data, small.stride, small.width, small.height, o, up.data, up.stride);
    Pixels px;
    px.w = want.w;
    px.h = want.h;
    for (int y = 0; y < want.h; ++y)
        for (int x = 0; x < want.w; ++x) {
            const uint8_t *s = up.row(y) + 3 * x;
            px.rgb.insert(px.rgb.end(), {s[2], s[1], s[0]});
        }
    return px;
}

// True when a reduced load of `file` goes through the reduction row by row.
bool streams(const std::string &file, int bw, int bh) {
    vela::Output out(nullptr, bw, bh);
    return run_decoder(file, bw, bh, out) && out.streamed();
}

// ---- cases ------------------------------------------------------------------

struct Bound {
    int w, h;
};
const Bound kBounds[] = {{50, 40}, {97, 1000}, {1, 1}, {332, 216}};

const PngKind kPng[] = {
    {"rgb8", PNG_COLOR_TYPE_RGB, 8, false},       {"rgb16", PNG_COLOR_TYPE_RGB, 16, false},
    {"rgba8", PNG_COLOR_TYPE_RGBA, 8, false},     {"rgba16", PNG_COLOR_TYPE_RGBA, 16, false},
    {"gray8", PNG_COLOR_TYPE_GRAY, 8, false},     {"gray16", PNG_COLOR_TYPE_GRAY, 16, false},
    {"grayalpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
    {"palette8", PNG_COLOR_TYPE_PALETTE, 8, false},
    // Adam7 needs the whole picture: reduced after the decode, as before.
    {"rgb8-interlaced", PNG_COLOR_TYPE_RGB, 8, true},
};

TEST(Streamed, PngReducesRowByRowExactlyAsFullDecodeThenReduce) {
    for (const PngKind &k : kPng) {
        const std::string file = path(std::string("stream-") + k.name + ".png");
        ASSERT_TRUE(write_png(file, 333, 217, k)) << k.name;
        for (const Bound &b : kBounds) {
            SCOPED_TRACE(std::string(k.name) + " in " + std::to_string(b.w) + "x" + std::to_string(b.h));
            EXPECT_EQ(streams(file, b.w, b.h), !k.interlaced);
            const Decoded d = decode(file, 0, b.w, b.h);
            ASSERT_TRUE(d.ok) << d.detail;
            EXPECT_EQ(d.src_w, 333);
            EXPECT_EQ(d.src_h, 217);
            const Pixels want = full_then_reduced(file, b.w, b.h);
            ASSERT_EQ(d.px.w, want.w);
            ASSERT_EQ(d.px.h, want.h);
            EXPECT_EQ(max_diff(d.px, want), 0);
        }
    }
}

const TiffKind kTiff[] = {
    {"strips-rgb8", 3, 8, 0, 7, ORIENTATION_TOPLEFT},
    {"strips-rgb8-turned-right", 3, 8, 0, 5, ORIENTATION_RIGHTTOP},
    {"strips-rgb8-upside-down", 3, 8, 0, 300, ORIENTATION_BOTRIGHT},
    {"strips-gray16", 1, 16, 0, 16, ORIENTATION_TOPLEFT},
    {"strips-rgba8", 4, 8, 0, 3, ORIENTATION_TOPLEFT},
    {"tiles-rgb8", 3, 8, 32, 0, ORIENTATION_TOPLEFT},
    {"tiles-rgb16-turned-left", 3, 16, 16, 0, ORIENTATION_LEFTBOT},
    {"tiles-rgba8-mirrored", 4, 8, 48, 0, ORIENTATION_TOPRIGHT},
};

TEST(Streamed, TiffStripsAndTilesReduceExactlyAsFullDecodeThenReduce) {
    for (const TiffKind &k : kTiff) {
        const std::string file = path(std::string("stream-") + k.name + ".tif");
        ASSERT_TRUE(write_tiff(file, 333, 217, k)) << k.name;
        for (const Bound &b : kBounds) {
            SCOPED_TRACE(std::string(k.name) + " in " + std::to_string(b.w) + "x" + std::to_string(b.h));
            const bool swap = vela::swaps_sides(k.orientation);
            const vela::Size fit = vela::fit_size(swap ? 217 : 333, swap ? 333 : 217, b.w, b.h);
            // A bound the picture already fits needs no reduction at all.
            EXPECT_EQ(streams(file, b.w, b.h), fit.w != (swap ? 217 : 333));
            const Decoded d = decode(file, 0, b.w, b.h);
            ASSERT_TRUE(d.ok) << d.detail;
            EXPECT_EQ(d.src_w, swap ? 217 : 333);
            const Pixels want = full_then_reduced(file, b.w, b.h);
            ASSERT_EQ(d.px.w, want.w);
            ASSERT_EQ(d.px.h, want.h);
            EXPECT_EQ(max_diff(d.px, want), 0);
        }
    }
}

// A file cut in the middle: the rows that decoded and grey below, reduced,
// exactly as when the whole partial picture was reduced afterwards.
TEST(Streamed, CutFilesKeepTheirRowsOverGrey) {
    struct Cut {
        std::string file;
        bool ok;
    };
    const std::string png_file = path("stream-cut-source.png"), tif_file = path("stream-cut-source.tif");
    ASSERT_TRUE(write_png(png_file, 333, 217, kPng[0]));
    ASSERT_TRUE(write_tiff(tif_file, 333, 217, kTiff[0]));
    for (const std::string &whole : {png_file, tif_file}) {
        std::vector<uint8_t> bytes = load(whole);
        // TIFF keeps its directory at the end: cut a strip in place instead.
        const bool tiff = whole == tif_file;
        if (tiff) std::memset(bytes.data() + bytes.size() / 2, 0xA5, 4000);
        else bytes.resize(bytes.size() * 3 / 5);
        const std::string cut = path(tiff ? "stream-cut.tif" : "stream-cut.png");
        ASSERT_TRUE(save(cut, bytes));
        SCOPED_TRACE(cut);
        EXPECT_TRUE(streams(cut, 60, 60));
        const Decoded d = decode(cut, 0, 60, 60);
        ASSERT_TRUE(d.ok) << d.detail;
        EXPECT_EQ(d.reason, VELA_REASON_PARTIAL);
        bool partial = false;
        const Pixels want = full_then_reduced(cut, 60, 60, &partial);
        EXPECT_TRUE(partial);
        EXPECT_EQ(max_diff(d.px, want), 0);
        // The bottom row is all grey: no decoded row reaches it.
        const uint8_t *last = d.px.at(0, d.px.h - 1);
        EXPECT_EQ(last[0], vela::kMissingGrey);
    }
}

// A one-scan JPEG reduces each band as libjpeg hands it over, from the DCT
// scale the load picks: the same pixels as that scale decoded whole (djpeg,
// same defaults) and reduced afterwards. A progressive file decodes whole.
TEST(Streamed, JpegBandsReduceExactlyAsTheScaledDecodeThenReduce) {
    const std::string ppm = photo_ppm(333, 217);
    const std::string base = path("stream-base.jpg"), prog = path("stream-prog.jpg");
    ASSERT_TRUE(sh("cjpeg -quality 90 " + q(ppm) + " > " + q(base)));
    ASSERT_TRUE(sh("cjpeg -quality 90 -progressive " + q(ppm) + " > " + q(prog)));
    for (const Bound &b : kBounds) {
        SCOPED_TRACE(std::to_string(b.w) + "x" + std::to_string(b.h));
        const vela::Size fit = vela::fit_size(333, 217, b.w, b.h);
        EXPECT_FALSE(streams(prog, b.w, b.h));
        vela::Output out(nullptr, b.w, b.h);
        ASSERT_TRUE(run_decoder(base, b.w, b.h, out));
        // Nothing to reduce when the scaled decode is the fitted size already.
        EXPECT_EQ(out.streamed(), out.width() != fit.w || out.height() != fit.h);
        int m = 0;
        for (int k = 1; k <= 8 && !m; ++k)
            if ((333 * k + 7) / 8 == out.width() && (217 * k + 7) / 8 == out.height()) m = k;
        ASSERT_GT(m, 0) << out.width() << "x" << out.height();
        const std::string scaled = path("stream-base-scaled.ppm");
        ASSERT_TRUE(sh("djpeg -scale " + std::to_string(m) + "/8 -ppm " + q(base) + " > " + q(scaled)));
        Pixels whole;
        ASSERT_TRUE(read_pnm(scaled, &whole));
        vela::Image small;
        ASSERT_TRUE(small.allocate(fit.w, fit.h));
        ASSERT_TRUE(vela::reduce_area(whole.rgb.data(), static_cast<ptrdiff_t>(whole.w) * 3, whole.w, whole.h,
                                      small.data, small.stride, fit.w, fit.h));
        Pixels want;
        want.w = fit.w;
        want.h = fit.h;
        for (int y = 0; y < fit.h; ++y) want.rgb.insert(want.rgb.end(), small.row(y), small.row(y) + 3 * fit.w);
        for (const std::string &file : {base, prog}) {
            const Decoded d = decode(file, 0, b.w, b.h);
            ASSERT_TRUE(d.ok) << d.detail;
            ASSERT_EQ(d.px.w, fit.w);
            ASSERT_EQ(d.px.h, fit.h);
            // The progressive file's own pixels differ from the baseline's.
            if (file == base) {
                EXPECT_EQ(max_diff(d.px, want), 0);
            }
        }
    }
}

// ---- a picture larger than the pixel budget ------------------------------

// A compressible w x h PNG written a row at a time, never held whole.
bool write_big_png(const std::string &file, int w, int h) {
    FILE *f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            row[3 * x] = static_cast<png_byte>(x * 255 / w);
            row[3 * x + 1] = static_cast<png_byte>(y * 255 / h);
            row[3 * x + 2] = static_cast<png_byte>(((x / 500 + y / 500) & 1) ? 200 : 40);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

std::string run(const std::string &cmd) {
    std::string text;
    if (FILE *p = popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) text += buf;
        pclose(p);
    }
    return text;
}

// 12000 x 8000 is 96 megapixels, 288 MB decoded whole; the budget here is 20
// megapixels. The reduced load succeeds in a fraction of that memory (the
// tool reports its peak resident size), and the full load is refused as ever.
TEST(Streamed, PictureOverThePixelBudgetOpensReducedInBoundedMemory) {
    const std::string file = path("stream-12000x8000.png");
    ASSERT_TRUE(write_big_png(file, 12000, 8000));
    const std::string tool = "VELA_MAX_PIXELS=20000000 " + std::string(VELA_BIN_DIR) + "/velaimage ";
    const std::string reduced = run(tool + "bench " + q(file) + " --fit 1920x1080 -n 1");
    long peak_kib = -1;
    const size_t at = reduced.find("peak memory ");
    if (at != std::string::npos) peak_kib = std::atol(reduced.c_str() + at + 12);
    EXPECT_NE(reduced.find("source 12000x8000 -> 1620x1080"), std::string::npos) << reduced;
    EXPECT_GT(peak_kib, 0) << reduced;
    // Library, libpng and the 5 MB result: far below the 288 MB of the whole.
    EXPECT_LT(peak_kib, 100 * 1024) << reduced;
    const std::string full = run(tool + "bench " + q(file) + " -n 1");
    EXPECT_NE(full.find("exceed the budget"), std::string::npos) << full;
    std::remove(file.c_str());
}

}  // namespace

// ---- BMP, PNM, TGA and PSD: rows read from the file as they are reduced -------

namespace {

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

TEST(Streamed, PnmRowsReduceExactlyAsFullDecodeThenReduce) {
    const PnmKind kinds[] = {
        {"ppm-raw8", 6, 255},   {"ppm-raw16", 6, 1000}, {"pgm-raw8", 5, 200}, {"pbm-raw", 4, 1},
        {"ppm-plain", 3, 255},  {"pgm-plain16", 2, 65535}, {"pbm-plain", 1, 1},
    };
    const Pixels src = source(kW, kH);
    std::vector<Named> files;
    for (const PnmKind &k : kinds) files.push_back({k.name, make_pnm(src, k)});
    check_reduced_loads(files, "pnm");
}

TEST(Streamed, TgaRowsInEitherOrderReduceExactlyAsFullDecodeThenReduce) {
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

TEST(Streamed, PsdCompositeRowsReduceExactlyAsFullDecodeThenReduce) {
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
        {"big.ppm", make_pnm(big, {"", 6, 255})},
        {"big.tga", make_tga(big, {"", 10, 24, 0x00, false})},
        {"big.psd", make_psd(big, {"", 3, 8, 3, true, false, false})},
    };
    const std::string tool = "VELA_MAX_PIXELS=2000000 " + std::string(VELA_BIN_DIR) + "/velaimage ";
    for (const Named &f : files) {
        SCOPED_TRACE(f.name);
        const std::string file = path("stream-" + f.name);
        ASSERT_TRUE(save(file, f.made.bytes));
        const std::string reduced = run(tool + "bench " + q(file) + " --fit 400x300 -n 1");
        long peak_kib = -1;
        const size_t at = reduced.find("peak memory ");
        if (at != std::string::npos) peak_kib = std::atol(reduced.c_str() + at + 12);
        EXPECT_NE(reduced.find("source 4000x3000 -> 400x300"), std::string::npos) << reduced;
        EXPECT_GT(peak_kib, 0) << reduced;
        EXPECT_LT(peak_kib, 28 * 1024) << reduced;
        const std::string full = run(tool + "bench " + q(file) + " -n 1");
        EXPECT_NE(full.find("exceed the budget"), std::string::npos) << full;
        std::remove(file.c_str());
    }
}

}  // namespace
