// The mouse on the real view panel: the double-click routine and its habit,
// clicks beside the picture, the middle button, and the wheel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include "../browse/ViewerTestSupport.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "controls/ImageCC.h"
#include "browse/DeferredActions.h"
#include "controls/BitmapButton.h"
#include "view/LaterCommands.h"
#include "view/ViewerInput.h"
#include "view/ViewerMouse.h"
#include "view/WindowModes.h"

using namespace viewer_test;

namespace {

const auto *const kCodec = testing::AddGlobalTestEnvironment(new CodecEnvironment);
constexpr int kWaitMs = 20000;

void send(QWidget *w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// What the window system delivers for a double-click: press, release, double-click, release.
void doubleClick(QWidget *w, QPoint p) {
    send(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    send(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    send(w, QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
    send(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

class ViewerMouseTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        for (const char *n : {"a.png", "b.png", "c.png"}) ASSERT_TRUE(WritePicture(at(n), 40, 30, Qt::red));
        window_ = std::make_unique<QWidget>();
        window_->resize(600, 400);
        panel_ = new TViewerPanel(window_.get());
        panel_->setGeometry(0, 0, 600, 400);
        panel_->Input()->openDialog = [this] { ++dialogs_; };
        window_->show();
    }
    void TearDown() override {
        panel_->Shutdown();
        window_.reset();
    }
    QString at(const QString &name) const { return tmp_.filePath(name); }
    void open(const QString &path) {
        core()->OpenPath(path);
        settle();
    }
    void settle() { ASSERT_TRUE(QTest::qWaitFor([&] { return !core()->Busy(); }, kWaitMs)); }
    TViewerCore *core() const { return panel_->Core(); }
    TImageCC *canvas() const { return panel_->Canvas(); }
    QRect shown() const { return canvas()->DisplayRect(); }  // device pixels = logical on offscreen

    QTemporaryDir tmp_;
    std::unique_ptr<QWidget> window_;
    TViewerPanel *panel_ = nullptr;
    int dialogs_ = 0;
};

TEST_F(ViewerMouseTest, DoubleClickBesideThePictureStepsOnceAndNeverCloses) {
    open(at("b.png"));
    panel_->Mouse()->DblAct = TViewerMouse::daClose;
    ASSERT_GT(shown().left(), 20);
    doubleClick(canvas(), QPoint(shown().left() - 10, 200));
    settle();
    EXPECT_EQ(core()->List().Index(), 0);
    EXPECT_TRUE(window_->isVisible());
    doubleClick(canvas(), QPoint(shown().right() + 10, 200));
    settle();
    EXPECT_EQ(core()->List().Index(), 1);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(panel_->Modes()->FullScreen());
}

struct DblCase {
    const char *name;
    int dblAct;
    bool closes;
    bool fullScreen;
};
void PrintTo(const DblCase &c, std::ostream *os) { *os << c.name; }

class DblActTest : public ViewerMouseTest, public testing::WithParamInterface<DblCase> {};

TEST_P(DblActTest, OnThePicture) {
    const DblCase &c = GetParam();
    open(at("b.png"));
    panel_->Mouse()->DblAct = c.dblAct;
    doubleClick(canvas(), shown().center());
    EXPECT_EQ(!window_->isVisible(), c.closes);
    EXPECT_EQ(panel_->Modes()->FullScreen(), c.fullScreen);
    EXPECT_EQ(core()->List().Index(), 1);
    EXPECT_EQ(dialogs_, 0);
    if (c.fullScreen) {
        // A second double-click leaves full screen, whatever the habit.
        doubleClick(canvas(), shown().center());
        EXPECT_FALSE(panel_->Modes()->FullScreen());
        EXPECT_TRUE(window_->isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(Habits, DblActTest,
                         testing::Values(DblCase{"close", 0, true, false}, DblCase{"full_screen", 1, false, true},
                                         DblCase{"nothing", 2, false, false},
                                         DblCase{"unknown_value_is_full_screen", 7, false, true}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(ViewerMouseTest, DoubleClickWithNothingListedAsksForAPicture) {
    doubleClick(canvas(), QPoint(300, 200));
    EXPECT_EQ(dialogs_, 1);
    EXPECT_TRUE(window_->isVisible());
}

TEST_F(ViewerMouseTest, MiddleButtonSwitchesFullScreen) {
    open(at("b.png"));
    for (bool expected : {true, false}) {
        send(canvas(), QEvent::MouseButtonPress, QPoint(300, 200), Qt::MiddleButton, Qt::MiddleButton);
        send(canvas(), QEvent::MouseButtonRelease, QPoint(300, 200), Qt::MiddleButton, Qt::NoButton);
        EXPECT_EQ(panel_->Modes()->FullScreen(), expected);
    }
}

struct WheelCase {
    const char *name;
    int wheelAct;
    Qt::KeyboardModifiers mods;
    int delta;
    bool handled;
    int index;   // list index afterwards (from 1)
    int zoomed;  // +1 zoomed in, -1 out, 0 unchanged
};
void PrintTo(const WheelCase &c, std::ostream *os) { *os << c.name; }

class WheelTest : public ViewerMouseTest, public testing::WithParamInterface<WheelCase> {};

TEST_P(WheelTest, Acts) {
    const WheelCase &c = GetParam();
    open(at("b.png"));
    panel_->Input()->WheelAct = c.wheelAct;
    const double zoom = canvas()->Zoom();
    EXPECT_EQ(panel_->Input()->Wheel(c.delta, c.mods, 1000), c.handled);
    settle();
    EXPECT_EQ(core()->List().Index(), c.index);
    const double after = canvas()->Zoom();
    EXPECT_EQ(after > zoom ? 1 : after < zoom ? -1 : 0, c.zoomed);
}

const Qt::KeyboardModifiers kCtrl(Qt::ControlModifier);
INSTANTIATE_TEST_SUITE_P(
    Wheel, WheelTest,
    testing::Values(WheelCase{"pictures_down_next", 0, Qt::NoModifier, -120, true, 2, 0},
                    WheelCase{"pictures_up_previous", 0, Qt::NoModifier, 120, true, 0, 0},
                    WheelCase{"pictures_ctrl_up_zooms_in", 0, kCtrl, 120, true, 1, 1},
                    WheelCase{"pictures_ctrl_down_zooms_out", 0, kCtrl, -120, true, 1, -1},
                    WheelCase{"zoom_up_zooms_in", 1, Qt::NoModifier, 120, true, 1, 1},
                    WheelCase{"zoom_down_zooms_out", 1, Qt::NoModifier, -120, true, 1, -1},
                    WheelCase{"shift_nothing", 0, Qt::ShiftModifier, -120, false, 1, 0},
                    WheelCase{"alt_nothing", 1, Qt::AltModifier, 120, false, 1, 0},
                    WheelCase{"ctrl_shift_nothing", 1, Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier),
                              120, false, 1, 0}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(ViewerMouseTest, TwoNotchesWithin20msStepOnceThroughTheRealEvent) {
    open(at("a.png"));
    // Two notches at once through the panel's own clock are one step.
    for (int i = 0; i < 2; ++i) {
        QWheelEvent e(QPointF(300, 200), QPointF(panel_->mapToGlobal(QPoint(300, 200))), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(panel_, &e);
    }
    settle();
    EXPECT_EQ(core()->List().Index(), 1);
    // 10 ms apart: one step; 20 ms apart: two.
    TViewerInput *input = panel_->Input();
    input->Wheel(-120, Qt::NoModifier, 100000);
    input->Wheel(-120, Qt::NoModifier, 100010);
    settle();
    EXPECT_EQ(core()->List().Index(), 2);
    input->Wheel(120, Qt::NoModifier, 100100);
    settle();
    input->Wheel(120, Qt::NoModifier, 100120);
    settle();
    EXPECT_EQ(core()->List().Index(), 0);
}

TEST_F(ViewerMouseTest, SideArrowsShowNearTheirEdge) {
    TViewerMouse *mouse = panel_->Mouse();
    TBitmapButton *left = mouse->ImageLeft();
    TBitmapButton *right = mouse->ImageRight();
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->Hint(), QStringLiteral("上一张"));
    EXPECT_EQ(right->Hint(), QStringLiteral("下一张"));
    EXPECT_EQ(left->size(), QSize(77, 77));
    EXPECT_EQ(left->VisibleCell(), TBitmapButton::cellNormal);  // the glyph strip is there
    // Nothing to step through: no arrows.
    mouse->Hover(QPoint(10, 200));
    EXPECT_FALSE(left->isVisible());

    open(at("b.png"));
    struct Case {
        int x;
        bool left, right;
    };
    for (const Case &c : {Case{0, true, false}, Case{169, true, false}, Case{170, false, false},
                          Case{300, false, false}, Case{430, false, false}, Case{431, false, true},
                          Case{599, false, true}}) {
        mouse->Hover(QPoint(c.x, 200));
        EXPECT_EQ(left->isVisible(), c.left) << c.x;
        EXPECT_EQ(right->isVisible(), c.right) << c.x;
    }
    mouse->Hover(QPoint(5, 5));
    EXPECT_EQ(left->pos(), QPoint(20, (400 - 100) / 2));
    mouse->Hover(QPoint(595, 5));
    EXPECT_EQ(right->pos(), QPoint(600 - 97, (400 - 100) / 2));
    // A resize keeps them where hovering puts them.
    panel_->resize(500, 300);
    EXPECT_EQ(right->pos(), QPoint(500 - 97, (300 - 100) / 2));
}

TEST_F(ViewerMouseTest, LeavingTheCanvasHidesTheArrowsUnlessOntoOne) {
    open(at("b.png"));
    TBitmapButton *left = panel_->Mouse()->ImageLeft();
    panel_->Mouse()->Hover(QPoint(30, 200));
    ASSERT_TRUE(left->isVisible());
    // The pointer went onto the arrow: it stays (else it could not be clicked).
    left->setAttribute(Qt::WA_UnderMouse, true);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(canvas(), &leave);
    QTest::qWait(20);
    EXPECT_TRUE(left->isVisible());
    // Off the arrow and off the canvas: both hide.
    left->setAttribute(Qt::WA_UnderMouse, false);
    canvas()->setAttribute(Qt::WA_UnderMouse, false);
    QApplication::sendEvent(canvas(), &leave);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !left->isVisible(); }, 2000));
}

TEST_F(ViewerMouseTest, ArrowClickStepsAfter80ms) {
    open(at("b.png"));
    TBitmapButton *left = panel_->Mouse()->ImageLeft();
    panel_->Mouse()->Hover(QPoint(30, 200));
    QTest::mouseClick(left, Qt::LeftButton, Qt::NoModifier, QPoint(38, 38));
    EXPECT_TRUE(panel_->Timer1()->Pending());
    EXPECT_EQ(panel_->Timer1()->Tag(), TDeferredActions::daPrevious);
    EXPECT_EQ(core()->List().Index(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return core()->List().Index() == 0; }, kWaitMs));
    settle();
    TBitmapButton *right = panel_->Mouse()->ImageRight();
    panel_->Mouse()->Hover(QPoint(590, 200));
    QTest::mouseClick(right, Qt::LeftButton, Qt::NoModifier, QPoint(38, 38));
    EXPECT_EQ(panel_->Timer1()->Tag(), TDeferredActions::daNext);
    EXPECT_TRUE(QTest::qWaitFor([&] { return core()->List().Index() == 1; }, kWaitMs));
    settle();
}

TEST_F(ViewerMouseTest, InFullScreenTheStripFollowsThePointerNearTheBottom) {
    open(at("b.png"));
    QList<TLaterCommand> strip;
    panel_->Later().stripHeight = [] { return 90; };
    panel_->Later().laterCommand = [&](TLaterCommand c) {
        if (c == TLaterCommand::ShowStrip || c == TLaterCommand::HideStrip) strip << c;
    };
    TViewerMouse *mouse = panel_->Mouse();
    mouse->Hover(QPoint(300, 399));  // windowed: the strip is always there
    EXPECT_TRUE(strip.isEmpty());
    panel_->Modes()->EnterFullScreen();
    strip.clear();
    const int h = panel_->height();
    mouse->Hover(QPoint(300, h - 91));
    EXPECT_TRUE(strip.isEmpty());
    mouse->Hover(QPoint(300, h - 90));
    mouse->Hover(QPoint(300, h - 10));
    EXPECT_EQ(strip, QList<TLaterCommand>{TLaterCommand::ShowStrip});
    mouse->Hover(QPoint(300, h / 2));
    EXPECT_EQ(strip, (QList<TLaterCommand>{TLaterCommand::ShowStrip, TLaterCommand::HideStrip}));
    panel_->Modes()->LeaveFullScreen();
}

TEST_F(ViewerMouseTest, CursorFollowsTheHitKind) {
    open(at("b.png"));
    QTest::mouseMove(canvas(), QPoint(shown().left() - 10, 200));
    EXPECT_EQ(canvas()->cursor().shape(), Qt::BitmapCursor);  // the "previous" arrow
    QTest::mouseMove(canvas(), shown().center());
    EXPECT_EQ(canvas()->cursor().shape(), Qt::ArrowCursor);
    canvas()->SetViewStyle(ccvsFree);
    canvas()->SetZoom(40.0);  // far larger than the canvas
    QTest::mouseMove(canvas(), QPoint(300, 200));
    EXPECT_EQ(canvas()->cursor().shape(), Qt::OpenHandCursor);  // the moving hand
}

}  // namespace
