// The strip in the real main window: the neighbours drawn as the user steps,
// clicks and drags over the labels, the buttons, rapid stepping, an archive
// that hands out its entries late, and device pixels (the program runs again
// at ratio 2, see CMakeLists.txt).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "../browse/ViewerTestSupport.h"
#include "browse/Navigation.h"
#include "browse/TfmView.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "controls/BitmapButton.h"
#include "controls/ImageCC.h"
#include "strip/StripDock.h"
#include "view/LaterCommands.h"
#include "view/ViewerMouse.h"
#include "view/WindowModes.h"
#include "strip/StripPlan.h"
#include "strip/StripThumbnailer.h"
#include "strip/ViewBanner.h"

using namespace viewer_test;
using namespace StripPlan;

namespace {

const auto *const kCodec = testing::AddGlobalTestEnvironment(new CodecEnvironment);
constexpr int kWaitMs = 20000;
const QColor kPlaceholder(0x3a, 0x3d, 0x42);  // the empty slot's backdrop (placeholder.svg)

QColor colourOf(int i) { return QColor::fromHsv((i * 37) % 360, 255, 200 + (i % 2) * 55); }

class StripTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        ASSERT_TRUE(QDir(tmp_.path()).mkdir("pics"));
        view_ = std::make_unique<TfmView>(nullptr, tmp_.filePath("VelaGVZeriduv.ini"));
        view_->resize(900, 600);
        view_->show();
        strip_ = view_->Strip();
        core_ = view_->Core();
    }
    void TearDown() override {
        if (view_) view_->Shutdown();
        view_.reset();
        BindCodec();  // the window's shutdown unbinds it; the other tests need it
    }
    // `n` pictures of flat colours colourOf(i), wider than high.
    void makePictures(int n, int w = 60, int h = 40) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(WritePicture(pic(i), w, h, colourOf(i)));
    }
    QString pic(int i) const { return tmp_.filePath(QStringLiteral("pics/p%1.png").arg(i, 2, 10, QChar('0'))); }
    void open(int i) {
        core_->OpenRequest(pic(i), false, TViewerCore::okFile);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !core_->Busy() && core_->ShownPath() == pic(i); }, kWaitMs));
    }
    // The colour at the middle of a slot, in the banner's device pixels.
    QColor slotColour(int slot) const {
        const QImage &b = strip_->Banner();
        const QPointF c = QRectF(SlotRect(slot)).center() * b.devicePixelRatio();
        return b.pixelColor(c.toPoint());
    }
    QColor expectedColour(int slot, int current, int count) const {
        const int i = SlotIndices(current, count)[size_t(slot)];
        return i < 0 ? kPlaceholder : colourOf(i);
    }
    // Waits until every slot shows what it should and no job is pending.
    bool slotsShow(int current, int count) {
        return QTest::qWaitFor(
            [&] {
                if (strip_->PendingThumbnails() > 0 || strip_->ShownIndex() != current) return false;
                for (int s = 0; s < kSlots; ++s)
                    if (!Near(slotColour(s), expectedColour(s, current, count), 24)) return false;
                return true;
            },
            kWaitMs);
    }
    void dumpSlots(int current, int count) const {
        for (int s = 0; s < kSlots; ++s)
            ADD_FAILURE() << "slot " << s << " shows " << slotColour(s).name().toStdString() << ", expected "
                          << expectedColour(s, current, count).name().toStdString();
    }

    QTemporaryDir tmp_;
    std::unique_ptr<TfmView> view_;
    TfrmViewBanner *strip_ = nullptr;
    TViewerCore *core_ = nullptr;
};

TEST_F(StripTest, NeighboursFollowTheCurrentPicture) {
    makePictures(9);
    open(0);
    if (!slotsShow(0, 9)) dumpSlots(0, 9);
    // Step by one (five slots move), by three, back, and jumps of seven or more.
    for (int target : {1, 4, 3, 8, 0, 7}) {
        core_->Navigate(navAbsoluteBase + target);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !core_->Busy() && core_->List().Index() == target; }, kWaitMs));
        if (!slotsShow(target, 9)) dumpSlots(target, 9);
    }
}

// The list may move on before the canvas does (a load on its way): the
// centre shows the canvas's picture, and a step later that picture must not
// be copied into the slot of the entry the list had at the centre.
TEST_F(StripTest, CentreIsNeverCopiedUnderAnotherName) {
    makePictures(9);
    open(0);
    ASSERT_TRUE(slotsShow(0, 9));
    core_->List().SetIndex(4);
    strip_->ShowStrip(4);
    core_->List().SetIndex(5);
    strip_->ShowStrip(5);
    // The two steps may come close enough to count as stepping through: the
    // neighbours then wait for the quiet moment. Either way slot 2 ends up
    // with picture 4's own thumbnail, never the canvas's picture.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return strip_->PendingThumbnails() == 0 && !strip_->HoldingThumbnails() &&
                   Near(slotColour(2), colourOf(4), 24);
        },
        kWaitMs))
        << slotColour(2).name().toStdString();
}

TEST_F(StripTest, OnePictureShowsSixPlaceholdersWithoutAThread) {
    makePictures(1);
    QSignalSpy settled(strip_, &TfrmViewBanner::SlotsSettled);
    open(0);
    EXPECT_TRUE(slotsShow(0, 1));
    EXPECT_EQ(strip_->Thumbnailer()->ActiveThreads(), 0);
    EXPECT_GE(settled.count(), 1);
}

TEST_F(StripTest, FlashNeighbourShowsItsIconAndABadFileThePlaceholder) {
    makePictures(1);
    QFile swf(tmp_.filePath("pics/p01.swf"));
    ASSERT_TRUE(swf.open(QIODevice::WriteOnly));
    swf.write("FWS not really a movie");
    swf.close();
    QFile bad(tmp_.filePath("pics/p02.jpg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\xFF\xD8\xFF\xE0 this is no JPEG");
    bad.close();
    open(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip_->PendingThumbnails() == 0 && strip_->ShownIndex() == 0; }, kWaitMs));
    EXPECT_EQ(strip_->DrawnEntries()[4], tmp_.filePath("pics/p01.swf"));
    const QImage &b = strip_->Banner();
    const QColor iconRed = b.pixelColor((QPointF(SlotRect(4).topLeft() + QPoint(4, 4)) * b.devicePixelRatio()).toPoint());
    EXPECT_TRUE(Near(iconRed, QColor(0xc8, 0x10, 0x2e), 24)) << iconRed.name().toStdString();
    EXPECT_EQ(strip_->DrawnEntries()[5], tmp_.filePath("pics/p02.jpg"));
    EXPECT_TRUE(Near(slotColour(5), kPlaceholder, 8));
}

// 100 steps in a row, faster than the thumbnails can follow: the strip ends
// showing the right seven pictures and no drawing thread is left.
TEST_F(StripTest, RapidStepsEndRightWithNoThreadLeft) {
    constexpr int kCount = 12;
    makePictures(kCount, 900, 600);
    open(0);
    for (int step = 0; step < 100; ++step) {
        core_->Navigate(navNext);  // wraps around at the end
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !core_->Busy(); }, kWaitMs));
    const int current = core_->List().Index();
    if (!slotsShow(current, kCount)) dumpSlots(current, kCount);
    EXPECT_TRUE(strip_->Thumbnailer()->WaitForDone(kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([] { return ThreadsNamed(TStripThumbnailer::kThreadName).isEmpty(); }, kWaitMs))
        << ThreadsNamed(TStripThumbnailer::kThreadName).join(' ').toStdString();
}

// Stepping on as soon as each picture shows (a held key, a benchmark): the
// neighbours wait for a quiet moment, so no job starts for a picture only
// passed over; when the steps stop every slot fills, also when the strip was
// hidden meanwhile.
TEST_F(StripTest, QuickStepsStartNoJobForPicturesPassedOver) {
    constexpr int kCount = 20;
    makePictures(kCount, 900, 600);
    open(0);
    ASSERT_TRUE(slotsShow(0, kCount));
    QStringList started;
    QObject::connect(strip_->Thumbnailer(), &TStripThumbnailer::Started, strip_, [&](const QString &e) { started << e; });
    const auto step = [&] {
        QSignalSpy shown(core_, &TViewerCore::LoadCompleted);
        core_->Navigate(navNext);
        return shown.wait(kWaitMs);
    };
    for (int i = 1; i <= 10; ++i) ASSERT_TRUE(step()) << i;
    if (!slotsShow(10, kCount)) dumpSlots(10, kCount);
    // The first step came after a pause and may draw its new neighbour (4);
    // 5 and 6 were neighbours only of pictures passed over.
    QStringList allowed{pic(4)};
    for (int i : {7, 8, 9, 11, 12, 13}) allowed << pic(i);
    for (const QString &e : started) EXPECT_TRUE(allowed.contains(e)) << e.toStdString();
    EXPECT_TRUE(started.contains(pic(13)));

    for (int i = 11; i <= 13; ++i) ASSERT_TRUE(step()) << i;
    strip_->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !strip_->HoldingThumbnails(); }, kWaitMs));
    strip_->show();
    if (!slotsShow(13, kCount)) dumpSlots(13, kCount);
}

TEST_F(StripTest, ClickAndDragOverTheLabels) {
    makePictures(12);
    open(5);
    const auto releaseAt = [&](int pressSlot, QPoint panelPoint) {
        QWidget *label = strip_->Label(pressSlot);
        QTest::mousePress(label, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(label, Qt::LeftButton, {}, panelPoint - label->pos());
    };
    struct Row {
        const char *name;
        int pressSlot;
        QPoint release;  // in the panel
        int expected;    // index afterwards
    };
    const Row rows[] = {
        {"click_after_two", 5, {385, 20}, 7},
        {"click_centre", 3, {320, 20}, 7},
        {"drag_last_onto_centre", 6, {320, 20}, 10},
        {"gap_does_nothing", 0, {344, 20}, 10},
        {"drag_first_onto_slot_4_right_edge", 0, {372, 20}, 6},
        {"click_before_one", 2, {280, 20}, 5},
    };
    for (const Row &row : rows) {
        releaseAt(row.pressSlot, row.release);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !core_->Busy() && strip_->ShownIndex() == row.expected; }, kWaitMs))
            << row.name << ": at " << core_->List().Index();
        EXPECT_EQ(strip_->PressedTag(), kNoPress) << row.name;
    }
}

TEST_F(StripTest, ButtonsRunTheirCommandsAndCloseTheTips) {
    makePictures(4, 3000, 2000);
    open(1);
    int tipsClosed = 0;
    core_->Hooks().closeTips = [&] { ++tipsClosed; };
    QStringList called;
    strip_->deleteFile = [&] { called << "delete"; };
    strip_->rotateLeft = [&] { called << "rotl"; };
    strip_->rotateRight = [&] { called << "rotr"; };
    strip_->slideshow = [&] { called << "slide"; };
    strip_->popupMenu = [&](QPoint) { called << "menu"; };
    const auto click = [&](int tag) {
        TBitmapButton *b = strip_->Button(tag);
        ASSERT_TRUE(b);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    };

    EXPECT_TRUE(strip_->Button(TfrmViewBanner::btOriSize)->isVisible());  // best fit at start
    EXPECT_FALSE(strip_->Button(TfrmViewBanner::btFitSize)->isVisible());
    for (int tag : {TfrmViewBanner::btDel, TfrmViewBanner::btRotateLeft, TfrmViewBanner::btRotateRight,
                    TfrmViewBanner::btSlide, TfrmViewBanner::btMenu})
        click(tag);
    EXPECT_EQ(called, (QStringList{"delete", "rotl", "rotr", "slide", "menu"}));
    click(TfrmViewBanner::btNext);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !core_->Busy() && core_->List().Index() == 2; }, kWaitMs));
    click(TfrmViewBanner::btPrev);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !core_->Busy() && core_->List().Index() == 1; }, kWaitMs));
    click(TfrmViewBanner::btOriSize);
    EXPECT_EQ(view_->Panel()->Canvas()->ViewStyle(), ccvsPicSize);
    EXPECT_TRUE(strip_->Button(TfrmViewBanner::btFitSize)->isVisible());
    EXPECT_FALSE(strip_->Button(TfrmViewBanner::btOriSize)->isVisible());
    click(TfrmViewBanner::btZoomOut);
    EXPECT_EQ(view_->Panel()->Canvas()->ViewStyle(), ccvsFree);
    click(TfrmViewBanner::btFitSize);
    EXPECT_EQ(view_->Panel()->Canvas()->ViewStyle(), ccvsBest);
    EXPECT_TRUE(strip_->Button(TfrmViewBanner::btOriSize)->isVisible());
    // Ten clicks; the two that step close the tips once more through navigation.
    EXPECT_EQ(tipsClosed, 12);

    // Archive mode turns delete off: the button does nothing.
    ASSERT_TRUE(core_->Hooks().stripDeleteEnabled);
    core_->Hooks().stripDeleteEnabled(false);
    EXPECT_FALSE(strip_->DeleteEnabled());
    click(TfrmViewBanner::btDel);
    strip_->ButtonClick(TfrmViewBanner::btDel);
    EXPECT_EQ(called.count("delete"), 1);
    // Opening a folder turns it on again.
    core_->OpenRequest(tmp_.filePath("pics"), false, TViewerCore::okFolder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !core_->Busy() && strip_->DeleteEnabled(); }, kWaitMs));
}

// An archive whose entries are extracted late: the strip never waits for
// them, shows the placeholder and draws the slot when the entry appears.
TEST_F(StripTest, LazyArchiveEntriesArriveLater) {
    makePictures(5);
    ASSERT_TRUE(QDir(tmp_.path()).mkdir("extracted"));
    QStringList asked;
    QMap<QString, QString> extracted;  // entry -> extracted file
    QSet<QString> gone;
    strip_->fetchEntry = [&](const QString &entry, QString *file) {
        asked << entry;
        if (gone.contains(entry)) return TfrmViewBanner::fetchGone;
        if (!extracted.contains(entry)) return TfrmViewBanner::fetchNotYet;
        *file = extracted.value(entry);
        return TfrmViewBanner::fetchReady;
    };
    open(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip_->ShownIndex() == 2; }, kWaitMs));
    EXPECT_EQ(QSet<QString>(asked.begin(), asked.end()), (QSet<QString>{pic(0), pic(1), pic(3), pic(4)}));
    EXPECT_EQ(strip_->PendingThumbnails(), 0);
    for (int s : {1, 2, 4, 5}) EXPECT_TRUE(Near(slotColour(s), kPlaceholder, 8)) << s;

    // The entry after the current one arrives, in a colour of its own so the
    // thumbnail is seen to come from the extracted file.
    const QString file = tmp_.filePath("extracted/p03.png");
    ASSERT_TRUE(WritePicture(file, 60, 40, Qt::white));
    extracted.insert(pic(3), file);
    strip_->EntryAvailable(pic(3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Near(slotColour(4), Qt::white, 8); }, kWaitMs));
    EXPECT_TRUE(Near(slotColour(5), kPlaceholder, 8));
    // A vanished entry is not asked for again on the next redraw.
    gone.insert(pic(1));
    strip_->EntryAvailable(pic(1));
    const int before = int(asked.count(pic(1)));
    strip_->ShowStrip(2);
    EXPECT_EQ(asked.count(pic(1)), before);
    // Entries that are not in the strip are left alone.
    strip_->EntryAvailable(pic(0) + "x");
    EXPECT_EQ(strip_->PendingThumbnails(), 0);
}

// Thumbnails are decoded and drawn for device pixels: a picture of exactly
// the slot's device size, a checkerboard of single pixels, lands in the
// banner pixel for pixel (drawn for logical pixels and enlarged, it would blur).
TEST_F(StripTest, ThumbnailsAreDrawnForDevicePixels) {
    const qreal r = strip_->devicePixelRatioF();
    const int side = qRound(28 * r);
    TBitmap24 checker;
    ASSERT_TRUE(checker.resize(side, side));
    const auto colourAt = [](int x, int y) { return (x + y) % 2 ? QColor(Qt::blue) : QColor(Qt::red); };
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const QColor c = colourAt(x, y);
            uchar *p = checker.scanLine(y) + 3 * x;
            p[0] = uchar(c.blue()), p[1] = uchar(c.green()), p[2] = uchar(c.red());
        }
    ASSERT_TRUE(WritePicture(pic(0), 60, 40, Qt::gray));
    ASSERT_TRUE(TVelaImageLib::SaveImgFile(checker, pic(1), 6, QString()));
    open(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip_->PendingThumbnails() == 0 && !strip_->DrawnEntries()[4].isEmpty(); },
                                kWaitMs));
    const QImage &b = strip_->Banner();
    EXPECT_EQ(b.devicePixelRatio(), r);
    EXPECT_EQ(b.size(), QSize(qRound(232 * r), qRound(46 * r)));
    const QPoint origin = (QPointF(SlotRect(4).topLeft()) * r).toPoint();
    int wrong = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (!Near(b.pixelColor(origin + QPoint(x, y)), colourAt(x, y), 8)) ++wrong;
    EXPECT_EQ(wrong, 0) << "of " << side * side << " device pixels";
}

TEST_F(StripTest, FullScreenHidesTheStripAndHoverShowsIt) {
    makePictures(3);
    open(0);
    ASSERT_TRUE(slotsShow(0, 3));
    TViewerPanel *panel = view_->Panel();
    panel->Modes()->EnterFullScreen();
    EXPECT_FALSE(strip_->isVisible());
    EXPECT_TRUE(view_->StripDock()->Undocked());
    // Stepping while hidden decodes nothing.
    core_->Navigate(navNext);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !core_->Busy() && core_->List().Index() == 1; }, kWaitMs));
    EXPECT_EQ(strip_->PendingThumbnails(), 0);
    EXPECT_EQ(strip_->ShownIndex(), 0);
    // The pointer near the bottom edge shows it over the picture, drawn at once.
    const int h = panel->height();
    panel->Mouse()->Hover(QPoint(300, h - 10));
    EXPECT_TRUE(strip_->isVisible());
    EXPECT_EQ(strip_->geometry(), QRect(0, h - kBarHeight, panel->width(), kBarHeight));
    EXPECT_TRUE(slotsShow(1, 3));
    panel->Mouse()->Hover(QPoint(300, h / 2));
    EXPECT_FALSE(strip_->isVisible());
    panel->Modes()->LeaveFullScreen();
    EXPECT_TRUE(strip_->isVisible());
    EXPECT_FALSE(view_->StripDock()->Undocked());
    EXPECT_EQ(strip_->parentWidget(), view_->centralWidget());
}

// The key and menu paths ask the strip whether delete is enabled.
TEST_F(StripTest, DeleteKeyAndMenuFollowTheStripsButton) {
    makePictures(2);
    open(0);
    TLaterHooks &later = view_->Panel()->Later();
    ASSERT_TRUE(later.deleteEnabled);
    EXPECT_TRUE(later.deleteEnabled());
    core_->Hooks().stripDeleteEnabled(false);
    EXPECT_FALSE(later.deleteEnabled());
}

}  // namespace
