// The reduced-load table (MyLoadImgFileByWH): the result fits the bound with
// the source's aspect, is never enlarged, reports the source size, and looks
// like an area-averaged reduction of the full picture. Then EXIF orientations
// 1..8 on JPEG and TIFF, full and reduced.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "support/fixtures.h"
#include "velaimage.h"

using namespace fixtures;

namespace {

// Mean absolute channel difference; -1 when the sizes differ.
double mean_diff(const Pixels &a, const Pixels &b) {
    if (a.w != b.w || a.h != b.h) return -1;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(a.rgb[i] - b.rgb[i]);
    return sum / static_cast<double>(a.rgb.size());
}

struct Case {
    const char *file;
    const char *make;  // {src} = photo PPM of the size below, {out} = fixture
    int src_w, src_h;
    int bound_w, bound_h;
    int want_w, want_h;
    double mean_tolerance;  // vs ImageMagick's area-averaging -scale of the full picture
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.file << " in " << c.bound_w << "x" << c.bound_h;
}

const Case kCases[] = {
    // DCT-scaled JPEG: libjpeg's reduced IDCT differs a little from averaging pixels.
    {"jpeg-640x480-in-160x160.jpg", "cjpeg -quality 90 -outfile {out} {src}", 640, 480, 160, 160, 160, 120, 3.0},
    {"jpeg-640x480-in-300x100.jpg", "cjpeg -quality 90 -outfile {out} {src}", 640, 480, 300, 100, 133, 100, 3.0},
    {"jpeg-640x480-in-81x61.jpg", "cjpeg -quality 90 -outfile {out} {src}", 640, 480, 81, 61, 81, 61, 3.0},
    {"jpeg-640x480-in-639x479.jpg", "cjpeg -quality 90 -outfile {out} {src}", 640, 480, 639, 479, 639, 479, 2.0},
    {"jpeg-640x480-in-640x480-full.jpg", "cjpeg -quality 90 -outfile {out} {src}", 640, 480, 640, 480, 640, 480, 0.5},
    {"jpeg-640x480-in-2000x2000-not-enlarged.jpg", "cjpeg -outfile {out} {src}", 640, 480, 2000, 2000, 640, 480, 0.5},
    {"jpeg-progressive-640x480-in-100x100.jpg", "cjpeg -progressive -outfile {out} {src}", 640, 480, 100, 100, 100, 75, 3.0},
    {"jpeg-gray-640x480-in-100x100.jpg", "cjpeg -grayscale -outfile {out} {src}", 640, 480, 100, 100, 100, 75, 3.0},
    {"jpeg-cmyk-200x150-in-50x50.jpg", "{convert} {src} -colorspace CMYK {out}", 200, 150, 50, 50, 50, 38, 3.0},
    {"jpeg-8x4000-in-100x100.jpg", "cjpeg -outfile {out} {src}", 8, 4000, 100, 100, 1, 100, 3.0},
    // Lossless formats: the same area average as ImageMagick's -scale.
    {"png-300x200-in-100x100.png", "{convert} {src} PNG24:{out}", 300, 200, 100, 100, 100, 67, 1.0},
    {"png-1x10000-in-100x100.png", "{convert} {src} PNG24:{out}", 1, 10000, 100, 100, 1, 100, 1.0},
    {"png-10000x1-in-100x100.png", "{convert} {src} PNG24:{out}", 10000, 1, 100, 100, 100, 1, 1.0},
    {"gif-300x200-in-77x77.gif", "{convert} {src} -colors 64 {out}", 300, 200, 77, 77, 77, 51, 1.0},
    {"bmp-300x200-in-150x150.bmp", "{convert} {src} BMP3:{out}", 300, 200, 150, 150, 150, 100, 1.0},
    {"tiff-300x200-in-64x64.tif", "{convert} {src} -depth 8 {out}", 300, 200, 64, 64, 64, 43, 1.0},
    {"tiff-300x200-in-1000x1000.tif", "{convert} {src} -depth 8 {out}", 300, 200, 1000, 1000, 300, 200, 0.0},
};

class Reduced : public testing::TestWithParam<Case> {};

TEST_P(Reduced, FitsKeepsAspectAndAverages) {
    const Case &c = GetParam();
    const std::string out = path(c.file);
    ASSERT_TRUE(sh(command(c.make, photo_ppm(c.src_w, c.src_h), out)));

    // The reference converts CMYK by the plain formula; the library's default
    // CMYK profile (tested on its own) is set aside here, where the subject is
    // the reduction.
    const bool cmyk = std::string(c.file).find("cmyk") != std::string::npos;
    if (cmyk) VelaSetColourManagement(0);
    const Decoded d = decode(out, 0, c.bound_w, c.bound_h);
    if (cmyk) VelaSetColourManagement(1);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.src_w, c.src_w);
    EXPECT_EQ(d.src_h, c.src_h);
    EXPECT_EQ(d.px.w, c.want_w);
    EXPECT_EQ(d.px.h, c.want_h);
    // Inside the bound, never larger than the source.
    EXPECT_LE(d.px.w, std::min(c.bound_w, c.src_w));
    EXPECT_LE(d.px.h, std::min(c.bound_h, c.src_h));
    // Aspect: one side touches the bound (or the source), the other is the
    // rounded proportional size.
    const double aspect = static_cast<double>(c.src_w) / c.src_h;
    if (d.px.w == std::min(c.bound_w, c.src_w) && d.px.w < c.src_w) {
        EXPECT_NEAR(d.px.h, std::max(1.0, d.px.w / aspect), 1.0);
    } else if (d.px.w < c.src_w) {
        EXPECT_NEAR(d.px.w, std::max(1.0, d.px.h * aspect), 1.0);
    }

    Pixels want;
    const std::string scale = "-scale " + std::to_string(c.want_w) + "x" + std::to_string(c.want_h) + "!";
    ASSERT_TRUE(reference(out, &want, 0, scale));
    const double m = mean_diff(d.px, want);
    EXPECT_GE(m, 0);
    EXPECT_LE(m, c.mean_tolerance);
}

std::string case_name(const testing::TestParamInfo<Case> &info) { return test_name(info.param.file); }

INSTANTIATE_TEST_SUITE_P(Bounds, Reduced, testing::ValuesIn(kCases), case_name);

// Four quadrants of distinct colours, so any wrong turn or mirror shows.
std::string quadrants_ppm() {
    const std::string file = path("quadrants-96x64.ppm");
    Pixels p;
    p.w = 96;
    p.h = 64;
    p.rgb.resize(96 * 64 * 3);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            const bool right = x >= 48, bottom = y >= 32;
            const uint8_t c[4][3] = {{220, 30, 30}, {30, 200, 40}, {40, 40, 210}, {230, 220, 40}};
            const uint8_t *k = c[(bottom ? 2 : 0) + (right ? 1 : 0)];
            std::copy(k, k + 3, &p.rgb[(y * 96 + x) * 3]);
        }
    write_ppm(file, p);
    return file;
}

struct Turn {
    const char *kind;  // "jpeg" or "tiff"
    int orientation;
};

void PrintTo(const Turn &t, std::ostream *os) { *os << t.kind << " orientation " << t.orientation; }

class Orientation : public testing::TestWithParam<Turn> {};

TEST_P(Orientation, UprightOnFullAndReducedLoads) {
    const Turn &t = GetParam();
    const std::string file = path(std::string("orientation-") + std::to_string(t.orientation) + "." + t.kind);
    const std::string src = quadrants_ppm();
    if (std::string(t.kind) == "jpeg") {
        ASSERT_TRUE(sh("cjpeg -quality 95 -sample 1x1 -outfile " + q(file) + " " + q(src)));
        ASSERT_TRUE(sh("exiftool -q -overwrite_original -n -Orientation=" + std::to_string(t.orientation) + " " + q(file)));
    } else {
        ASSERT_TRUE(sh(std::string(kConvert) + " " + q(src) + " -compress lzw " + q(file)));
        ASSERT_TRUE(sh("tiffset -s 274 " + std::to_string(t.orientation) + " " + q(file)));
    }
    const bool swap = t.orientation >= 5;
    const int uw = swap ? 64 : 96, uh = swap ? 96 : 64;

    Pixels want;
    ASSERT_TRUE(reference(file, &want, 0, "-auto-orient"));
    ASSERT_EQ(want.w, uw);

    const Decoded full = decode(file);
    ASSERT_TRUE(full.ok);
    EXPECT_EQ(full.src_w, uw);
    EXPECT_EQ(full.src_h, uh);
    EXPECT_LE(max_diff(full.px, want), 4);
    EXPECT_GE(max_diff(full.px, want), 0);

    const Decoded small = decode(file, 0, 30, 30);
    ASSERT_TRUE(small.ok);
    EXPECT_EQ(small.src_w, uw);
    EXPECT_EQ(small.src_h, uh);
    EXPECT_EQ(small.px.w, swap ? 20 : 30);
    EXPECT_EQ(small.px.h, swap ? 30 : 20);
    Pixels want_small;
    ASSERT_TRUE(reference(file, &want_small, 0,
                          "-auto-orient -scale " + std::to_string(small.px.w) + "x" + std::to_string(small.px.h) + "!"));
    const double m = mean_diff(small.px, want_small);
    EXPECT_GE(m, 0);
    EXPECT_LE(m, 3.0);
}

std::string turn_name(const testing::TestParamInfo<Turn> &info) {
    return std::string(info.param.kind) + "_" + std::to_string(info.param.orientation);
}

INSTANTIATE_TEST_SUITE_P(
    Exif, Orientation,
    testing::Values(Turn{"jpeg", 1}, Turn{"jpeg", 2}, Turn{"jpeg", 3}, Turn{"jpeg", 4}, Turn{"jpeg", 5},
                    Turn{"jpeg", 6}, Turn{"jpeg", 7}, Turn{"jpeg", 8}, Turn{"tiff", 1}, Turn{"tiff", 3},
                    Turn{"tiff", 6}, Turn{"tiff", 8}),
    turn_name);

}  // namespace

namespace {

// A pyramidal TIFF whose levels are told apart by colour: the page is red,
// the half-size level blue, the quarter-size level green. A reduced load takes
// the smallest level that still covers the fitted size; levels are no frames.
TEST(TiffPyramid, ReducedLoadReadsTheSmallestCoveringLevel) {
    const std::string f = path("tiff-pyramid-levels.tif");
    ASSERT_TRUE(sh(std::string(kConvert) + " -size 800x600 xc:red -size 400x300 xc:blue -size 200x150 xc:lime " +
                   "-compress lzw " + q(f)));
    ASSERT_TRUE(sh("tiffset -d 1 -s 254 1 " + q(f) + " && tiffset -d 2 -s 254 1 " + q(f)));
    struct Row {
        int bound;
        int w, h;
        uint8_t r, g, b;
    } rows[] = {
        {0, 800, 600, 255, 0, 0},       // full load: the page
        {1000, 800, 600, 255, 0, 0},    // bound larger than the page
        {500, 500, 375, 255, 0, 0},     // 500x375 needs more than the 400x300 level
        {250, 250, 188, 0, 0, 255},     // the 400x300 level covers 250x188
        {100, 100, 75, 0, 255, 0},      // the 200x150 level covers 100x75
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.bound);
        const Decoded d = decode(f, 0, r.bound, r.bound);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.frames, 1);
        EXPECT_EQ(d.src_w, 800);
        EXPECT_EQ(d.src_h, 600);
        EXPECT_EQ(d.px.w, r.w);
        EXPECT_EQ(d.px.h, r.h);
        const uint8_t *p = d.px.at(d.px.w / 2, d.px.h / 2);
        EXPECT_EQ(p[0], r.r);
        EXPECT_EQ(p[1], r.g);
        EXPECT_EQ(p[2], r.b);
    }
}

}  // namespace
