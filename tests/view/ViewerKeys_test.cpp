// Keys on the real view panel: each kind of row of the key table reaches its
// command through the panel's wiring, Shift+digit as real keyboards report it,
// auto-repeat, and navigation deferred while the picture is modified.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "../browse/ViewerTestSupport.h"
#include "browse/DeferredActions.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "controls/ImageCC.h"
#include "fileops/MessageBoxes.h"
#include "view/LaterCommands.h"
#include "view/ViewerInput.h"
#include "view/WindowModes.h"

using namespace viewer_test;

namespace {

const auto *const kCodec = testing::AddGlobalTestEnvironment(new CodecEnvironment);
constexpr int kWaitMs = 20000;

void sendKey(QWidget *w, QEvent::Type type, int key, Qt::KeyboardModifiers mods, quint32 scan = 0,
             bool autoRepeat = false, const QString &text = QString()) {
    QKeyEvent e(type, key, mods, scan, 0, 0, text, autoRepeat);
    QApplication::sendEvent(w, &e);
}

void pressKey(QWidget *w, int key, Qt::KeyboardModifiers mods, quint32 scan = 0, const QString &text = QString()) {
    sendKey(w, QEvent::KeyPress, key, mods, scan, false, text);
    sendKey(w, QEvent::KeyRelease, key, mods, scan, false, text);
}

class ViewerKeysTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        for (const char *n : {"a.png", "b.png", "c.png"}) ASSERT_TRUE(WritePicture(at(n), 40, 30, Qt::red, Qt::blue));
        window_ = std::make_unique<QWidget>();
        window_->resize(600, 400);
        panel_ = new TViewerPanel(window_.get());
        panel_->setGeometry(0, 0, 600, 400);
        window_->show();
        panel_->Later().laterCommand = [this](TLaterCommand c) {
            if (c != TLaterCommand::PlaceTips) later_.append(int(c));  // any resize places the tips
        };
        panel_->Input()->openDialog = [this] { ++dialogs_; };
        open(at("b.png"));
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
    void settle() { ASSERT_TRUE(QTest::qWaitFor([&] { return !panel_->Core()->Busy(); }, kWaitMs)); }
    TViewerCore *core() const { return panel_->Core(); }
    QSize picture() const { return panel_->Canvas()->Picture().image().size(); }

    QTemporaryDir tmp_;
    std::unique_ptr<QWidget> window_;
    TViewerPanel *panel_ = nullptr;
    QList<int> later_;
    int dialogs_ = 0;
};

struct LaterKey {
    const char *name;
    int key;
    Qt::KeyboardModifiers mods;
    TLaterCommand command;
};

void PrintTo(const LaterKey &c, std::ostream *os) { *os << c.name; }

class LaterKeysTest : public ViewerKeysTest, public testing::WithParamInterface<LaterKey> {};

TEST_P(LaterKeysTest, ReachTheOneHook) {
    const LaterKey &c = GetParam();
    pressKey(panel_, c.key, c.mods);
    EXPECT_EQ(later_, QList<int>{int(c.command)});
}

const Qt::KeyboardModifiers kCtrlAlt(Qt::ControlModifier | Qt::AltModifier);

INSTANTIATE_TEST_SUITE_P(
    Keys, LaterKeysTest,
    testing::Values(LaterKey{"save", Qt::Key_S, Qt::ControlModifier, TLaterCommand::Save},
                    LaterKey{"save_as", Qt::Key_S, kCtrlAlt, TLaterCommand::SaveAs},
                    LaterKey{"copy_to", Qt::Key_C, kCtrlAlt, TLaterCommand::CopyTo},
                    LaterKey{"move_to", Qt::Key_M, kCtrlAlt, TLaterCommand::MoveTo},
                    LaterKey{"to_trash", Qt::Key_Delete, Qt::NoModifier, TLaterCommand::MoveToTrash},
                    LaterKey{"for_good", Qt::Key_Delete, Qt::ShiftModifier, TLaterCommand::DeleteForGood},
                    LaterKey{"property_panel", Qt::Key_F9, Qt::NoModifier, TLaterCommand::PropertyPanel},
                    LaterKey{"slideshow", Qt::Key_F12, Qt::NoModifier, TLaterCommand::Slideshow}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(ViewerKeysTest, DeleteKeysOnlyWhileTheStripAllowsDeleting) {
    bool enabled = false;
    panel_->Later().deleteEnabled = [&] { return enabled; };
    pressKey(panel_, Qt::Key_Delete, Qt::NoModifier);
    pressKey(panel_, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_TRUE(later_.isEmpty());
    enabled = true;
    pressKey(panel_, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(later_, QList<int>{int(TLaterCommand::DeleteForGood)});
}

TEST_F(ViewerKeysTest, EnterOpensTheDialogAndF1ShowsTheAboutBox) {
    MessageBoxes::TScriptedAnswers script({MessageBoxes::mrOk});
    pressKey(panel_, Qt::Key_Return, Qt::NoModifier);
    pressKey(panel_, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(dialogs_, 2);
    pressKey(panel_, Qt::Key_F1, Qt::NoModifier);
    ASSERT_EQ(script.Count(), 1);
    EXPECT_EQ(script.Kinds()[0], MessageBoxes::mbInformation);
    EXPECT_TRUE(script.Texts()[0].startsWith(QStringLiteral("Halo压缩图片查看器\n版本 ")));
    EXPECT_TRUE(script.Texts()[0].back().isDigit());
}

TEST_F(ViewerKeysTest, ShiftDigitTurnsWhateverSymbolTheLayoutReports) {
    // US layout: Shift+1 arrives as "!" (no scan code on this platform).
    pressKey(panel_, Qt::Key_Exclam, Qt::ShiftModifier, 0, QStringLiteral("!"));
    EXPECT_EQ(picture(), QSize(30, 40));
    EXPECT_TRUE(core()->Modified());
    // German layout: Shift+3 is "§", known only by its physical key (XKB keycode 12).
    panel_->Input()->SetXkbScanCodes(false);
    pressKey(panel_, Qt::Key_section, Qt::ShiftModifier, 12, QStringLiteral("§"));
    EXPECT_EQ(picture(), QSize(30, 40));
    const QColor topLeft = PixelOf(panel_->Canvas()->Picture(), 0, 0);
    panel_->Input()->SetXkbScanCodes(true);
    pressKey(panel_, Qt::Key_section, Qt::ShiftModifier, 12, QStringLiteral("§"));
    // A half turn: the bottom-right pixel is now at the top left.
    EXPECT_EQ(picture(), QSize(30, 40));
    EXPECT_NE(PixelOf(panel_->Canvas()->Picture(), 0, 0), topLeft);
    // AZERTY: the digit itself with Shift.
    pressKey(panel_, Qt::Key_2, Qt::ShiftModifier, 11, QStringLiteral("2"));
    EXPECT_EQ(picture(), QSize(40, 30));
    // Swiss: Shift+1 is "+", which alone would zoom in; the physical key turns.
    const double zoom = panel_->Canvas()->Zoom();
    pressKey(panel_, Qt::Key_Plus, Qt::ShiftModifier, 10, QStringLiteral("+"));
    EXPECT_EQ(picture(), QSize(30, 40));
    EXPECT_EQ(panel_->Canvas()->Zoom(), zoom);
    // The =+ key itself (not a digit) still zooms.
    pressKey(panel_, Qt::Key_Plus, Qt::ShiftModifier, 21, QStringLiteral("+"));
    EXPECT_EQ(picture(), QSize(30, 40));
    EXPECT_GT(panel_->Canvas()->Zoom(), zoom);
}

TEST_F(ViewerKeysTest, HeldRotationKeyTurnsOnce) {
    sendKey(panel_, QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i) {
        sendKey(panel_, QEvent::KeyRelease, Qt::Key_R, Qt::ControlModifier, 0, true);
        sendKey(panel_, QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier, 0, true);
    }
    sendKey(panel_, QEvent::KeyRelease, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(picture(), QSize(30, 40));
}

TEST_F(ViewerKeysTest, HeldNavigationKeyRepeatsWhileNothingIsModified) {
    open(at("a.png"));
    sendKey(panel_, QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    settle();
    sendKey(panel_, QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier, 0, true);
    sendKey(panel_, QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier, 0, true);
    settle();
    EXPECT_EQ(core()->List().Index(), 2);
}

TEST_F(ViewerKeysTest, ModifiedPictureStepsOncePerRealRelease) {
    int asked = 0;
    core()->Hooks().confirmLeaveModified = [&] {
        ++asked;
        return true;
    };
    QSignalSpy loads(core(), &TViewerCore::LoadCompleted);
    core()->SetModified(true);
    // Held Page Down: the press and every repeat do nothing.
    sendKey(panel_, QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    for (int i = 0; i < 4; ++i) {
        sendKey(panel_, QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier, 0, true);
        sendKey(panel_, QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier, 0, true);
    }
    EXPECT_FALSE(panel_->Timer1()->Pending());
    EXPECT_EQ(core()->List().Index(), 1);
    // The real release steps once, 80 ms later, through the save question.
    sendKey(panel_, QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier);
    EXPECT_TRUE(panel_->Timer1()->Pending());
    EXPECT_EQ(panel_->Timer1()->Tag(), TDeferredActions::daViewCommand);
    EXPECT_EQ(core()->List().Index(), 1);
    ASSERT_TRUE(loads.wait(kWaitMs));
    settle();
    EXPECT_EQ(core()->List().Index(), 2);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(loads.count(), 1);
    // Arrows that would navigate wait the same way; Ctrl+R does not wait.
    core()->SetModified(true);
    sendKey(panel_, QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    EXPECT_EQ(core()->List().Index(), 2);
    sendKey(panel_, QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return core()->List().Index() == 1; }, kWaitMs));
    settle();
}

TEST_F(ViewerKeysTest, CtrlFAndEscInAndOutOfFullScreen) {
    pressKey(panel_, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(panel_->Modes()->FullScreen());
    EXPECT_TRUE(window_->windowState() & Qt::WindowFullScreen);
    pressKey(panel_, Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(panel_->Modes()->FullScreen());
    pressKey(panel_, Qt::Key_F, Qt::ControlModifier);
    // Esc leaves full screen and keeps the window; a second Esc closes it.
    pressKey(panel_, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(panel_->Modes()->FullScreen());
    EXPECT_TRUE(window_->isVisible());
    pressKey(panel_, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(window_->isVisible());
}

// Records the keys that reach it.
class KeyRecorder : public QWidget {
public:
    using QWidget::QWidget;
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *e) override { keys << e->key(); }
};

TEST_F(ViewerKeysTest, AttachedWidgetSharesTheKeyTable) {
    auto *grid = new KeyRecorder(window_.get());
    panel_->AttachKeysAndWheel(grid);
    pressKey(grid, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(picture(), QSize(30, 40));
    pressKey(grid, Qt::Key_X, Qt::NoModifier);
    EXPECT_EQ(grid->keys, QList<int>{Qt::Key_X});
}

}  // namespace
