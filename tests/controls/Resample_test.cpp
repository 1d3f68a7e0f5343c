// The scalers: the bilinear interpolator against a plain reference, the area-averaging
// reduction's averages, the dispatch, and independence from the thread count.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "controls/Resample.h"
#include "controls/ResampleKernels.h"
#include "imagelib/Bitmap24.h"
#include "TestPictures.h"

namespace {

// A 24-bit picture whose blue channel is `v`, green 255 - v and red v / 2.
QImage fromValues(const std::vector<std::vector<int>> &v) {
    const int h = static_cast<int>(v.size()), w = static_cast<int>(v[0].size());
    QImage img(w, h, QImage::Format_BGR888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uchar *p = img.scanLine(y) + 3 * x;
            p[0] = static_cast<uchar>(v[y][x]);
            p[1] = static_cast<uchar>(255 - v[y][x]);
            p[2] = static_cast<uchar>(v[y][x] / 2);
        }
    return img;
}

// Channel c (0 blue, 1 green, 2 red) of a pixel of an RGB32 or BGR888 picture.
int channel(const QImage &img, int x, int y, int c) {
    if (img.format() == QImage::Format_BGR888) return img.constScanLine(y)[3 * x + c];
    const QRgb p = reinterpret_cast<const QRgb *>(img.constScanLine(y))[x];
    return c == 0 ? qBlue(p) : c == 1 ? qGreen(p) : qRed(p);
}

// Bilinear interpolation as a textbook states it, in doubles: target pixel
// centres map onto source pixel centres, and samples outside the picture take
// the nearest edge pixel. Rounded to the nearest integer.
int referenceBilinear(const QImage &src, int dw, int dh, int x, int y, int c) {
    auto axis = [](int i, int n, int d, int *i0, int *i1, double *f) {
        const double s = std::clamp((i + 0.5) * n / d - 0.5, 0.0, n - 1.0);
        *i0 = static_cast<int>(std::floor(s));
        *i1 = std::min(*i0 + 1, n - 1);
        *f = s - *i0;
    };
    int x0, x1, y0, y1;
    double fx, fy;
    axis(x, src.width(), dw, &x0, &x1, &fx);
    axis(y, src.height(), dh, &y0, &y1, &fy);
    const double top = channel(src, x0, y0, c) * (1 - fx) + channel(src, x1, y0, c) * fx;
    const double bottom = channel(src, x0, y1, c) * (1 - fx) + channel(src, x1, y1, c) * fx;
    return static_cast<int>(std::lround(top * (1 - fy) + bottom * fy));
}

// Channels of `out` that differ from the reference by more than one step.
int countOffReference(const QImage &out, const QImage &src) {
    int bad = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const int want = referenceBilinear(src, out.width(), out.height(), x, y, c);
                const int got = channel(out, x, y, c);
                if (std::abs(got - want) > 1 && ++bad < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got
                                  << ", want " << want;
            }
    return bad;
}

// A black picture inside a one-pixel white frame, in a buffer of exactly
// w * h pixels without row padding, so that a read before the first pixel or
// past the last one leaves the allocation (the sanitizer build sees it).
struct FramedPicture {
    std::vector<uchar> bytes;
    QImage img;
    FramedPicture(int w, int h) : bytes(static_cast<size_t>(3 * w * h), 0) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
                    std::fill_n(bytes.begin() + 3 * (y * w + x), 3, uchar{255});
        img = QImage(bytes.data(), w, h, 3 * w, QImage::Format_BGR888);
    }
};

// Enlarged by less than two times (the canvas's cache range), the frame shows
// on all four sides alike: the outermost rows and columns are the white edge
// itself, the picture comes out mirror-symmetric, and every pixel agrees with
// the reference.
TEST(ResampleBilinear, FrameStaysVisibleOnAllFourSides) {
    const int zooms[] = {101, 110, 125, 133, 150, 167, 175, 190, 199};
    for (const QSize size : {QSize(40, 30), QSize(7, 5), QSize(101, 3)}) {
        const FramedPicture pic(size.width(), size.height());
        TBitmap24 src24;
        src24.assign(pic.img);
        for (const int zoom : zooms) {
            const int dw = (size.width() * zoom + 50) / 100, dh = (size.height() * zoom + 50) / 100;
            if (dw == size.width() && dh == size.height()) continue;  // a plain copy
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " at " << zoom << " %");
            QImage out32;
            TBitmap24 out24;
            ASSERT_TRUE(ResampleBitmap(out32, pic.img, dw, dh, vrfSharp, 1));
            ASSERT_TRUE(ResampleBitmap(out24, src24, dw, dh, vrfSharp, 1));
            for (const QImage &out : {out32, out24.image()}) {
                for (int y = 0; y < dh; ++y) {
                    ASSERT_EQ(channel(out, 0, y, 1), 255) << "left, row " << y;
                    ASSERT_EQ(channel(out, dw - 1, y, 1), 255) << "right, row " << y;
                }
                for (int x = 0; x < dw; ++x) {
                    ASSERT_EQ(channel(out, x, 0, 1), 255) << "top, column " << x;
                    ASSERT_EQ(channel(out, x, dh - 1, 1), 255) << "bottom, column " << x;
                }
                for (int y = 0; y < dh; ++y)
                    for (int x = 0; x < dw; ++x)
                        ASSERT_LE(std::abs(channel(out, x, y, 0) - channel(out, dw - 1 - x, dh - 1 - y, 0)), 1)
                            << x << "," << y;
                EXPECT_EQ(countOffReference(out, pic.img), 0);
            }
        }
    }
}

struct Shape {
    const char *name;
    int sw, sh, dw, dh;
};

void PrintTo(const Shape &s, std::ostream *os) { *os << s.name; }

const Shape kShapes[] = {
    {"3x3_to_6x6", 3, 3, 6, 6},
    {"3x3_to_4x4", 3, 3, 4, 4},
    {"5x4_to_7x9", 5, 4, 7, 9},
    {"wide_40x3_to_61x5", 40, 3, 61, 5},
    {"odd_37x29_to_55x43", 37, 29, 55, 43},
    {"reduce_64x48_to_33x20", 64, 48, 33, 20},
    {"x1_5_160x120_to_240x180", 160, 120, 240, 180},
    {"row_pad_101x7_to_150x10", 101, 7, 150, 10},
};

class ResampleBilinearShapes : public testing::TestWithParam<Shape> {};

TEST_P(ResampleBilinearShapes, MatchesTheReference) {
    const Shape &s = GetParam();
    const QImage src = randomPicture(s.sw, s.sh, 7);
    QImage out32;
    TBitmap24 src24, out24;
    src24.assign(src);
    ASSERT_TRUE(ResampleBitmap(out32, src, s.dw, s.dh, vrfSharp, 1));
    ASSERT_TRUE(ResampleBitmap(out24, src24, s.dw, s.dh, vrfSharp, 1));
    ASSERT_EQ(out32.format(), QImage::Format_RGB32);
    ASSERT_EQ(out24.image().format(), QImage::Format_BGR888);
    EXPECT_EQ(countOffReference(out32, src), 0);
    // Both results come from the same integers.
    EXPECT_EQ(out24.image().convertToFormat(QImage::Format_RGB32), out32);
    for (int y = 0; y < s.dh; ++y)
        for (int x = 0; x < s.dw; ++x)
            ASSERT_EQ(qAlpha(reinterpret_cast<const QRgb *>(out32.constScanLine(y))[x]), 255);
    // A 32-bit source gives the same result as the 24-bit one.
    QImage from32;
    ASSERT_TRUE(ResampleBitmap(from32, src.convertToFormat(QImage::Format_RGB32), s.dw, s.dh, vrfSharp, 1));
    EXPECT_EQ(from32, out32);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ResampleBilinearShapes, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<Shape> &i) { return std::string(i.param.name); });

// ----- area averaging -----

QImage flat(int w, int h, int b, int g, int r) {
    QImage img(w, h, QImage::Format_BGR888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uchar *p = img.scanLine(y) + 3 * x;
            p[0] = static_cast<uchar>(b);
            p[1] = static_cast<uchar>(g);
            p[2] = static_cast<uchar>(r);
        }
    return img;
}

QImage checkerboard(int w, int h) {
    QImage img(w, h, QImage::Format_BGR888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uchar v = ((x + y) & 1) ? 255 : 0;
            uchar *p = img.scanLine(y) + 3 * x;
            p[0] = p[1] = p[2] = v;
        }
    return img;
}

const Shape kReductions[] = {
    {"halve_64x48", 64, 48, 32, 24},
    {"quarter_64x48", 64, 48, 16, 12},
    {"uneven_100x70_to_33x21", 100, 70, 33, 21},
    {"one_axis_90x90_to_30x90", 90, 90, 30, 90},
    {"large_ratio_600x400_to_7x5", 600, 400, 7, 5},
    {"cache_ratio_600x400_to_192x128", 600, 400, 192, 128},
    {"enlarge_10x10_to_17x13", 10, 10, 17, 13},
};

class ResampleAreaShapes : public testing::TestWithParam<Shape> {};

TEST_P(ResampleAreaShapes, FlatPictureStaysExactlyFlat) {
    const Shape &s = GetParam();
    for (const int v : {0, 1, 128, 254, 255}) {
        QImage out;
        ASSERT_TRUE(ResampleBitmap(out, flat(s.sw, s.sh, v, 255 - v, 77), s.dw, s.dh, vrfStand, 1));
        ASSERT_EQ(out.size(), QSize(s.dw, s.dh));
        for (int y = 0; y < s.dh; ++y)
            for (int x = 0; x < s.dw; ++x) {
                ASSERT_EQ(reinterpret_cast<const QRgb *>(out.constScanLine(y))[x], qRgb(77, 255 - v, v))
                    << "value " << v << " at " << x << "," << y;
            }
    }
}

class ResampleAreaReductions : public testing::TestWithParam<Shape> {};

TEST_P(ResampleAreaReductions, CheckerboardGivesTheMean) {
    const Shape &s = GetParam();
    QImage out;
    ASSERT_TRUE(ResampleBitmap(out, checkerboard(s.sw, s.sh), s.dw, s.dh, vrfStand, 1));
    // The mean is 127.5. Even blocks hold as many black as white pixels and
    // round to 127 or 128; uneven ones may hold one square more of either.
    const bool even = s.sw % s.dw == 0 && s.sh % s.dh == 0 && ((s.sw / s.dw) * (s.sh / s.dh)) % 2 == 0;
    const int slack = even ? 0 : 255 * 2 / ((s.sw / s.dw) * (s.sh / s.dh)) + 1;
    for (int y = 0; y < s.dh; ++y)
        for (int x = 0; x < s.dw; ++x)
            for (int c = 0; c < 3; ++c) {
                const int v = channel(out, x, y, c);
                ASSERT_GE(v, 127 - slack) << x << "," << y;
                ASSERT_LE(v, 128 + slack) << x << "," << y;
            }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ResampleAreaShapes, testing::ValuesIn(kReductions),
                         [](const testing::TestParamInfo<Shape> &i) { return std::string(i.param.name); });
// The checkerboard's squares survive an enlargement: reductions only.
INSTANTIATE_TEST_SUITE_P(Shapes, ResampleAreaReductions, testing::ValuesIn(kReductions, kReductions + 6),
                         [](const testing::TestParamInfo<Shape> &i) { return std::string(i.param.name); });

TEST(ResampleAreaAverage, AveragesBlocksExactly) {
    // 6 x 6 -> 3 x 3: each target pixel is the mean of a 2 x 2 block.
    const QImage src = fromValues({{0, 100, 40, 40, 9, 9},
                                   {20, 80, 200, 41, 9, 9},
                                   {1, 2, 3, 4, 5, 6},
                                   {7, 8, 9, 10, 11, 12},
                                   {255, 255, 0, 0, 17, 18},
                                   {255, 254, 0, 1, 19, 20}});
    QImage out;
    ASSERT_TRUE(ResampleBitmap(out, src, 3, 3, vrfStand, 1));
    // (0 + 100 + 20 + 80) / 4 = 50; (40 + 40 + 200 + 41) / 4 = 80.25 -> 80.
    const int want[3][3] = {{50, 80, 9}, {5, 7, 9}, {255, 0, 19}};  // 254.75 -> 255, 0.25 -> 0, 18.5 -> 19
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(channel(out, x, y, 0), want[y][x]) << x << "," << y;
    // 9 -> 6 columns: every target column covers one and a half source columns.
    const QImage row = fromValues({{0, 100, 200, 0, 100, 200, 0, 100, 200},
                                   {0, 100, 200, 0, 100, 200, 0, 100, 200},
                                   {0, 100, 200, 0, 100, 200, 0, 100, 200}});
    ASSERT_TRUE(ResampleBitmap(out, row, 6, 3, vrfStand, 1));
    // (0 * 1 + 100 * 0.5) / 1.5 = 33.3; (100 * 0.5 + 200) / 1.5 = 166.7.
    EXPECT_EQ(channel(out, 0, 1, 0), 33);
    EXPECT_EQ(channel(out, 1, 1, 0), 167);
    EXPECT_EQ(channel(out, 2, 1, 0), 33);
}

TEST(Resample, EveryOtherFilterIsTheAreaAverage) {
    const QImage src = randomPicture(50, 40, 3);
    QImage stand, other;
    ASSERT_TRUE(ResampleBitmap(stand, src, 21, 17, vrfStand, 1));
    for (const TViewResampleFilter f : {vrfSmooth, vrfTriangle, vrfHermite, vrfSpline, vrfLanczos3, vrfMitchell, vrfCubic}) {
        ASSERT_TRUE(ResampleBitmap(other, src, 21, 17, f, 1));
        EXPECT_EQ(other, stand) << int(f);
    }
    QImage sharp;
    ASSERT_TRUE(ResampleBitmap(sharp, src, 21, 17, vrfSharp, 1));
    EXPECT_NE(sharp, stand);
}

TEST(Resample, TinyPicturesArePlainlyStretched) {
    // 2 x 2 -> 100 x 100 is below the 3-pixel limit: 50 x 50 blocks, no blending.
    const QImage src = fromValues({{10, 200}, {60, 90}});
    for (const TViewResampleFilter f : {vrfSharp, vrfStand}) {
        QImage out;
        ASSERT_TRUE(ResampleBitmap(out, src, 100, 100, f, 1));
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                ASSERT_EQ(channel(out, x, y, 0), channel(src, x / 50, y / 50, 0)) << x << "," << y;
    }
    // A target below 3 pixels too: 10 x 10 -> 2 x 5 picks, it does not average.
    const QImage big = randomPicture(10, 10, 5);
    QImage out;
    ASSERT_TRUE(ResampleBitmap(out, big, 2, 5, vrfStand, 1));
    EXPECT_EQ(channel(out, 1, 4, 2), channel(big, 5, 8, 2));
}

TEST(Resample, SameSizeIsACopy) {
    const QImage src = randomPicture(13, 9, 11);
    for (const TViewResampleFilter f : {vrfSharp, vrfStand}) {
        QImage out;
        ASSERT_TRUE(ResampleBitmap(out, src, 13, 9, f, 1));
        EXPECT_EQ(out, src.convertToFormat(QImage::Format_RGB32));
    }
}

TEST(Resample, BadRequestsFailCleanly) {
    const QImage src = randomPicture(13, 9, 11);
    QImage out(5, 5, QImage::Format_RGB32);
    EXPECT_FALSE(ResampleBitmap(out, src, 0, 10, vrfStand, 1));
    EXPECT_TRUE(out.isNull());
    EXPECT_FALSE(ResampleBitmap(out, QImage(), 10, 10, vrfStand, 1));
    TBitmap24 a, b;
    a.assign(src);
    EXPECT_FALSE(ResampleBitmap(b, a, -1, 4, vrfSharp));
    EXPECT_TRUE(b.isEmpty());
    EXPECT_FALSE(ResampleBitmap(a, a, 4, 4, vrfSharp));  // into itself
}

TEST(Resample, ResultDoesNotDependOnTheThreadCount) {
    const QImage src = randomPicture(301, 203, 9);
    for (const TViewResampleFilter f : {vrfSharp, vrfStand}) {
        const QSize target = f == vrfSharp ? QSize(450, 301) : QSize(97, 61);
        QImage one;
        ASSERT_TRUE(ResampleBitmap(one, src, target.width(), target.height(), f, 1));
        for (const int threads : {0, 2, 3, 7, 64}) {
            QImage many;
            ASSERT_TRUE(ResampleBitmap(many, src, target.width(), target.height(), f, threads));
            EXPECT_EQ(many, one) << "filter " << int(f) << ", " << threads << " threads";
        }
    }
}

// The vector loops for processors without AVX2 give the same bytes.
TEST(Resample, Sse2LoopsMatchTheAvx2Ones) {
    struct Avx2Off {
        Avx2Off() { resample::AllowAvx2(false); }
        ~Avx2Off() { resample::AllowAvx2(true); }
    };
    const QImage src = randomPicture(301, 203, 21);
    for (const TViewResampleFilter f : {vrfSharp, vrfStand}) {
        const QSize target = f == vrfSharp ? QSize(450, 301) : QSize(97, 61);
        QImage with, without;
        ASSERT_TRUE(ResampleBitmap(with, src, target.width(), target.height(), f, 1));
        {
            Avx2Off off;
            ASSERT_TRUE(ResampleBitmap(without, src, target.width(), target.height(), f, 1));
        }
        EXPECT_EQ(with, without) << int(f);
    }
    // And the bilinear loops against the reference without AVX2.
    Avx2Off off;
    QImage out;
    ASSERT_TRUE(ResampleBitmap(out, src, 450, 301, vrfSharp, 1));
    EXPECT_EQ(countOffReference(out, src), 0);
}

TEST(ResampleStretchNearest, WindowOfTheMagnifiedPicture) {
    const QImage src = randomPicture(10, 8, 2);
    QImage out;
    // Shown at 3x (30 x 24); the window starting at (4, 5), 9 x 6 pixels.
    ASSERT_TRUE(StretchNearest(out, src, 30, 24, 4, 5, 9, 6));
    ASSERT_EQ(out.size(), QSize(9, 6));
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 9; ++i)
            ASSERT_EQ(channel(out, i, j, 1), channel(src, (4 + i) / 3, (5 + j) / 3, 1)) << i << "," << j;
    EXPECT_FALSE(StretchNearest(out, src, 30, 24, 0, 0, 0, 6));
}

}  // namespace
