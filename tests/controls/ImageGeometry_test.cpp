// Layout and zoom arithmetic of the canvas, without a widget.
#include <gtest/gtest.h>

#include <QSizeF>
#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "controls/ImageGeometry.h"

namespace {

TEST(CanvasRoundHalfEven, TiesGoToEven) {
    EXPECT_EQ(RoundHalfEven(0.5), 0);
    EXPECT_EQ(RoundHalfEven(1.5), 2);
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    EXPECT_EQ(RoundHalfEven(2.5000001), 3);
    EXPECT_EQ(RoundHalfEven(1e300), INT_MAX);
    EXPECT_EQ(RoundHalfEven(-1e300), INT_MIN);
}

// The layout's control size must be the size Qt paints and grabs, or a
// fractional ratio leaves a column unpainted or paints one past the layout.
TEST(CanvasDevicePixels, SizesRoundAsQtSizesTheSurface) {
    for (const double dpr : {1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 3.0})
        for (int w = 0; w <= 600; ++w)
            ASSERT_EQ(ToDevicePixels(w, dpr), (QSizeF(w, 1) * dpr).toSize().width()) << w << " at " << dpr;
    // A position maps to the device pixel containing it, also left of the control.
    EXPECT_EQ(DevicePixelAt(159.9, 1.25), 199);
    EXPECT_EQ(DevicePixelAt(160, 1.25), 200);
    EXPECT_EQ(DevicePixelAt(-0.25, 2.0), -1);
    EXPECT_EQ(DevicePixelAt(1e12, 2.0), INT_MAX);
}

struct SizeCase {
    const char *name;
    TImageCCViewStyle style;
    double scale;
    int pw, ph, cw, ch;
    int w, h;
};

// Control 800 x 600 with a picture smaller, larger, wider and taller than it,
// through every view style; then the rounding edges.
const SizeCase kSizeCases[] = {
    {"Free_smaller", ccvsFree, 1.5, 400, 300, 800, 600, 600, 450},
    {"Free_larger", ccvsFree, 2.0, 1600, 1200, 800, 600, 3200, 2400},
    {"Free_wider", ccvsFree, 0.5, 2000, 500, 800, 600, 1000, 250},
    {"Free_taller", ccvsFree, 0.3, 500, 2000, 800, 600, 150, 600},
    {"Best_smaller_actual_size", ccvsBest, 1.0, 400, 300, 800, 600, 400, 300},
    {"Best_larger_fits", ccvsBest, 1.0, 1600, 1200, 800, 600, 800, 600},
    {"Best_wider_fits_width", ccvsBest, 1.0, 2000, 500, 800, 600, 800, 200},
    {"Best_taller_fits_height", ccvsBest, 1.0, 500, 2000, 800, 600, 150, 600},
    {"Best_equal_to_control", ccvsBest, 1.0, 800, 600, 800, 600, 800, 600},
    {"FitScreen_smaller_enlarged", ccvsFitScreen, 1.0, 400, 300, 800, 600, 800, 600},
    {"FitScreen_larger", ccvsFitScreen, 1.0, 1600, 1200, 800, 600, 800, 600},
    {"FitScreen_wider", ccvsFitScreen, 1.0, 2000, 500, 800, 600, 800, 200},
    {"FitScreen_taller", ccvsFitScreen, 1.0, 500, 2000, 800, 600, 150, 600},
    {"FitWidth_smaller_kept", ccvsFitWidth, 1.0, 400, 300, 800, 600, 400, 300},
    {"FitWidth_larger", ccvsFitWidth, 1.0, 1600, 1200, 800, 600, 800, 600},
    {"FitWidth_wider", ccvsFitWidth, 1.0, 2000, 500, 800, 600, 800, 200},
    {"FitWidth_taller_scrolls", ccvsFitWidth, 1.0, 500, 2000, 800, 600, 500, 2000},
    {"FitHeight_smaller_kept", ccvsFitHeight, 1.0, 400, 300, 800, 600, 400, 300},
    {"FitHeight_larger", ccvsFitHeight, 1.0, 1600, 1200, 800, 600, 800, 600},
    {"FitHeight_wider_scrolls", ccvsFitHeight, 1.0, 2000, 500, 800, 600, 2000, 500},
    {"FitHeight_taller", ccvsFitHeight, 1.0, 500, 2000, 800, 600, 150, 600},
    {"Stretch_smaller", ccvsStretch, 1.0, 400, 300, 800, 600, 800, 600},
    {"Stretch_wider", ccvsStretch, 1.0, 2000, 500, 800, 600, 800, 600},
    {"FitMaxWidth_smaller", ccvsFitMaxWidth, 1.0, 400, 300, 800, 600, 800, 600},
    {"FitMaxWidth_wider", ccvsFitMaxWidth, 1.0, 2000, 500, 800, 600, 800, 200},
    {"FitMaxWidth_taller", ccvsFitMaxWidth, 1.0, 500, 2000, 800, 600, 800, 3200},
    {"FitMaxWidth_truncates", ccvsFitMaxWidth, 1.0, 3, 2, 800, 600, 800, 533},
    {"FitMaxHeight_smaller", ccvsFitMaxHeight, 1.0, 400, 300, 800, 600, 800, 600},
    {"FitMaxHeight_wider", ccvsFitMaxHeight, 1.0, 2000, 500, 800, 600, 2400, 600},
    {"FitMaxHeight_taller", ccvsFitMaxHeight, 1.0, 500, 2000, 800, 600, 150, 600},
    {"FitMaxHeight_truncates", ccvsFitMaxHeight, 1.0, 2, 3, 800, 600, 400, 600},
    {"PicSize_larger", ccvsPicSize, 1.0, 1600, 1200, 800, 600, 1600, 1200},
    {"PicSize_taller", ccvsPicSize, 1.0, 500, 2000, 800, 600, 500, 2000},
    // Rounding: 2.5 -> 2 and 1.5 -> 2 (ties to even), not away from zero.
    {"FitWidth_tie_down", ccvsFitWidth, 1.0, 1000, 25, 100, 100, 100, 2},
    {"FitWidth_tie_up", ccvsFitWidth, 1.0, 1000, 15, 100, 100, 100, 2},
    {"Free_ties", ccvsFree, 0.5, 5, 3, 100, 100, 2, 2},
    {"FitScreen_tie", ccvsFitScreen, 1.0, 1000, 5, 100, 100, 100, 0},
    // Multiplications past 32 bits.
    {"FitMaxHeight_large", ccvsFitMaxHeight, 1.0, 100000, 3, 800, 60000, 2000000000, 60000},
};

void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.name; }

class CanvasDisplaySize : public testing::TestWithParam<SizeCase> {};

TEST_P(CanvasDisplaySize, MatchesTable) {
    const SizeCase &c = GetParam();
    int w = -1, h = -1;
    ASSERT_TRUE(CalcDisplaySize(c.style, c.scale, c.pw, c.ph, c.cw, c.ch, &w, &h));
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
}

INSTANTIATE_TEST_SUITE_P(Styles, CanvasDisplaySize, testing::ValuesIn(kSizeCases),
                         [](const testing::TestParamInfo<SizeCase> &i) { return std::string(i.param.name); });

TEST(CanvasDisplaySize, EmptyPictureFailsInEveryStyle) {
    for (int s = ccvsFree; s <= ccvsPicSize; ++s) {
        int w = 7, h = 7;
        EXPECT_FALSE(CalcDisplaySize(static_cast<TImageCCViewStyle>(s), 1.0, 0, 10, 100, 100, &w, &h)) << s;
        EXPECT_FALSE(CalcDisplaySize(static_cast<TImageCCViewStyle>(s), 1.0, 10, -1, 100, 100, &w, &h)) << s;
    }
}

TEST(CanvasDisplaySize, ZeroSizedControlGivesZeroNotACrash) {
    int w = -1, h = -1;
    ASSERT_TRUE(CalcDisplaySize(ccvsFitScreen, 1.0, 400, 300, 0, 0, &w, &h));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

struct RectCase {
    const char *name;
    int pw, ph, cw, ch, dw, dh;
    int offsX, offsY;                // offsets before the layout
    int outX, outY;                  // offsets after it
    TIntRect src, dst, display;
};

const RectCase kRectCases[] = {
    // 400 x 300 actual size in 800 x 600: centred, offsets become -200, -150.
    {"centred", 400, 300, 800, 600, 400, 300, 0, 0, -200, -150,
     {0, 0, 400, 300}, {200, 150, 600, 450}, {200, 150, 600, 450}},
    // 2000 x 1000 fitted to the height of 500 x 500: 1000 x 500, scrolls in x.
    {"wider_scroll_origin", 2000, 1000, 500, 500, 1000, 500, 0, 0, 0, 0,
     {0, 0, 1000, 1000}, {0, 0, 500, 500}, {0, 0, 1000, 500}},
    {"wider_scrolled", 2000, 1000, 500, 500, 1000, 500, 400, 0, 400, 0,
     {400, 0, 1400, 1000}, {0, 0, 500, 500}, {-200, 0, 800, 500}},
    {"wider_offset_too_large_clamped", 2000, 1000, 500, 500, 1000, 500, 5000, 0, 1000, 0,
     {1000, 0, 2000, 1000}, {0, 0, 500, 500}, {-500, 0, 500, 500}},
    {"wider_negative_offset_becomes_0", 2000, 1000, 500, 500, 1000, 500, -7, 3, 0, 0,
     {0, 0, 1000, 1000}, {0, 0, 500, 500}, {0, 0, 1000, 500}},
    {"taller_clamped", 300, 900, 400, 300, 300, 900, 0, 9999, -50, 600,
     {0, 600, 300, 900}, {50, 0, 350, 300}, {50, -600, 350, 300}},
    // One pixel wider than the control: (100 - 101) / 2 truncates to 0, so the
    // picture is "centred" at 0 and its last column lies outside.
    {"one_pixel_wider_truncates", 101, 50, 100, 100, 101, 50, 9, 0, 0, -25,
     {0, 0, 101, 50}, {0, 25, 101, 75}, {0, 25, 101, 75}},
    // Odd leftover: (801 - 400) / 2 = 200.
    {"odd_leftover", 400, 300, 801, 601, 400, 300, 0, 0, -200, -150,
     {0, 0, 400, 300}, {200, 150, 600, 450}, {200, 150, 600, 450}},
    // Large picture at a high zoom: pw * (dw - cw) passes 32 bits.
    {"large_zoomed", 60000, 100, 1000, 100, 600000, 100, 59999, 0, 59900, 0,
     {59900, 0, 60000, 100}, {0, 0, 1000, 100}, {-599000, 0, 1000, 100}},
};

void PrintTo(const RectCase &c, std::ostream *os) { *os << c.name; }

class CanvasRects : public testing::TestWithParam<RectCase> {};

TEST_P(CanvasRects, LayoutClampsAndCentres) {
    const RectCase &c = GetParam();
    int ox = c.offsX, oy = c.offsY;
    TIntRect src, dst;
    CalcRects(c.pw, c.ph, c.cw, c.ch, c.dw, c.dh, &ox, &oy, &src, &dst);
    EXPECT_EQ(ox, c.outX);
    EXPECT_EQ(oy, c.outY);
    EXPECT_EQ(src, c.src);
    EXPECT_EQ(dst, c.dst);
    // The displayed rectangle after the layout.
    const TIntRect disp = CalcDisplayRect(c.pw, c.ph, c.cw, c.ch, c.dw, c.dh, &ox, &oy);
    EXPECT_EQ(disp, c.display);
}

TEST_P(CanvasRects, DisplayRectClampsLikeTheLayout) {
    const RectCase &c = GetParam();
    int ox = c.offsX, oy = c.offsY;
    CalcDisplayRect(c.pw, c.ph, c.cw, c.ch, c.dw, c.dh, &ox, &oy);
    // Scrolling axes are clamped the same way; centred axes keep their offset.
    if ((c.cw - c.dw) / 2 < 0)
        EXPECT_EQ(ox, c.outX);
    else
        EXPECT_EQ(ox, c.offsX);
    if ((c.ch - c.dh) / 2 < 0)
        EXPECT_EQ(oy, c.outY);
    else
        EXPECT_EQ(oy, c.offsY);
}

INSTANTIATE_TEST_SUITE_P(Layout, CanvasRects, testing::ValuesIn(kRectCases),
                         [](const testing::TestParamInfo<RectCase> &i) { return std::string(i.param.name); });

TEST(CanvasHitTest, LeftRightOverAndScrollable) {
    const TIntRect centred{200, 150, 600, 450};
    EXPECT_EQ(HitTestKind(centred, 800, 600, 199), kHitLeft);
    EXPECT_EQ(HitTestKind(centred, 800, 600, 0), kHitLeft);
    EXPECT_EQ(HitTestKind(centred, 800, 600, 200), kHitNone);
    EXPECT_EQ(HitTestKind(centred, 800, 600, 599), kHitNone);
    EXPECT_EQ(HitTestKind(centred, 800, 600, 600), kHitRight);
    // Larger than the control on one axis: over it is "scrollable".
    const TIntRect tall{50, -600, 350, 300};
    EXPECT_EQ(HitTestKind(tall, 400, 300, 100), kHitScroll);
    EXPECT_EQ(HitTestKind(tall, 400, 300, 10), kHitLeft);
    EXPECT_EQ(HitTestKind(tall, 400, 300, 390), kHitRight);
    const TIntRect wide{-500, 0, 500, 500};
    EXPECT_EQ(HitTestKind(wide, 500, 500, 0), kHitScroll);
    EXPECT_EQ(HitTestKind(wide, 500, 500, 499), kHitScroll);
}

// ----- zoom -----

// Free zoom of a square 1000 x 1000 picture in a square control of side `side`:
// the fit percent is side / 10.
struct Zoomer {
    int side;
    int srcImgWidth = 0;
    double scale;
    double in() { return step(true); }
    double out() { return step(false); }
    double step(bool up) {
        const int dw = RoundHalfEven(1000 * scale);
        const TZoomInfo zi = CalcZoomInfo(1000, 1000, side, side, srcImgWidth, dw);
        const double z = up ? ZoomInTarget(zi, scale) : ZoomOutTarget(zi, scale);
        scale = ScaleFromZoom(z, 1000, srcImgWidth);
        return z;
    }
};

TEST(CanvasZoom, InfoValues) {
    const TZoomInfo a = CalcZoomInfo(1000, 1000, 1100, 1100, 0, 1000);
    EXPECT_EQ(a.refWidth, 1000);
    EXPECT_DOUBLE_EQ(a.fitPercent, 110.0);
    EXPECT_EQ(a.percent, 100);
    EXPECT_EQ(a.step, 2);
    // Wide picture: the width decides the fit; R is the source file's width.
    const TZoomInfo b = CalcZoomInfo(2000, 500, 800, 600, 4000, 2000);
    EXPECT_EQ(b.refWidth, 4000);
    EXPECT_DOUBLE_EQ(b.fitPercent, 20.0);
    EXPECT_EQ(b.percent, 50);
    // Above 300 % the step grows: P div 100 - 1.
    EXPECT_EQ(CalcZoomInfo(100, 100, 10, 10, 0, 301).step, 2);
    EXPECT_EQ(CalcZoomInfo(100, 100, 10, 10, 0, 800).step, 7);
}

TEST(CanvasZoom, StepsUpFromFivePercentToTheTop) {
    Zoomer z{1, 0, 0.05};  // fit percent 0.1: never a stop
    std::vector<double> seen;
    for (int i = 0; i < 17; ++i) seen.push_back(z.in());
    const std::vector<double> want = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.8, 1.0, 1.2, 1.5,
                                      2.0, 3.0, 4.0, 5.0, 8.0, 10.0, 10.0};
    EXPECT_EQ(seen, want);
}

TEST(CanvasZoom, StepsDownFromTheTopToFivePercent) {
    Zoomer z{1, 0, 10.0};
    std::vector<double> seen;
    for (int i = 0; i < 17; ++i) seen.push_back(z.out());
    const std::vector<double> want = {8.0, 5.0, 4.0, 3.0, 2.0, 1.5, 1.2, 1.0, 0.8, 0.6,
                                      0.5, 0.4, 0.3, 0.2, 0.1, 0.05, 0.05};
    EXPECT_EQ(seen, want);
}

TEST(CanvasZoom, StartsBetweenSteps) {
    // From 37 % the next step up is 40 %, down 30 %; from 333 % up 400, down 300.
    Zoomer a{1, 0, 0.37};
    EXPECT_DOUBLE_EQ(a.in(), 0.4);
    Zoomer b{1, 0, 0.37};
    EXPECT_DOUBLE_EQ(b.out(), 0.3);
    Zoomer c{1, 0, 3.33};
    EXPECT_DOUBLE_EQ(c.in(), 4.0);
    Zoomer d{1, 0, 3.33};
    EXPECT_DOUBLE_EQ(d.out(), 3.0);
    // The target is P + 2: from 101 % the next step is 120 %, from 119 % it is 150 %.
    Zoomer e{1, 0, 1.01};
    EXPECT_DOUBLE_EQ(e.in(), 1.2);
    Zoomer f{1, 0, 1.19};
    EXPECT_DOUBLE_EQ(f.in(), 1.5);
}

TEST(CanvasZoom, FitSizeIsAnExtraStop) {
    Zoomer a{1100, 0, 1.0};  // F = 110
    EXPECT_DOUBLE_EQ(a.in(), 1.1);
    EXPECT_DOUBLE_EQ(a.in(), 1.2);
    Zoomer b{1333, 0, 1.0};  // F = 133.3, not between 100 and 120
    EXPECT_DOUBLE_EQ(b.in(), 1.2);
    EXPECT_NEAR(b.in(), 1.333, 1e-12);  // between 120 and 150 now
    EXPECT_DOUBLE_EQ(b.in(), 1.5);
    // Down: from 80 % with F = 73, the stop comes before 60 %.
    Zoomer c{730, 0, 0.8};
    EXPECT_DOUBLE_EQ(c.out(), 0.73);
    EXPECT_DOUBLE_EQ(c.out(), 0.6);
    // A fit percent equal to a step is no extra stop.
    Zoomer d{1200, 0, 1.0};
    EXPECT_DOUBLE_EQ(d.in(), 1.2);
}

TEST(CanvasZoom, EndsHold) {
    Zoomer top{1, 0, 10.0};
    EXPECT_DOUBLE_EQ(top.in(), 10.0);
    Zoomer bottom{1, 0, 0.05};
    EXPECT_DOUBLE_EQ(bottom.out(), 0.05);
    EXPECT_FALSE(CanZoomInAt(10000, 1000));
    EXPECT_TRUE(CanZoomInAt(9970, 1000));  // 997 + 2 < 1000
    EXPECT_FALSE(CanZoomInAt(9980, 1000));
    EXPECT_FALSE(CanZoomOutAt(50, 1000));
    EXPECT_FALSE(CanZoomOutAt(79, 1000));  // 7 - 2 = 5, not above 5
    EXPECT_TRUE(CanZoomOutAt(80, 1000));
    EXPECT_FALSE(CanZoomInAt(100, 0));
    EXPECT_FALSE(CanZoomOutAt(100, 0));
}

TEST(CanvasZoom, ReadRules) {
    EXPECT_DOUBLE_EQ(ZoomFromScale(3.14159, 1000, 0), 3.1);
    EXPECT_DOUBLE_EQ(ZoomFromScale(2.71828, 1000, 0), 2.71828);
    EXPECT_DOUBLE_EQ(ZoomFromScale(3.0, 1000, 0), 3.0);
    EXPECT_DOUBLE_EQ(ZoomFromScale(3.26, 1000, 0), 3.3);
    // A 1000-pixel-wide reduced decode of a 4000-pixel file, shown at 0.5.
    EXPECT_DOUBLE_EQ(ZoomFromScale(0.5, 1000, 4000), 0.125);
    EXPECT_DOUBLE_EQ(ScaleFromZoom(0.125, 1000, 4000), 0.5);
    EXPECT_DOUBLE_EQ(ScaleFromZoom(2.0, 1000, 0), 2.0);
}

TEST(CanvasZoom, StepsRelativeToTheSourceWidth) {
    // A 1000-wide decode of a 4000-wide file: the steps are percentages of the
    // file, so 25 % of the file is the decode at 100 %.
    Zoomer z{1, 4000, 0.25 * 4000 / 1000};  // at 25 % of the file
    // P = 1000 * 100 / 4000 = 25 -> T = 27 -> 30 %.
    EXPECT_DOUBLE_EQ(z.in(), 0.3);
    EXPECT_DOUBLE_EQ(z.scale, 1.2);
}

}  // namespace
