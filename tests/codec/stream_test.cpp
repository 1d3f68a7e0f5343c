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
#include "support/streamed.h"
#include "velaimage.h"

using namespace fixtures;
using namespace streamed;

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
    for (const ReductionMode &mode : kReductionModes) {
        SCOPED_TRACE(mode.name);
        const ScopedReduction reduction(mode);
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
    for (const ReductionMode &mode : kReductionModes) {
        SCOPED_TRACE(mode.name);
        const ScopedReduction reduction(mode);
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
}

// A file cut in the middle: the rows that decoded and grey below, reduced,
// exactly as when the whole partial picture was reduced afterwards.
TEST(Streamed, CutFilesKeepTheirRowsOverGrey) {
    for (const ReductionMode &mode : kReductionModes) {
        SCOPED_TRACE(mode.name);
        const ScopedReduction reduction(mode);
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
}

// A one-scan JPEG reduces each band as libjpeg hands it over, from the DCT
// scale the load picks: the same pixels as that scale decoded whole (djpeg,
// same defaults) and reduced afterwards. A progressive file decodes whole.
TEST(Streamed, JpegBandsReduceExactlyAsTheScaledDecodeThenReduce) {
    for (const ReductionMode &mode : kReductionModes) {
        SCOPED_TRACE(mode.name);
        const ScopedReduction reduction(mode);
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

// 12000 x 8000 is 96 megapixels, 288 MB decoded whole; the budget here is 20
// megapixels. The reduced load succeeds in a fraction of that memory (the
// tool reports its peak resident size), and the full load is refused as ever.
TEST(Streamed, PictureOverThePixelBudgetOpensReducedInBoundedMemory) {
    const std::string file = path("stream-12000x8000.png");
    ASSERT_TRUE(write_big_png(file, 12000, 8000));
    const std::string tool = "VELA_MAX_PIXELS=20000000 " + std::string(VELA_BIN_DIR) + "/velaimage ";
    const std::string reduced = command_output(tool + "bench " + q(file) + " --fit 1920x1080 -n 1");
    long peak_kib = -1;
    const size_t at = reduced.find("peak memory ");
    if (at != std::string::npos) peak_kib = std::atol(reduced.c_str() + at + 12);
    EXPECT_NE(reduced.find("source 12000x8000 -> 1620x1080"), std::string::npos) << reduced;
    EXPECT_GT(peak_kib, 0) << reduced;
    // Library, libpng and the 5 MB result: far below the 288 MB of the whole.
    EXPECT_LT(peak_kib, 100 * 1024) << reduced;
    const std::string full = command_output(tool + "bench " + q(file) + " -n 1");
    EXPECT_NE(full.find("exceed the budget"), std::string::npos) << full;
    std::remove(file.c_str());
}

}  // namespace
