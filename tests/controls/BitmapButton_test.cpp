// The bitmap button: which cell shows in which state, the fuchsia key of
// pictures without alpha, clicks, focus, and glyph strips rendered for the
// screen's device pixel ratio. Runs once per ratio (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "controls/BitmapButton.h"

namespace {

constexpr int kCell = 10;
const QColor kCellColours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
const QColor kBackground(0x40, 0x40, 0x40);

QImage cellsPicture(int cells, int cellWidth = kCell) {
    QImage img(cells * cellWidth, kCell, QImage::Format_RGB32);
    for (int i = 0; i < cells; ++i) {
        QPainter p(&img);
        p.fillRect(i * cellWidth, 0, cellWidth, kCell, kCellColours[i % 5]);
    }
    return img;
}

struct Host {
    QWidget parent;
    TBitmapButton *button;
    Host() {
        parent.resize(120, 60);
        parent.setAutoFillBackground(true);
        QPalette pal = parent.palette();
        pal.setColor(QPalette::Window, kBackground);
        parent.setPalette(pal);
        button = new TBitmapButton(&parent);
        button->move(10, 10);
        parent.show();
    }
    // The colour on screen at the button's logical point (x, y).
    QColor at(int x, int y) {
        const QImage img = parent.grab().toImage();
        const qreal r = img.devicePixelRatio();
        return img.pixelColor(int((button->x() + x) * r), int((button->y() + y) * r));
    }
    void enter() {
        const QPointF p(2, 2);
        QEnterEvent e(p, p, button->mapToGlobal(p));
        QApplication::sendEvent(button, &e);
    }
};

struct StateRow {
    const char *name;
    int pictureCells;
    int glyphCount;
    bool down, hover, press, release, disable;
    int expectedCell;  // -1: nothing drawn, the parent shows
};

const StateRow kStateRows[] = {
    {"normal", 4, 4, false, false, false, false, false, 0},
    {"hover", 4, 4, false, true, false, false, false, 1},
    {"press", 4, 4, false, true, true, false, false, 2},
    {"release_inside", 4, 4, false, true, true, true, false, 1},
    {"down", 4, 4, true, false, false, false, false, 2},
    {"down_hover", 4, 4, true, true, false, false, false, 2},
    {"disabled_four_cells", 4, 4, false, true, false, false, true, 3},
    {"disabled_five_cells_keeps_last_look", 5, 5, false, true, false, false, true, 1},
    // Cell 3 lies outside a three-cell picture.
    {"disabled_three_cells_keeps_last_look", 3, 3, false, false, false, false, true, 0},
    {"glyph_count_zero_is_one_and_never_changes", 1, 0, false, true, true, false, false, 0},
    {"down_with_two_cells_draws_nothing", 2, 2, true, false, false, false, false, -1},
};

class BitmapButtonState : public ::testing::TestWithParam<StateRow> {};

TEST_P(BitmapButtonState, ShowsTheCellOfItsState) {
    const StateRow &row = GetParam();
    Host h;
    TBitmapButton &b = *h.button;
    b.SetGlyphCount(row.glyphCount);
    b.SetPicture(QPixmap::fromImage(cellsPicture(row.pictureCells)), false);
    ASSERT_EQ(b.GlyphCount(), std::max(1, row.glyphCount));
    b.SetDown(row.down);
    if (row.hover) h.enter();
    if (row.press) QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
    if (row.release) QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(5, 5));
    if (row.disable) b.setEnabled(false);
    EXPECT_EQ(b.VisibleCell(), row.expectedCell);
    const QColor want = row.expectedCell < 0 ? kBackground : kCellColours[row.expectedCell];
    EXPECT_EQ(h.at(5, 5), want);
}

INSTANTIATE_TEST_SUITE_P(Cells, BitmapButtonState, ::testing::ValuesIn(kStateRows),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(BitmapButton, CreatedSizeAndAutoSize) {
    Host h;
    TBitmapButton &b = *h.button;
    EXPECT_EQ(b.size(), QSize(44, 20));
    EXPECT_EQ(b.focusPolicy(), Qt::NoFocus);
    b.SetPicture(QPixmap::fromImage(cellsPicture(4, 16)), false);
    EXPECT_EQ(b.size(), QSize(44, 20));
    b.SetAutoSize(true);
    EXPECT_EQ(b.size(), QSize(16, kCell));
    b.SetGlyphCount(2);
    EXPECT_EQ(b.size(), QSize(32, kCell));
    // A picture narrower than its cell count: no cell, no size of zero, nothing drawn.
    b.SetGlyphCount(4);
    b.SetPicture(QPixmap::fromImage(cellsPicture(1, 3)), false);
    EXPECT_EQ(b.CellWidth(), 0);
    EXPECT_EQ(b.size(), QSize(16, kCell));
    EXPECT_EQ(b.VisibleCell(), -1);
}

// A button wider than its cell shows only that cell, PNG or not.
TEST(BitmapButton, WiderThanOneCellShowsOnlyTheCell) {
    for (bool alpha : {false, true}) {
        Host h;
        h.button->SetPicture(QPixmap::fromImage(cellsPicture(4)), alpha);
        EXPECT_EQ(h.at(kCell + 5, 5), kBackground) << "alpha " << alpha;
        EXPECT_EQ(h.at(5, 5), kCellColours[0]);
    }
}

TEST(BitmapButton, FuchsiaIsTransparentOnlyWithoutAlpha) {
    QImage img = cellsPicture(4);
    {
        QPainter p(&img);
        p.fillRect(3, 3, 4, 4, QColor(255, 0, 255));
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bmp = dir.filePath("glyphs.bmp"), png = dir.filePath("glyphs.png");
    ASSERT_TRUE(img.save(bmp) && img.save(png));

    for (bool transparent : {false, true}) {
        Host h;
        h.button->SetTransparent(transparent);
        ASSERT_TRUE(h.button->LoadPicture(bmp));
        EXPECT_FALSE(h.button->PictureHasAlpha());
        EXPECT_EQ(h.at(5, 5), kBackground);
        EXPECT_EQ(h.at(1, 1), kCellColours[0]);
    }
    Host h;
    ASSERT_TRUE(h.button->LoadPicture(png));
    EXPECT_TRUE(h.button->PictureHasAlpha());
    EXPECT_EQ(h.at(5, 5), QColor(255, 0, 255));
    EXPECT_FALSE(h.button->LoadPicture(dir.filePath("missing.png")));
}

TEST(BitmapButton, ClicksOnReleaseInsideAndKeepsTheFocusAway) {
    QWidget window;
    window.setFocusPolicy(Qt::StrongFocus);
    window.resize(200, 100);
    auto *b = new TBitmapButton(&window);
    b->SetPicture(QPixmap::fromImage(cellsPicture(4)), false);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.setFocus();
    ASSERT_EQ(QApplication::focusWidget(), &window);
    QSignalSpy clicks(b, &TBitmapButton::clicked);

    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(QApplication::focusWidget(), &window);

    // Slid off before letting go: no click.
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(150, 5));
    EXPECT_EQ(clicks.count(), 1);
    // A release without a press on the button, and other buttons: no click.
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(b, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1);
    // Disabled: no click.
    b->setEnabled(false);
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1);
}

TEST(BitmapButton, EnterAndLeaveSignalOnlyWhenItReacts) {
    Host h;
    QSignalSpy enters(h.button, &TBitmapButton::mouseEnter);
    QSignalSpy leaves(h.button, &TBitmapButton::mouseLeave);
    h.enter();  // no picture yet
    h.button->SetPicture(QPixmap::fromImage(cellsPicture(4)), false);
    h.enter();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(h.button, &leave);
    EXPECT_EQ(enters.count(), 1);
    EXPECT_EQ(leaves.count(), 1);
    EXPECT_FALSE(h.button->Hot());
    EXPECT_EQ(h.button->VisibleCell(), 0);
}

// The glyph strip is rendered for the device pixels: at ratio 2 the cell's
// last device column is still the cell's own colour, not a blend.
TEST(BitmapButton, SvgGlyphsAreRenderedForTheDevicePixels) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString svg = dir.filePath("cells.svg");
    QFile f(svg);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='10' viewBox='0 0 40 10'>"
            "<rect x='0' y='0' width='10' height='10' fill='#ff0000'/>"
            "<rect x='10' y='0' width='10' height='10' fill='#00ff00'/>"
            "<rect x='20' y='0' width='10' height='10' fill='#0000ff'/>"
            "<rect x='30' y='0' width='10' height='10' fill='#ffff00'/></svg>");
    f.close();

    Host h;
    TBitmapButton &b = *h.button;
    b.SetAutoSize(true);
    ASSERT_TRUE(b.LoadSvgPicture(svg, QSize(40, 10)));
    const qreal r = b.devicePixelRatioF();
    EXPECT_EQ(b.Picture().devicePixelRatio(), r);
    EXPECT_EQ(b.Picture().width(), qRound(40 * r));
    EXPECT_EQ(b.size(), QSize(10, 10));
    EXPECT_TRUE(b.PictureHasAlpha());
    h.enter();
    const QImage img = b.grab().toImage();
    ASSERT_EQ(img.width(), qRound(10 * r));
    EXPECT_EQ(img.pixelColor(img.width() - 1, img.height() / 2), QColor(Qt::green));
    EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::green));
    EXPECT_FALSE(b.LoadSvgPicture(dir.filePath("none.svg"), QSize(40, 10)));
}

TEST(BitmapButton, ProjectGlyphsLoad) {
    for (const char *name : {"btn-del", "btn-next", "btn-menu", "arrow-left", "arrow-right"}) {
        TBitmapButton b;
        const bool arrow = QByteArray(name).startsWith("arrow");
        const QSize size = arrow ? QSize(4 * 77, 77) : QSize(4 * 28, 28);
        EXPECT_TRUE(b.LoadSvgPicture(QStringLiteral(":/glyphs/%1.svg").arg(name), size)) << name;
        EXPECT_EQ(b.CellWidth(), size.height()) << name;
    }
}

}  // namespace
