// The canvas widget on the offscreen platform: drawing (centring, blocks at
// two times, the cache and drags), the peek, events, update batching, the
// opaque rule and the zoom interface.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <random>
#include <thread>

#include "controls/ImageCC.h"
#include "controls/Resample.h"

namespace {

constexpr QRgb kBackground = 0xFF0000FFu;  // pure blue; the pictures never use it

QImage randomPicture(int w, int h, unsigned seed) {
    QImage img(w, h, QImage::Format_BGR888);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        uchar *row = img.scanLine(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = static_cast<uchar>(rng() % 200);  // blue below 200: never the background
            row[3 * x + 1] = static_cast<uchar>(rng());
            row[3 * x + 2] = static_cast<uchar>(rng());
        }
    }
    return img;
}

QRgb pixel(const QImage &img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }

// A canvas filling a host whose own background is blue, shown on screen.
class CanvasTest : public testing::Test {
protected:
    void show(int w, int h) {
        host.resize(w, h);
        host.setAutoFillBackground(true);
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, QColor::fromRgb(kBackground));
        host.setPalette(pal);
        canvas = new TImageCC(&host);
        canvas->setGeometry(0, 0, w, h);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    QImage shot() { return host.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButtons buttons, Qt::MouseButton button = Qt::NoButton) {
        QMouseEvent ev(type, QPointF(pos), QPointF(canvas->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(canvas, &ev);
    }

    QWidget host;
    TImageCC *canvas = nullptr;
};

TEST_F(CanvasTest, DefaultsAndEmptyCanvas) {
    TImageCC fresh;
    EXPECT_EQ(fresh.size(), QSize(105, 105));
    EXPECT_EQ(fresh.ViewStyle(), ccvsBest);
    EXPECT_EQ(fresh.MoveStyle(), ccmsScroll);
    EXPECT_EQ(fresh.ViewResampleFilter(), vrfStand);
    EXPECT_EQ(fresh.MouseOperate(), ccmoNone);
    EXPECT_DOUBLE_EQ(fresh.Zoom(), 1.0);
    EXPECT_EQ(fresh.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(fresh.HitTest(10, 10), 0);
    EXPECT_FALSE(fresh.IsScrollable());
    EXPECT_FALSE(fresh.CanZoomIn());
    EXPECT_FALSE(fresh.CanZoomOut());
    EXPECT_TRUE(fresh.DisplayRect().isEmpty());
    fresh.ZoomIn();  // nothing to zoom: no change, no crash
    EXPECT_EQ(fresh.ViewStyle(), ccvsBest);
}

TEST_F(CanvasTest, SmallPictureIsCentredAtActualSize) {
    show(100, 80);
    const QImage pic = randomPicture(40, 30, 1);
    canvas->SetPicture(pic);
    const QImage img = shot();
    EXPECT_EQ(canvas->DisplayRect(), QRect(30, 25, 40, 30));
    EXPECT_EQ(canvas->OffsX(), -30);
    EXPECT_EQ(canvas->OffsY(), -25);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(pixel(img, 30 + x, 25 + y), pixel(pic, x, y)) << x << "," << y;
    EXPECT_EQ(pixel(img, 29, 40), kBackground);
    EXPECT_EQ(pixel(img, 70, 40), kBackground);
    EXPECT_EQ(pixel(img, 50, 24), kBackground);
    EXPECT_EQ(pixel(img, 50, 55), kBackground);
    EXPECT_EQ(canvas->CacheBuildCount(), 0);  // 1:1 draws from the picture itself
    EXPECT_FALSE(canvas->IsOpaque());
}

// At 1:1 the picture's own rows are drawn (made 32-bit a strip at a time):
// every pixel lands exactly, whatever part is scrolled into view, at odd
// widths and past a strip's height.
TEST_F(CanvasTest, ActualSizeShowsTheExactPixelsWhereverItIsScrolled) {
    show(123, 101);
    const QImage pic = randomPicture(301, 197, 9);
    canvas->SetPicture(pic);
    canvas->SetViewStyle(ccvsPicSize);
    const int builds = canvas->CacheBuildCount();
    for (const QPoint offs : {QPoint(0, 0), QPoint(1, 3), QPoint(57, 11), QPoint(178, 96)}) {
        canvas->SetOffsX(offs.x());
        canvas->SetOffsY(offs.y());
        canvas->repaint();
        const QImage img = shot();
        for (int y = 0; y < 101; ++y)
            for (int x = 0; x < 123; ++x)
                ASSERT_EQ(pixel(img, x, y), pixel(pic, offs.x() + x, offs.y() + y)) << offs.x() << "," << offs.y()
                                                                                     << " at " << x << "," << y;
    }
    EXPECT_EQ(canvas->CacheBuildCount(), builds);
}

TEST_F(CanvasTest, TwoTimesDrawsBlocksWithoutFilteringOrCache) {
    show(40, 40);
    const QImage pic = randomPicture(10, 10, 2);
    canvas->SetPicture(pic);
    canvas->SetViewStyle(ccvsFree);
    canvas->SetZoom(2.0);
    QImage img = shot();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(pixel(img, 10 + x, 10 + y), pixel(pic, x / 2, y / 2)) << x << "," << y;
    // Three times, scrolled: the window starts 30 displayed pixels in.
    canvas->SetPicture(randomPicture(30, 30, 3));
    canvas->SetZoom(3.0);
    canvas->SetOffsX(10);
    canvas->SetOffsY(10);
    img = shot();
    const QImage pic3 = randomPicture(30, 30, 3);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(pixel(img, x, y), pixel(pic3, (30 + x) / 3, (30 + y) / 3)) << x << "," << y;
    EXPECT_EQ(canvas->CacheBuildCount(), 0);
}

TEST_F(CanvasTest, ReductionGoesThroughOneCacheRebuiltOnlyWhenStale) {
    show(100, 100);
    const QImage pic = randomPicture(200, 100, 4);
    canvas->SetPicture(pic);  // best fit: 100 x 50 at (0, 25)
    QImage img = shot();
    EXPECT_EQ(canvas->CacheBuildCount(), 1);
    EXPECT_EQ(canvas->CacheSize(), QSize(100, 50));
    QImage want;
    ASSERT_TRUE(ResampleBitmap(want, pic, 100, 50, vrfStand));
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(pixel(img, x, 25 + y), pixel(want, x, y)) << x << "," << y;
    EXPECT_EQ(pixel(img, 50, 24), kBackground);
    canvas->repaint();
    shot();
    EXPECT_EQ(canvas->CacheBuildCount(), 1);
    canvas->resize(80, 100);  // a new size makes it stale
    shot();
    EXPECT_EQ(canvas->CacheBuildCount(), 2);
    EXPECT_EQ(canvas->CacheSize(), QSize(80, 40));
    // Magnifying below two times goes through the bilinear interpolator.
    canvas->SetViewStyle(ccvsFree);
    canvas->SetZoom(1.5);  // 300 x 150, scrolled to the top left corner
    canvas->resize(100, 100);
    img = shot();
    ASSERT_TRUE(ResampleBitmap(want, pic, 300, 150, vrfSharp));
    EXPECT_EQ(canvas->CacheSize(), QSize(300, 150));
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(pixel(img, x, y), pixel(want, x, y)) << x << "," << y;
}

TEST_F(CanvasTest, DragMovesThePictureWithoutRebuildingTheCache) {
    show(200, 150);
    canvas->SetPicture(randomPicture(800, 600, 5));
    canvas->SetViewStyle(ccvsFree);
    canvas->SetZoom(0.5);  // 400 x 300 shown: scrolls both ways
    const QImage before = shot();
    const int builds = canvas->CacheBuildCount();
    ASSERT_TRUE(canvas->IsScrollable());
    mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(canvas->MouseOperate(), ccmoMoving);
    // 10 and 5 screen pixels; the drag factor is 800 / 400 = 2 picture pixels each.
    mouse(QEvent::MouseMove, {90, 95}, Qt::LeftButton);
    EXPECT_EQ(canvas->OffsX(), 20);
    EXPECT_EQ(canvas->OffsY(), 10);
    const QImage after = shot();
    for (int y = 0; y < 145; ++y)
        for (int x = 0; x < 190; ++x)
            ASSERT_EQ(pixel(after, x, y), pixel(before, x + 10, y + 5)) << x << "," << y;
    mouse(QEvent::MouseButtonRelease, {90, 95}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(canvas->MouseOperate(), ccmoNone);
    EXPECT_EQ(canvas->CacheBuildCount(), builds);
    // Dragging far past the end stops at the last column.
    mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, {-900, 100}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {-900, 100}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(canvas->OffsX(), 800 * (400 - 200) / 400);
    EXPECT_EQ(canvas->DisplayRect(), QRect(-200, -5, 400, 300));
}

TEST_F(CanvasTest, PressOnAFittingPictureStartsNoDrag) {
    show(200, 150);
    canvas->SetPicture(randomPicture(100, 100, 6));
    mouse(QEvent::MouseButtonPress, {100, 70}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(canvas->MouseOperate(), ccmoNone);
    mouse(QEvent::MouseButtonRelease, {100, 70}, Qt::NoButton, Qt::LeftButton);
}

TEST_F(CanvasTest, PeekShowsActualPixelsUnderTheMouseAndRestores) {
    show(400, 300);
    const QImage reduced = randomPicture(800, 600, 7);
    const QImage full = reduced.scaled(1600, 1200);  // stands in for the full decode
    canvas->SetPicture(reduced);  // best fit: 400 x 300, scale 0.5
    canvas->SetMoveStyle(ccmsZoomInView);
    shot();
    const int builds = canvas->CacheBuildCount();
    int reloads = 0;
    QObject::connect(canvas, &TImageCC::ReLoadPic, [&] {
        ++reloads;
        canvas->SetPicture(full);
    });
    QSignalSpy styleEvents(canvas, &TImageCC::OnViewStyleChange);
    mouse(QEvent::MouseButtonPress, {100, 80}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(canvas->PeekActive());
    EXPECT_DOUBLE_EQ(canvas->Scale(), 1.0);
    EXPECT_EQ(canvas->ViewStyle(), ccvsFree);
    // Point (100, 80) is reduced pixel (200, 160), full pixel (400, 320).
    EXPECT_EQ(canvas->OffsX(), 300);
    EXPECT_EQ(canvas->OffsY(), 240);
    EXPECT_EQ(pixel(shot(), 100, 80), pixel(full, 400, 320));
    EXPECT_EQ(canvas->MouseOperate(), ccmoMoving);  // and it can be dragged meanwhile
    mouse(QEvent::MouseButtonRelease, {100, 80}, Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(canvas->PeekActive());
    EXPECT_EQ(canvas->ViewStyle(), ccvsBest);
    EXPECT_EQ(styleEvents.count(), 0);
    EXPECT_EQ(canvas->DisplayRect(), QRect(0, 0, 400, 300));
    shot();
    EXPECT_EQ(canvas->CacheBuildCount(), builds);  // the old cache still fits
}

TEST_F(CanvasTest, NoPeekWhenAtActualSizeOrOutsideThePicture) {
    show(400, 300);
    canvas->SetPicture(randomPicture(200, 100, 8));  // 1:1, centred at (100, 100)
    canvas->SetMoveStyle(ccmsZoomInView);
    QSignalSpy reloads(canvas, &TImageCC::ReLoadPic);
    mouse(QEvent::MouseButtonPress, {150, 150}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {150, 150}, Qt::NoButton, Qt::LeftButton);
    canvas->SetPicture(randomPicture(800, 600, 8));  // fitted at 0.5 ...
    canvas->SetViewStyle(ccvsFitWidth);              // ... 400 x 300
    mouse(QEvent::MouseButtonPress, {150, 150}, Qt::RightButton, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, {150, 150}, Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(reloads.count(), 0);
    EXPECT_FALSE(canvas->PeekActive());
}

TEST_F(CanvasTest, ViewStyleEventsAndOneRepaintPerBatch) {
    show(100, 100);
    canvas->SetPicture(randomPicture(300, 300, 9));
    shot();
    QSignalSpy styleEvents(canvas, &TImageCC::OnViewStyleChange);
    canvas->SetViewStyle(ccvsBest);  // unchanged
    EXPECT_EQ(styleEvents.count(), 0);
    canvas->SetViewStyle(ccvsFitScreen);
    EXPECT_EQ(styleEvents.count(), 1);
    canvas->ShowPicSize();
    canvas->ShowPicSize();
    EXPECT_EQ(styleEvents.count(), 2);
    EXPECT_EQ(canvas->ViewStyle(), ccvsPicSize);

    const int builds = canvas->CacheBuildCount();
    canvas->BeginUpdate();
    canvas->BeginUpdate();
    canvas->SetViewStyle(ccvsFree);
    canvas->SetZoom(0.5);
    canvas->SetViewResampleFilter(vrfSmooth);
    canvas->SetOffsX(3);
    canvas->EndUpdate(false);
    EXPECT_EQ(canvas->UpdateCount(), 1);
    EXPECT_EQ(canvas->CacheBuildCount(), builds);  // still held
    canvas->EndUpdate(false);
    EXPECT_EQ(canvas->CacheBuildCount(), builds + 1);  // one repaint, one rebuild
    canvas->EndUpdate(false);                          // at 0: nothing
    EXPECT_EQ(canvas->UpdateCount(), 0);
    canvas->BeginUpdate();
    canvas->BeginUpdate();
    canvas->SetZoom(0.25);
    canvas->EndUpdate(true);
    EXPECT_EQ(canvas->UpdateCount(), 0);
    EXPECT_EQ(canvas->CacheBuildCount(), builds + 2);
}

TEST_F(CanvasTest, ZoomCommandsSwitchToFreeAndStopAtTheFitSize) {
    show(1100, 1100);
    canvas->SetPicture(randomPicture(1000, 1000, 10));
    canvas->ShowPicSize();
    QSignalSpy styleEvents(canvas, &TImageCC::OnViewStyleChange);
    canvas->ZoomIn();
    EXPECT_EQ(canvas->ViewStyle(), ccvsFree);
    EXPECT_EQ(styleEvents.count(), 1);
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 1.1);  // the fit size
    canvas->ZoomIn();
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 1.2);
    EXPECT_EQ(styleEvents.count(), 1);
    canvas->ZoomOut();
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 1.1);
    canvas->ZoomOut();
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 1.0);
    EXPECT_TRUE(canvas->CanZoomIn());
    EXPECT_TRUE(canvas->CanZoomOut());
    canvas->SetZoom(10.0);
    EXPECT_FALSE(canvas->CanZoomIn());
    canvas->ZoomIn();
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 10.0);
    canvas->SetZoom(0.05);
    EXPECT_FALSE(canvas->CanZoomOut());
}

TEST_F(CanvasTest, ZoomReadRules) {
    show(200, 200);
    canvas->SetPicture(randomPicture(1000, 50, 11));
    canvas->SetViewStyle(ccvsFree);
    canvas->SetZoom(3.14159);
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 3.1);
    EXPECT_DOUBLE_EQ(canvas->Scale(), 3.14159);
    canvas->SetZoom(2.71828);
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 2.71828);
    // A 1000-pixel decode of a 4000-pixel file at internal scale 0.5.
    canvas->SetSrcImgWidth(4000);
    canvas->SetZoom(0.125);
    EXPECT_DOUBLE_EQ(canvas->Scale(), 0.5);
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 0.125);
    EXPECT_EQ(canvas->DisplayRect().width(), 500);
    // Nonsense values are ignored.
    canvas->SetZoom(0.0);
    canvas->SetZoom(-2.0);
    canvas->SetZoom(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(canvas->Scale(), 0.5);
}

TEST_F(CanvasTest, FittedStylesReadTheirZoom) {
    show(400, 300);
    canvas->SetPicture(randomPicture(1600, 1200, 12));
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 0.25);
    canvas->SetViewStyle(ccvsPicSize);
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 1.0);
}

TEST_F(CanvasTest, HitTestAndCursors) {
    show(800, 600);
    canvas->SetPicture(randomPicture(400, 300, 13));
    EXPECT_EQ(canvas->HitTest(100, 5), 3);
    EXPECT_EQ(canvas->HitTest(700, 590), 2);
    EXPECT_EQ(canvas->HitTest(400, 300), 0);
    EXPECT_FALSE(canvas->IsScrollable());
    canvas->SetViewStyle(ccvsFree);
    canvas->SetZoom(1.5);  // 600 x 450: still fits
    EXPECT_EQ(canvas->HitTest(400, 300), 0);
    canvas->SetZoom(2.5);  // 1000 x 750: scrolls
    EXPECT_EQ(canvas->HitTest(400, 300), 1);
    EXPECT_TRUE(canvas->IsScrollable());
    // Without a hook: the hand over a scrollable picture.
    mouse(QEvent::MouseMove, {400, 300}, Qt::NoButton);
    EXPECT_EQ(canvas->cursor().shape(), Qt::PointingHandCursor);
    std::vector<int> asked;
    canvas->SetOnGetCursor([&](uint8_t kind) {
        asked.push_back(kind);
        return QCursor(kind == 1 ? Qt::OpenHandCursor : Qt::CrossCursor);
    });
    mouse(QEvent::MouseMove, {401, 300}, Qt::NoButton);
    EXPECT_EQ(canvas->cursor().shape(), Qt::OpenHandCursor);
    canvas->SetZoom(1.0);
    mouse(QEvent::MouseMove, {10, 300}, Qt::NoButton);
    EXPECT_EQ(canvas->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(asked, (std::vector<int>{1, 3}));
}

TEST_F(CanvasTest, OpaqueOnlyWhenAnUntransparentPictureCoversTheControl) {
    show(400, 300);
    canvas->SetPicture(randomPicture(800, 600, 14));  // fitted to exactly 400 x 300
    EXPECT_TRUE(canvas->IsOpaque());
    EXPECT_TRUE(canvas->testAttribute(Qt::WA_OpaquePaintEvent));
    canvas->SetTransparent(true);
    EXPECT_FALSE(canvas->IsOpaque());
    canvas->SetTransparent(false);
    canvas->SetPicture(randomPicture(800, 500, 14));  // 400 x 250: leaves bands
    EXPECT_FALSE(canvas->IsOpaque());
    EXPECT_FALSE(canvas->testAttribute(Qt::WA_OpaquePaintEvent));
    canvas->Clear();
    EXPECT_FALSE(canvas->IsOpaque());
}

TEST_F(CanvasTest, ClearEmptiesPictureAndCache) {
    show(100, 100);
    canvas->SetPicture(randomPicture(300, 200, 15));
    shot();
    ASSERT_FALSE(canvas->CacheSize().isEmpty());
    canvas->Clear();
    EXPECT_TRUE(canvas->Picture().isEmpty());
    EXPECT_TRUE(canvas->CacheSize().isEmpty());
    EXPECT_FALSE(canvas->CacheStale());
    const QImage img = shot();
    EXPECT_EQ(pixel(img, 50, 50), kBackground);
}

TEST_F(CanvasTest, PaintingSkipsWhileAWriterHoldsThePicture) {
    show(100, 100);
    canvas->SetPicture(randomPicture(300, 200, 16));
    shot();
    const int builds = canvas->CacheBuildCount();
    {
        QMutexLocker writer(&canvas->PictureLock());
        canvas->SetZoom(0.2);  // repaints at once: must not wait for the lock
        canvas->SetViewStyle(ccvsFree);
        EXPECT_EQ(canvas->CacheBuildCount(), builds);
    }
    // The skipped frame is painted once the writer is done, without being asked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return canvas->CacheBuildCount() == builds + 1; }, 5000));
}

TEST_F(CanvasTest, ChangesReportedFromAWorkerThreadArriveOnTheInterfaceThread) {
    show(100, 100);
    canvas->SetPicture(randomPicture(300, 200, 17));
    shot();
    const int builds = canvas->CacheBuildCount();
    std::thread worker([this] {
        canvas->BeginUpdate();
        {
            QMutexLocker lock(&canvas->PictureLock());
            canvas->Picture().assign(randomPicture(500, 100, 18));
        }
        canvas->EndUpdate(false);  // reaches 0: the repaint is queued, not run here
    });
    worker.join();
    EXPECT_EQ(canvas->CacheBuildCount(), builds);
    EXPECT_TRUE(QTest::qWaitFor([&] { return canvas->CacheBuildCount() == builds + 1; }, 5000));
    EXPECT_EQ(canvas->CacheSize(), QSize(100, 20));
}

TEST_F(CanvasTest, ClickAndEnterLeaveEvents) {
    show(100, 100);
    QSignalSpy clicks(canvas, &TImageCC::OnClick);
    QSignalSpy downs(canvas, &TImageCC::OnMouseDown);
    QSignalSpy ups(canvas, &TImageCC::OnMouseUp);
    QSignalSpy enters(canvas, &TImageCC::OnMouseEnter);
    QSignalSpy leaves(canvas, &TImageCC::OnMouseLeave);
    mouse(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {5, 5}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(downs.count(), 1);
    EXPECT_EQ(ups.count(), 1);
    mouse(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {150, 5}, Qt::NoButton, Qt::LeftButton);  // released outside
    EXPECT_EQ(clicks.count(), 1);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(canvas, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(canvas, &leave);
    EXPECT_EQ(enters.count(), 1);
    EXPECT_EQ(leaves.count(), 1);
}

// Pixels of `rect` in `img` that are not the host's background.
int inked(const QImage &img, const QRect &rect) {
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) n += pixel(img, x, y) != kBackground;
    return n;
}

TEST_F(CanvasTest, MessageIsCentredWithoutAPictureAndANoteOverOne) {
    show(300, 120);
    const QString why = QStringLiteral("无法显示图片：文件已损坏");
    canvas->SetMessage(why);
    EXPECT_EQ(canvas->Message(), why);
    QImage img = shot();
    // One line in the middle, nothing above or below it.
    EXPECT_GT(inked(img, QRect(60, 45, 180, 30)), 20);
    EXPECT_EQ(inked(img, QRect(0, 0, 300, 30)), 0);
    EXPECT_EQ(inked(img, QRect(0, 90, 300, 30)), 0);
    // Light text: the host's blue reads as a dark background.
    int lightest = 0;
    for (int y = 45; y < 75; ++y)
        for (int x = 60; x < 240; ++x) lightest = std::max(lightest, qRed(pixel(img, x, y)));
    EXPECT_GT(lightest, 0x80);

    canvas->Clear();
    EXPECT_TRUE(canvas->Message().isEmpty());
    EXPECT_EQ(inked(shot(), QRect(0, 0, 300, 120)), 0);

    // Over a picture: a note along the bottom edge; the rest of the picture as it was.
    QImage pic(300, 120, QImage::Format_BGR888);
    pic.fill(QColor(200, 200, 40));
    canvas->SetPicture(pic);
    const QImage before = shot();
    canvas->SetMessage(QStringLiteral("图片不完整，只显示了能解码的部分"));
    img = shot();
    EXPECT_EQ(img.copy(0, 0, 300, 60), before.copy(0, 0, 300, 60));
    EXPECT_NE(img.copy(0, 80, 300, 40), before.copy(0, 80, 300, 40));
    canvas->SetMessage(QString());
    EXPECT_EQ(shot(), before);
}

}  // namespace
