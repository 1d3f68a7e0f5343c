// The frame player bar in the main window: stepping through the pages of a
// TIFF and the images of an icon, its zones, hints and dragging, and that it
// keeps out of the way of a load in flight.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include "../browse/ViewerTestSupport.h"
#include "browse/TfmView.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "controls/ImageCC.h"
#include "view/FramePlayer.h"
#include "view/ZoomCommands.h"

using namespace viewer_test;

namespace {

const auto *const kCodec = testing::AddGlobalTestEnvironment(new CodecEnvironment);
constexpr int kWaitMs = 20000;

// A multi-page TIFF through GraphicsMagick: one solid page per colour, each
// page of its own size.
bool WritePagedTiff(const QString &path, const QList<std::pair<QString, QSize>> &pages) {
    QStringList args{QStringLiteral("convert")};
    for (const auto &[colour, size] : pages)
        args << QStringLiteral("-size") << QStringLiteral("%1x%2").arg(size.width()).arg(size.height())
             << QStringLiteral("xc:") + colour;
    args << QStringLiteral("-compress") << QStringLiteral("None") << path;
    QProcess p;
    p.start(QStringLiteral("gm"), args);
    return p.waitForFinished(60000) && p.exitCode() == 0 && QFile::exists(path);
}

// An icon file whose images are PNG streams (written by the codec library).
bool WriteIcon(const QString &path, const QList<std::pair<QColor, int>> &images, const QString &scratch) {
    QList<QByteArray> pngs;
    for (const auto &[colour, side] : images) {
        const QString png = scratch + QStringLiteral("/icon-part.png");
        if (!WritePicture(png, side, side, colour)) return false;
        QFile f(png);
        if (!f.open(QIODevice::ReadOnly)) return false;
        pngs << f.readAll();
    }
    QByteArray ico;
    auto le16 = [&](int v) { ico.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    auto le32 = [&](quint32 v) { le16(int(v & 0xffff)); le16(int(v >> 16)); };
    le16(0);
    le16(1);
    le16(int(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    for (int i = 0; i < images.size(); ++i) {
        const int side = images[i].second;
        ico.append(char(side >= 256 ? 0 : side)).append(char(side >= 256 ? 0 : side));
        ico.append(char(0)).append(char(0));
        le16(1);
        le16(32);
        le32(quint32(pngs[i].size()));
        le32(offset);
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray &png : pngs) ico.append(png);
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(ico) == ico.size();
}

class FramePlayerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        view_ = std::make_unique<TfmView>(nullptr, tmp_.filePath("VelaGVZeriduv.ini"));
        view_->resize(800, 560);
        view_->show();
    }
    void TearDown() override {
        view_->Shutdown();
        view_.reset();
        BindCodec();  // the window's shutdown unbinds it
    }
    QString at(const QString &name) const { return tmp_.filePath(name); }
    void open(const QString &path) {
        view_->OpenPath(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return core()->Settled() && core()->ShownPath() == path; }, kWaitMs))
            << path.toStdString();
    }
    TViewerCore *core() const { return view_->Core(); }
    TImageCC *canvas() const { return view_->Panel()->Canvas(); }
    TFramePlayer *bar() const { return view_->FramePlayer(); }
    QColor centrePixel() const {
        const TBitmap24 &b = canvas()->Picture();
        return PixelOf(b, b.width() / 2, b.height() / 2);
    }
    void clickZone(int zone) {
        QTest::mouseClick(bar(), Qt::LeftButton, Qt::NoModifier, TFramePlayer::ZoneRect(zone).center());
    }

    QTemporaryDir tmp_;
    std::unique_ptr<TfmView> view_;
};

TEST_F(FramePlayerTest, StepsThroughTheTiffPagesFromEveryPage) {
    const QList<std::pair<QString, QSize>> pages = {
        {"red", {30, 20}}, {"lime", {40, 30}}, {"blue", {50, 40}}};
    const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue};
    ASSERT_TRUE(WritePagedTiff(at("pages.tif"), pages));
    open(at("pages.tif"));
    EXPECT_EQ(core()->FrameCount(), 3);
    ASSERT_TRUE(bar()->isVisible());

    struct Row {
        int from, tag, expected;  // expected -1: nothing happens
    };
    const Row rows[] = {
        {0, ftFirst, 0}, {0, ftPrevious, -1}, {0, ftNext, 1}, {0, ftLast, 2},
        {1, ftFirst, 0}, {1, ftPrevious, 0},  {1, ftNext, 2}, {1, ftLast, 2},
        {2, ftFirst, 0}, {2, ftPrevious, 1},  {2, ftNext, -1}, {2, ftLast, 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "from " << r.from << " tag " << r.tag);
        // Reach the starting page through the bar's own zones.
        clickZone(TFramePlayer::fzFirst);
        for (int i = 0; i < r.from; ++i) clickZone(TFramePlayer::fzNext);
        ASSERT_EQ(core()->FrameIndex(), r.from);

        const bool stepped = bar()->GotoFrame(r.tag);
        const int now = r.expected < 0 ? r.from : r.expected;
        EXPECT_EQ(stepped, r.expected >= 0);
        EXPECT_EQ(core()->FrameIndex(), now);
        EXPECT_EQ(core()->FrameCount(), 3);
        EXPECT_TRUE(Near(centrePixel(), colours[now]));
        EXPECT_EQ(canvas()->Picture().width(), pages[now].second.width());
        EXPECT_EQ(core()->SourceWidth(), pages[now].second.width());
        EXPECT_EQ(core()->SourceHeight(), pages[now].second.height());
        EXPECT_EQ(canvas()->SrcImgWidth(), pages[now].second.width());
        EXPECT_TRUE(bar()->isVisible());
    }
    if (::testing::Test::HasFailure()) return;
    // Previous on the first page and next on the last really do nothing.
    clickZone(TFramePlayer::fzFirst);
    EXPECT_FALSE(bar()->GotoFrame(ftPrevious));
    clickZone(TFramePlayer::fzLast);
    EXPECT_FALSE(bar()->GotoFrame(ftNext));
}

TEST_F(FramePlayerTest, StillPictureHasNoBarAndNoFrames) {
    ASSERT_TRUE(WritePagedTiff(at("pages.tif"), {{"red", {30, 20}}, {"blue", {30, 20}}}));
    ASSERT_TRUE(WritePicture(at("still.png"), 30, 20, Qt::yellow));
    open(at("pages.tif"));
    EXPECT_TRUE(bar()->isVisible());
    open(at("still.png"));
    EXPECT_FALSE(bar()->isVisible());
    EXPECT_FALSE(bar()->GotoFrame(ftFirst));
    EXPECT_FALSE(bar()->GotoFrame(ftLast));
    EXPECT_TRUE(Near(centrePixel(), Qt::yellow));
}

TEST_F(FramePlayerTest, SmallIconImageShowsAtItsOwnSizeAtActualSize) {
    ASSERT_TRUE(WriteIcon(at("app.ico"), {{Qt::red, 256}, {Qt::blue, 16}}, tmp_.path()));
    open(at("app.ico"));
    ASSERT_EQ(core()->FrameCount(), 2);
    EXPECT_EQ(core()->SourceWidth(), 256);
    ASSERT_TRUE(bar()->GotoFrame(ftLast));
    EXPECT_EQ(core()->FrameIndex(), 1);
    EXPECT_TRUE(Near(centrePixel(), Qt::blue));
    EXPECT_EQ(core()->SourceWidth(), 16);
    EXPECT_EQ(core()->SourceHeight(), 16);

    view_->Panel()->Zoom()->RunCommand(TZoomCommands::tagOrigin);  // "原始大小"
    EXPECT_EQ(canvas()->ViewStyle(), ccvsPicSize);
    EXPECT_EQ(canvas()->ZoomInfo().percent, 100);
    EXPECT_EQ(canvas()->ZoomInfo().refWidth, 16);

    ASSERT_TRUE(bar()->GotoFrame(ftFirst));
    EXPECT_EQ(canvas()->ZoomInfo().refWidth, 256);
    EXPECT_EQ(canvas()->ZoomInfo().percent, 100);
}

TEST_F(FramePlayerTest, FrameCommandsAreIgnoredWhileALoadRuns) {
    ASSERT_TRUE(WritePagedTiff(at("pages.tif"), {{"red", {30, 20}}, {"lime", {30, 20}}, {"blue", {30, 20}}}));
    ASSERT_TRUE(WritePicture(at("zz.png"), 30, 20, Qt::yellow));
    open(at("pages.tif"));
    view_->OpenPath(at("zz.png"));  // listed and decoded on the workers
    ASSERT_TRUE(core()->Busy());
    EXPECT_FALSE(bar()->GotoFrame(ftNext));
    EXPECT_FALSE(bar()->GotoFrame(ftLast));
    ASSERT_TRUE(QTest::qWaitFor([&] { return core()->Settled(); }, kWaitMs));
    EXPECT_EQ(core()->ShownPath(), at("zz.png"));
    EXPECT_EQ(core()->FrameIndex(), 0);
    EXPECT_EQ(core()->FrameCount(), 1);
    EXPECT_TRUE(Near(centrePixel(), Qt::yellow));
    EXPECT_FALSE(bar()->isVisible());
}

TEST(FramePlayerZones, PointsFallInTheirZoneAndTheGapsInNone) {
    struct Row {
        int x, y, zone;
    };
    const Row rows[] = {
        {0, 0, TFramePlayer::fzDrag},     {21, 20, TFramePlayer::fzDrag}, {22, 5, TFramePlayer::fzNone},
        {23, 0, TFramePlayer::fzFirst},   {40, 20, TFramePlayer::fzFirst}, {41, 5, TFramePlayer::fzNone},
        {42, 5, TFramePlayer::fzPrevious}, {59, 5, TFramePlayer::fzPrevious}, {60, 5, TFramePlayer::fzNone},
        {61, 5, TFramePlayer::fzNext},    {78, 5, TFramePlayer::fzNext},  {79, 5, TFramePlayer::fzNone},
        {80, 5, TFramePlayer::fzLast},    {97, 20, TFramePlayer::fzLast}, {98, 5, TFramePlayer::fzNone},
        {10, 21, TFramePlayer::fzNone},   {90, 21, TFramePlayer::fzNone}, {-1, 5, TFramePlayer::fzNone},
    };
    for (const Row &r : rows) EXPECT_EQ(TFramePlayer::ZoneAt({r.x, r.y}), r.zone) << r.x << "," << r.y;
    const char *hints[] = {"按鼠标左键移动", "第一帧", "上一帧", "下一帧", "最后一帧"};
    for (int z = 0; z < TFramePlayer::kZoneCount; ++z)
        EXPECT_EQ(TFramePlayer::ZoneHint(z), QString::fromUtf8(hints[z]));
}

TEST_F(FramePlayerTest, DragStopsAtTheViewEdgesAboveTheStripAndHintsFollowThePointer) {
    constexpr int kStrip = 40;
    bar()->stripHeight = [] { return kStrip; };
    ASSERT_TRUE(WritePagedTiff(at("pages.tif"), {{"red", {30, 20}}, {"blue", {30, 20}}}));
    open(at("pages.tif"));
    ASSERT_TRUE(bar()->isVisible());
    const QWidget *panel = bar()->parentWidget();
    const QPoint lowest(panel->width() - TFramePlayer::kBarWidth,
                        panel->height() - TFramePlayer::kBarHeight - kStrip);
    EXPECT_LE(bar()->y(), lowest.y());

    const QPoint grip = TFramePlayer::ZoneRect(TFramePlayer::fzDrag).center();
    QTest::mousePress(bar(), Qt::LeftButton, Qt::NoModifier, grip);
    ASSERT_TRUE(bar()->Dragging());
    QTest::mouseMove(bar(), grip + QPoint(5000, 5000));
    EXPECT_EQ(bar()->pos(), lowest);
    QTest::mouseMove(bar(), grip - QPoint(5000, 5000));
    EXPECT_EQ(bar()->pos(), QPoint(0, 0));
    QTest::mouseMove(bar(), grip + QPoint(30, 50));
    EXPECT_EQ(bar()->pos(), QPoint(30, 50));
    QTest::mouseRelease(bar(), Qt::LeftButton, Qt::NoModifier, grip);
    EXPECT_FALSE(bar()->Dragging());
    EXPECT_EQ(core()->FrameIndex(), 0);  // the handle steps nothing

    // A right press on the handle does not drag.
    QTest::mousePress(bar(), Qt::RightButton, Qt::NoModifier, grip);
    EXPECT_FALSE(bar()->Dragging());
    QTest::mouseRelease(bar(), Qt::RightButton, Qt::NoModifier, grip);

    // A smaller window pulls the bar back inside.
    view_->resize(400, 300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->width() <= 400; }, kWaitMs));
    EXPECT_LE(bar()->x() + TFramePlayer::kBarWidth, panel->width());
    EXPECT_LE(bar()->y() + TFramePlayer::kBarHeight + kStrip, panel->height());

    struct Hover {
        int zone;
        Qt::CursorShape cursor;
    };
    const Hover hovers[] = {{TFramePlayer::fzNext, Qt::ArrowCursor},
                            {TFramePlayer::fzDrag, Qt::SizeAllCursor},
                            {TFramePlayer::fzLast, Qt::ArrowCursor}};
    for (const Hover &h : hovers) {
        QTest::mouseMove(bar(), TFramePlayer::ZoneRect(h.zone).center());
        EXPECT_EQ(bar()->toolTip(), TFramePlayer::ZoneHint(h.zone));
        EXPECT_EQ(bar()->cursor().shape(), h.cursor);
    }
}

}  // namespace
