// The canvas on a scaled screen. CTest runs this program once per device
// pixel ratio (QT_SCALE_FACTOR 1, 1.25, 1.5 and 2 on the offscreen platform);
// every figure below is in device pixels, so the same expectations hold at
// each ratio. The canvas is 600 x 300 device pixels: whole logical sizes at
// all four ratios, and positions that are multiples of 30 device pixels are
// whole logical positions too.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <random>

#include "controls/ImageCC.h"
#include "controls/Resample.h"
#include "TestPictures.h"

namespace {

constexpr int kDevW = 600, kDevH = 300;

// Single black and white pixels: any scaling on the way to the screen turns
// them grey or into 2 x 2 blocks.
QImage checkerboard(int w, int h) {
    QImage img(w, h, QImage::Format_BGR888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) std::fill_n(img.scanLine(y) + 3 * x, 3, ((x + y) & 1) ? uchar{255} : uchar{0});
    return img;
}

QRgb pixel(const QImage &img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }

// Positions in the grabbed picture that differ from want(x, y); reports the first few.
template <typename Want>
int countDifferences(const QImage &shot, QRect area, Want want) {
    int bad = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (pixel(shot, x, y) != want(x, y) && ++bad < 5)
                ADD_FAILURE() << "device pixel " << x << "," << y;
    return bad;
}

class HiDpiCanvas : public testing::Test {
protected:
    void SetUp() override {
        const double asked = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                                 ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                                 : 1.0;
        host.resize(logical(kDevW), logical(kDevH));
        canvas = new TImageCC(&host);
        canvas->setGeometry(0, 0, logical(kDevW), logical(kDevH));
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        dpr = canvas->devicePixelRatioF();
        ASSERT_DOUBLE_EQ(dpr, asked);
        ASSERT_EQ(logical(kDevW) * dpr, kDevW);
        ASSERT_EQ(canvas->DeviceSize(), QSize(kDevW, kDevH));
        ASSERT_EQ(shot().size(), QSize(kDevW, kDevH));
    }
    int logical(int device) const {
        const double r = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                             ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                             : 1.0;
        return static_cast<int>(std::lround(device / r));
    }
    // QWidget::grab gives device pixels on a scaled screen.
    QImage shot() { return host.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    void mouse(QEvent::Type type, QPoint logicalPos, Qt::MouseButtons buttons,
               Qt::MouseButton button = Qt::NoButton) {
        QMouseEvent ev(type, QPointF(logicalPos), QPointF(canvas->mapToGlobal(logicalPos)), button, buttons,
                       Qt::NoModifier);
        QApplication::sendEvent(canvas, &ev);
    }

    QWidget host;
    TImageCC *canvas = nullptr;
    double dpr = 1.0;
};

TEST_F(HiDpiCanvas, FittedPictureKeepsSinglePixelDetail) {
    // Exactly the canvas's device size: best fit is actual size, pixel for pixel.
    const QImage board = checkerboard(kDevW, kDevH);
    canvas->SetPicture(board);
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 1.0);
    EXPECT_EQ(countDifferences(shot(), QRect(0, 0, kDevW, kDevH), [&](int x, int y) { return pixel(board, x, y); }), 0);
    EXPECT_EQ(canvas->CacheBuildCount(), 0);
    EXPECT_TRUE(canvas->IsOpaque());

    // Twice as large: reduced once, into a cache of the device size, and shown as it is.
    const QImage photo = randomPicture(2 * kDevW, 2 * kDevH, 1);
    canvas->SetPicture(photo);
    const QImage img = shot();
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 0.5);
    EXPECT_EQ(canvas->CacheSize(), QSize(kDevW, kDevH));
    QImage want;
    ASSERT_TRUE(ResampleBitmap(want, photo, kDevW, kDevH, vrfStand));
    EXPECT_EQ(countDifferences(img, QRect(0, 0, kDevW, kDevH), [&](int x, int y) { return pixel(want, x, y); }), 0);
}

TEST_F(HiDpiCanvas, ActualSizeAndMagnificationCountDevicePixels) {
    // 100 %: one picture pixel per device pixel, scrolled by picture pixels.
    const QImage big = randomPicture(900, 450, 2);
    canvas->SetPicture(big);
    canvas->ShowPicSize();
    canvas->SetOffsX(100);
    canvas->SetOffsY(50);
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 1.0);
    EXPECT_TRUE(canvas->IsScrollable());
    EXPECT_EQ(canvas->DisplayRect(), QRect(-100, -50, 900, 450));
    EXPECT_NEAR(canvas->ZoomInfo().fitPercent, 600 * 100.0 / 900, 1e-9);
    EXPECT_EQ(countDifferences(shot(), QRect(0, 0, kDevW, kDevH),
                               [&](int x, int y) { return pixel(big, x + 100, y + 50); }),
              0);

    // 150 % (the cache) and 200 % (blocks) of a 200 x 100 picture, centred.
    const QImage small = randomPicture(200, 100, 3);
    canvas->SetPicture(small);
    canvas->SetViewStyle(ccvsFree);
    canvas->SetZoom(1.5);
    EXPECT_EQ(canvas->DisplayRect(), QRect(150, 75, 300, 150));
    QImage want;
    ASSERT_TRUE(ResampleBitmap(want, small, 300, 150, vrfSharp));
    EXPECT_EQ(countDifferences(shot(), QRect(150, 75, 300, 150),
                               [&](int x, int y) { return pixel(want, x - 150, y - 75); }),
              0);
    canvas->SetZoom(2.0);
    EXPECT_EQ(canvas->DisplayRect(), QRect(100, 50, 400, 200));
    EXPECT_EQ(countDifferences(shot(), QRect(100, 50, 400, 200),
                               [&](int x, int y) { return pixel(small, (x - 100) / 2, (y - 50) / 2); }),
              0);
}

TEST_F(HiDpiCanvas, HitTestsAndZoomStepsAgreeWithWhatIsShown) {
    // 240 device pixels wide at actual size: columns 180 .. 419.
    canvas->SetPicture(randomPicture(240, 120, 4));
    ASSERT_EQ(canvas->DisplayRect(), QRect(180, 90, 240, 120));
    const int left = logical(180), right = logical(420);
    EXPECT_EQ(canvas->HitTest(left - 1, 100), 3);
    EXPECT_EQ(canvas->HitTest(left, 100), 0);
    EXPECT_EQ(canvas->HitTest(right - 1, 100), 0);
    EXPECT_EQ(canvas->HitTest(right, 100), 2);

    // Fitted at half size, the zoom steps go on from 50 %.
    canvas->SetPicture(randomPicture(2 * kDevW, 2 * kDevH, 5));
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 0.5);
    EXPECT_TRUE(canvas->CanZoomIn());
    canvas->ZoomIn();
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 0.6);
    EXPECT_EQ(canvas->DisplayRect().width(), 720);
    EXPECT_EQ(canvas->HitTest(logical(300), 10), 1);  // now larger than the canvas
}

TEST_F(HiDpiCanvas, DragFollowsTheMouseInDevicePixels) {
    canvas->SetPicture(randomPicture(2400, 1200, 6));
    canvas->SetViewStyle(ccvsFree);
    canvas->SetZoom(0.5);  // 1200 x 600 shown: two picture pixels per device pixel
    const QImage before = shot();
    const QPoint from(logical(60), logical(60)), to(logical(30), logical(30));
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(canvas->MouseOperate(), ccmoMoving);
    mouse(QEvent::MouseMove, to, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::NoButton, Qt::LeftButton);
    // 30 device pixels of mouse travel move the picture 30 device pixels.
    EXPECT_EQ(canvas->OffsX(), 60);
    EXPECT_EQ(canvas->OffsY(), 60);
    const QImage after = shot();
    EXPECT_EQ(countDifferences(after, QRect(0, 0, kDevW - 30, kDevH - 30),
                               [&](int x, int y) { return pixel(before, x + 30, y + 30); }),
              0);
}

TEST_F(HiDpiCanvas, PeekKeepsThePointUnderTheMouse) {
    const QImage reduced = randomPicture(2 * kDevW, 2 * kDevH, 7);
    const QImage full = reduced.scaled(4 * kDevW, 4 * kDevH);  // stands in for the full decode
    canvas->SetPicture(reduced);  // fitted at 0.5
    canvas->SetMoveStyle(ccmsZoomInView);
    shot();
    QObject::connect(canvas, &TImageCC::ReLoadPic, [&] { canvas->SetPicture(full); });
    // Device pixel (120, 60) shows reduced pixel (240, 120), full pixel (480, 240).
    mouse(QEvent::MouseButtonPress, QPoint(logical(120), logical(60)), Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(canvas->PeekActive());
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 1.0);
    EXPECT_EQ(canvas->OffsX(), 480 - 120);
    EXPECT_EQ(canvas->OffsY(), 240 - 60);
    EXPECT_EQ(pixel(shot(), 120, 60), pixel(full, 480, 240));
    mouse(QEvent::MouseButtonRelease, QPoint(logical(120), logical(60)), Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(canvas->PeekActive());
    EXPECT_EQ(canvas->DisplayRect(), QRect(0, 0, kDevW, kDevH));
}

}  // namespace
