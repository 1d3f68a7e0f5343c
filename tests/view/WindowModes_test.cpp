// Full screen and always on top on the offscreen platform, which carries out
// full-screen, maximised and normal states without a window manager.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "../browse/ViewerTestSupport.h"
#include "app/QuickIni.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "controls/ImageCC.h"
#include "view/CounterOverlay.h"
#include "view/LaterCommands.h"
#include "view/WindowModes.h"

using namespace viewer_test;

namespace {

std::string text(const QRect &r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

const auto *const kCodec = testing::AddGlobalTestEnvironment(new CodecEnvironment);

class WindowModesTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        window_ = std::make_unique<QWidget>();
        panel_ = new TViewerPanel(window_.get());
        window_->move(60, 40);
        window_->resize(700, 500);
        auto *layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(panel_);
        panel_->Later().laterCommand = [this](TLaterCommand c) {
            if (c != TLaterCommand::PlaceTips) later_.append(c);
        };
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override {
        panel_->Shutdown();
        window_.reset();
    }
    TWindowModes *modes() const { return panel_->Modes(); }
    QRect bounds() const { return QRect(window_->pos(), window_->size()); }
    QRect screen() const { return window_->screen()->geometry(); }

    QTemporaryDir tmp_;
    std::unique_ptr<QWidget> window_;
    TViewerPanel *panel_ = nullptr;
    QList<TLaterCommand> later_;
};

TEST_F(WindowModesTest, FullScreenTwiceReturnsToTheSameBounds) {
    const QRect before = bounds();
    modes()->MenuFullScreenClick();
    EXPECT_TRUE(modes()->FullScreen());
    EXPECT_TRUE(window_->windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->geometry() == screen(); }, 5000)) << text(window_->geometry());
    modes()->MenuFullScreenClick();
    EXPECT_FALSE(modes()->FullScreen());
    EXPECT_EQ(window_->windowState(), Qt::WindowNoState);
    EXPECT_EQ(bounds(), before);
    EXPECT_EQ(modes()->NormalBounds(), before);
}

TEST_F(WindowModesTest, MaximisedWindowStaysMaximisedAndKeepsItsNormalBounds) {
    const QRect normal = bounds();
    window_->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->isMaximized(); }, 5000));
    modes()->EnterFullScreen();
    EXPECT_EQ(window_->windowState(), Qt::WindowMaximized | Qt::WindowFullScreen);
    EXPECT_TRUE(modes()->StoredMaximised());
    modes()->LeaveFullScreen();
    EXPECT_EQ(window_->windowState(), Qt::WindowMaximized);
    EXPECT_EQ(modes()->NormalBounds(), normal);
    window_->showNormal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bounds() == normal; }, 5000)) << text(bounds());
}

TEST_F(WindowModesTest, EnteringHidesPanelAndStripAndFitsThePicture) {
    TImageCC *canvas = panel_->Canvas();
    canvas->SetViewStyle(ccvsPicSize);
    modes()->EnterFullScreen();
    EXPECT_EQ(later_, (QList<TLaterCommand>{TLaterCommand::HidePropertyPanel, TLaterCommand::HideStrip}));
    EXPECT_EQ(canvas->ViewStyle(), ccvsBest);
    later_.clear();
    modes()->LeaveFullScreen();
    // The strip comes back; the property panel stays hidden.
    EXPECT_EQ(later_, QList<TLaterCommand>{TLaterCommand::RestoreStrip});
    EXPECT_EQ(canvas->ViewStyle(), ccvsBest);
    canvas->SetViewStyle(ccvsFitScreen);
    modes()->EnterFullScreen();
    EXPECT_EQ(canvas->ViewStyle(), ccvsFitScreen);
    modes()->LeaveFullScreen();
}

TEST_F(WindowModesTest, CounterKeepsTheStripHeightFreeInFullScreen) {
    panel_->Later().stripHeight = [] { return 90; };
    TCounterOverlay *counter = panel_->Counter();
    modes()->EnterFullScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel_->height() == screen().height(); }, 5000));
    EXPECT_EQ(counter->y(), panel_->height() - 90 - counter->height() - 1);
    EXPECT_EQ(counter->x(), (panel_->width() - counter->width()) / 2);
    modes()->LeaveFullScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel_->height() == 500; }, 5000));
    EXPECT_EQ(counter->y(), 500 - counter->height() - 1);
}

TEST_F(WindowModesTest, AlwaysOnTopFollowsItsCheckMarkThroughFullScreen) {
    const QString ini = tmp_.filePath(QStringLiteral("v.ini"));
    panel_->SetSettingsFile(ini);
    modes()->MenuTopClick();
    EXPECT_TRUE(modes()->AlwaysOnTop());
    EXPECT_TRUE(window_->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(TmhQuickIni(ini).ReadInteger(QStringLiteral("Glance"), QStringLiteral("bTop"), -1), 1);
    modes()->EnterFullScreen();
    modes()->LeaveFullScreen();
    EXPECT_TRUE(window_->windowFlags() & Qt::WindowStaysOnTopHint) << "the check mark would lie";
    modes()->MenuTopClick();
    EXPECT_FALSE(window_->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(TmhQuickIni(ini).ReadInteger(QStringLiteral("Glance"), QStringLiteral("bTop"), -1), 0);
}

TEST_F(WindowModesTest, RestoreUsesTheLastNormalBounds) {
    window_->move(90, 70);
    window_->resize(640, 480);
    ASSERT_TRUE(QTest::qWaitFor([&] { return modes()->NormalBounds() == QRect(90, 70, 640, 480); }, 5000));
    window_->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->isMaximized(); }, 5000));
    EXPECT_EQ(modes()->NormalBounds(), QRect(90, 70, 640, 480));
    window_->showNormal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bounds() == QRect(90, 70, 640, 480); }, 5000)) << text(bounds());
}

}  // namespace
