// The view panel's own parts: dropped files, the counter overlay, the
// deferred-action timer, keys that close, clicks beside the picture.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include "ViewerTestSupport.h"
#include "browse/DeferredActions.h"
#include "browse/OpenPictureDialog.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "controls/ImageCC.h"
#include "view/CounterOverlay.h"
#include "view/Foreground.h"

using namespace viewer_test;

namespace {

const auto *const kCodec = testing::AddGlobalTestEnvironment(new CodecEnvironment);
constexpr int kWaitMs = 20000;

class ViewerPanelTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        for (const char *n : {"a.png", "b.png", "c.png"}) ASSERT_TRUE(WritePicture(at(n), 40, 30, Qt::red));
        window_ = std::make_unique<QWidget>();
        window_->resize(600, 400);
        panel_ = new TViewerPanel(window_.get());
        panel_->setGeometry(0, 0, 600, 400);
        window_->show();
    }
    void TearDown() override {
        panel_->Shutdown();
        window_.reset();
    }
    QString at(const QString &name) const { return tmp_.filePath(name); }
    void open(const QString &path) {
        panel_->Core()->OpenPath(path);
        settle();
    }
    void settle() { EXPECT_TRUE(QTest::qWaitFor([&] { return !panel_->Core()->Busy(); }, kWaitMs)); }

    QTemporaryDir tmp_;
    std::unique_ptr<QWidget> window_;
    TViewerPanel *panel_ = nullptr;
};

TEST_F(ViewerPanelTest, DropOpensTheFirstPictureAmongTheNames) {
    QFile(at("notes.txt")).open(QIODevice::WriteOnly);
    const QList<QUrl> urls{QUrl(QStringLiteral("https://example.org/x.png")), QUrl::fromLocalFile(at("notes.txt")),
                           QUrl::fromLocalFile(at("missing.png")), QUrl::fromLocalFile(at("b.png")),
                           QUrl::fromLocalFile(at("c.png"))};
    EXPECT_TRUE(panel_->DropUrls(urls));
    settle();
    EXPECT_EQ(panel_->Core()->ShownPath(), at("b.png"));
    EXPECT_FALSE(panel_->DropUrls({QUrl::fromLocalFile(at("notes.txt"))}));
}

TEST_F(ViewerPanelTest, CounterOverlayShowsThePositionCentredAtTheBottom) {
    TCounterOverlay *counter = panel_->Counter();
    EXPECT_FALSE(counter->isVisible());
    open(at("b.png"));
    EXPECT_TRUE(counter->isVisible());
    EXPECT_TRUE(counter->TimerActive());
    EXPECT_EQ(counter->Text(), QStringLiteral(" 2 / 3 "));
    EXPECT_EQ(counter->x(), (600 - counter->width()) / 2);
    EXPECT_EQ(counter->y(), 400 - counter->height() - 1);
    panel_->resize(500, 300);
    EXPECT_EQ(counter->x(), (500 - counter->width()) / 2);
    EXPECT_EQ(counter->y(), 300 - counter->height() - 1);
    // It hides itself when its four seconds are over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !counter->isVisible(); }, TCounterOverlay::kShowMs + 2000));
}

TEST_F(ViewerPanelTest, DeferredPreviousAndNextRunAfter80ms) {
    open(at("b.png"));
    TDeferredActions *timer1 = panel_->Timer1();
    timer1->Start(TDeferredActions::daNext);
    EXPECT_TRUE(timer1->Pending());
    EXPECT_EQ(panel_->Core()->List().Index(), 1);  // not yet
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel_->Core()->List().Index() == 2; }, kWaitMs))
        << panel_->Core()->List().Index();
    settle();
    timer1->Start(TDeferredActions::daPrevious);
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel_->Core()->List().Index() == 1; }, kWaitMs))
        << panel_->Core()->List().Index();
    settle();
    timer1->Start(TDeferredActions::daNothing);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !timer1->Pending(); }, kWaitMs));
    EXPECT_EQ(panel_->Core()->List().Index(), 1);
}

TEST_F(ViewerPanelTest, OpeningFromOutsideBringsTheWindowForwardOnceIn700ms) {
    TForeground *fg = panel_->Foreground();
    panel_->Core()->OpenFile(at("a.png"));
    settle();
    panel_->Core()->OpenFile(at("c.png"));
    settle();
    EXPECT_EQ(fg->Count(), 1);
    EXPECT_TRUE(fg->Guarded());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fg->Guarded(); }, TForeground::kGuardMs + 2000));
    panel_->Core()->OpenFile(at("b.png"));
    settle();
    EXPECT_EQ(fg->Count(), 2);
}

TEST_F(ViewerPanelTest, QAndEscCloseTheWindow) {
    for (int key : {int(Qt::Key_Q), int(Qt::Key_Escape)}) {
        window_->show();
        ASSERT_TRUE(window_->isVisible());
        QTest::keyClick(panel_, Qt::Key(key));
        EXPECT_FALSE(window_->isVisible()) << key;
    }
}

TEST_F(ViewerPanelTest, ClickBesideThePictureSteps) {
    open(at("b.png"));
    TImageCC *canvas = panel_->Canvas();
    const QRect shown = canvas->DisplayRect();
    ASSERT_GT(shown.left(), 20);
    EXPECT_EQ(canvas->HitTest(shown.left() - 10, 200), 3);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(shown.right() + 10, 200));
    settle();
    EXPECT_EQ(panel_->Core()->List().Index(), 2);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(shown.left() - 10, 200));
    settle();
    EXPECT_EQ(panel_->Core()->List().Index(), 1);
    // A click on the picture itself does not step.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, shown.center());
    settle();
    EXPECT_EQ(panel_->Core()->List().Index(), 1);
}

TEST(OpenPictureDialog, FiltersCoverEveryTypeOnceAndBothCases) {
    const QStringList filters = OpenDialogFilters();
    ASSERT_EQ(filters.size(), 3 + 25);
    EXPECT_TRUE(filters[0].startsWith(QStringLiteral("常用图片格式 (")));
    EXPECT_TRUE(filters[0].contains(QStringLiteral("*.jpg ")) && filters[0].contains(QStringLiteral("*.JPG")));
    EXPECT_TRUE(filters[1].contains(QStringLiteral("*.nef")) && !filters[1].contains(QStringLiteral("*.jpg")));
    // The three groups together list each of the 79 extensions once in each case.
    const QString groups = filters[0] + filters[1] + filters[2];
    for (const char *ext : {".jpg", ".tbi", ".targa", ".3fr", ".rgba", ".swf", ".wbm", ".pdd", ".webp", ".heics", ".jxl"}) {
        const QString lower = QStringLiteral("*") + QString::fromLatin1(ext) + u' ';
        EXPECT_EQ(groups.count(lower) + groups.count(QStringLiteral("*") + QString::fromLatin1(ext) + u')'), 1)
            << ext;
    }
    EXPECT_EQ(groups.count(u'*'), 2 * 79);
    EXPECT_TRUE(filters.contains(QStringLiteral("JPEG XL 图形 (*.jxl *.JXL)")));
    EXPECT_FALSE(OpenPictureDialogShowing());
}

}  // namespace
