// The slideshow window: its steps, keys, speed, pause and the outside
// messages, leaving in the middle of a transition, undecodable pictures, and
// F12 in the main window. Pictures come from a stand-in decoder (colour
// names) except in the main-window test, which decodes real files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QWheelEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "../browse/ViewerTestSupport.h"
#include "app/HandoffServer.h"
#include "browse/TfmView.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "fileops/MessageBoxes.h"
#include "slideshow/TfmSlideShow.h"

using namespace viewer_test;

namespace {

constexpr int kWaitMs = 20000;

// Names are colours; "bad..." can't be decoded; "thin" fits the screen with no width.
bool fakeDecode(const QString &path, int, int, QImage &out) {
    if (path.startsWith(QStringLiteral("bad"))) return false;
    if (path == QStringLiteral("thin")) {
        out = QImage(1, 1000, QImage::Format_RGB32);
        out.fill(Qt::white);
        return true;
    }
    out = QImage(40, 30, QImage::Format_RGB32);
    out.fill(QColor(path));
    return true;
}

TSlideShowOptions fakeOptions(int paceMs = 0) {
    TSlideShowOptions o;
    o.Screen = QSize(64, 48);
    o.Decode = fakeDecode;
    o.Effect = 2;
    o.Seed = 1;
    o.FramePaceMs = paceMs;
    o.Threads = 1;
    o.FullScreen = false;
    return o;
}

struct Closer {
    void operator()(TfmSlideShow *s) const {
        // Leaving is refused before the window's activation; deleting it stops everything as well.
        if (s->Activated() && s->isVisible()) {
            s->Leave();
            EXPECT_TRUE(QTest::qWaitFor([s] { return !s->isVisible(); }, kWaitMs));
        }
        delete s;
    }
};
using TShow = std::unique_ptr<TfmSlideShow, Closer>;

class SlideShowTest : public testing::Test {
protected:
    TShow start(const QStringList &list, int index, int paceMs = 0) {
        TShow s(TfmSlideShow::Begin(nullptr, list, index, TfmSlideShow::smNormal, fakeOptions(paceMs)));
        return s;
    }
    // Between steps: nothing decoding, no transition running.
    static bool settled(TfmSlideShow *s) {
        return QTest::qWaitFor([s] { return !s->Busy() && !s->Animating(); }, kWaitMs);
    }
    // The first picture is on screen; the timer is slowed so that it doesn't move on by itself.
    static bool firstShown(TfmSlideShow *s) {
        QSignalSpy shown(s, &TfmSlideShow::PictureShown);
        for (int i = 0; i < 20; ++i) s->Speed(TfmSlideShow::kTagSlower);
        return (shown.count() > 0 || shown.wait(kWaitMs)) && settled(s);
    }
    static QColor centre(TfmSlideShow *s) { return QColor(s->Visible().pixel(32, 24)); }

    MessageBoxes::TScriptedAnswers boxes_{{MessageBoxes::mrOk}};
};

TEST_F(SlideShowTest, FirstStepShowsTheStartPictureAndTheTimerMovesOnWrapping) {
    TShow s = start({"red", "green", "blue"}, 2);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->objectName(), QStringLiteral("VelaSlideHalo"));
    EXPECT_EQ(s->windowTitle(), QStringLiteral("VelaSlide"));
    EXPECT_EQ(TfmSlideShow::Running(), s.get());
    QSignalSpy shown(s.get(), &TfmSlideShow::PictureShown);
    ASSERT_TRUE(shown.wait(kWaitMs));
    EXPECT_EQ(shown.at(0).at(0).toInt(), 2);  // no advance at the first step
    ASSERT_TRUE(settled(s.get()));
    EXPECT_EQ(centre(s.get()), QColor(Qt::blue));
    EXPECT_EQ(s->Visible().pixel(0, 0), qRgb(0, 0, 0));  // the picture is centred on black

    for (int i = 0; i < 3; ++i) s->Speed(TfmSlideShow::kTagFaster);  // 500 ms
    ASSERT_TRUE(shown.wait(kWaitMs));
    EXPECT_EQ(shown.at(1).at(0).toInt(), 0);  // the last wraps to the first
    ASSERT_TRUE(settled(s.get()));
    EXPECT_EQ(centre(s.get()), QColor(Qt::red));
}

TEST_F(SlideShowTest, KeysMoveFromTheShownPicture) {
    struct Row {
        int key;
        int expected;  // from position 1 of 4
    } rows[] = {
        {Qt::Key_Left, 0},  {Qt::Key_Up, 0},        {Qt::Key_Backspace, 0}, {Qt::Key_PageUp, 0},
        {Qt::Key_Right, 2}, {Qt::Key_Down, 2},      {Qt::Key_Space, 2},     {Qt::Key_PageDown, 2},
        {Qt::Key_Home, 0},  {Qt::Key_End, 3},
    };
    TShow s = start({"red", "green", "blue", "yellow"}, 1);
    ASSERT_TRUE(firstShown(s.get()));
    for (const Row &r : rows) {
        SCOPED_TRACE(QKeySequence(r.key).toString().toStdString());
        if (s->Position() != 1) {
            QTest::keyClick(s.get(), Qt::Key_Home);
            ASSERT_TRUE(settled(s.get()));
            QTest::keyClick(s.get(), Qt::Key_Right);
            ASSERT_TRUE(settled(s.get()));
        }
        ASSERT_EQ(s->Position(), 1);
        QSignalSpy shown(s.get(), &TfmSlideShow::PictureShown);
        QTest::keyClick(s.get(), Qt::Key(r.key));
        ASSERT_TRUE(shown.count() > 0 || shown.wait(kWaitMs));
        EXPECT_EQ(shown.at(0).at(0).toInt(), r.expected);
        ASSERT_TRUE(settled(s.get()));
        EXPECT_EQ(s->Position(), r.expected);
    }
    // Previous from the first picture wraps to the last.
    QTest::keyClick(s.get(), Qt::Key_Home);
    ASSERT_TRUE(settled(s.get()));
    QTest::keyClick(s.get(), Qt::Key_Left);
    ASSERT_TRUE(settled(s.get()));
    EXPECT_EQ(s->Position(), 3);
}

// A key during a transition shows the next picture once that transition
// ends; keys pressed while that step waits are ignored, so nothing is skipped.
TEST_F(SlideShowTest, KeysDuringATransitionSkipNothing) {
    TShow s = start({"red", "green", "blue", "yellow"}, 0, 20);
    ASSERT_TRUE(firstShown(s.get()));
    QTest::keyClick(s.get(), Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->Animating(); }, kWaitMs));
    QSignalSpy shown(s.get(), &TfmSlideShow::PictureShown);
    QTest::keyClick(s.get(), Qt::Key_Right);  // during the transition to 1
    EXPECT_TRUE(s->Busy());
    QTest::keyClick(s.get(), Qt::Key_Right);  // while that step waits: ignored
    QTest::keyClick(s.get(), Qt::Key_Space);
    ASSERT_TRUE(shown.wait(kWaitMs));
    ASSERT_TRUE(settled(s.get()));
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.at(0).at(0).toInt(), 2);
    EXPECT_EQ(s->Position(), 2);
}

TEST_F(SlideShowTest, LeavingMidTransitionStopsEverythingAtOnce) {
    TShow s = start({"red", "green"}, 0, 30);
    ASSERT_TRUE(firstShown(s.get()));
    QTest::keyClick(s.get(), Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->Animating() && s->Player()->Progress() >= 30; }, kWaitMs));
    ASSERT_TRUE(s->Animating());
    QSignalSpy closed(s.get(), &TfmSlideShow::Closed);
    QSignalSpy frames(s->Player(), &TTransitionPlayer::FrameDrawn);
    QTest::keyClick(s.get(), Qt::Key_Escape);
    // No frame, no event loop turn: the window is closed when the key returns.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(s->isVisible());
    EXPECT_FALSE(s->Animating());
    EXPECT_FALSE(s->SlideTimer()->isActive());
    EXPECT_EQ(s->PlayState(), TfmSlideShow::psStopped);
    EXPECT_EQ(TfmSlideShow::Running(), nullptr);
    EXPECT_FALSE(frames.wait(200));
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(SlideShowTest, UndecodablePicturesAreSkippedAndTheListKept) {
    const QStringList list{"red", "bad1", "blue", "bad2"};
    TShow s = start(list, 0);
    ASSERT_TRUE(firstShown(s.get()));
    QSignalSpy shown(s.get(), &TfmSlideShow::PictureShown);
    QTest::keyClick(s.get(), Qt::Key_Right);
    ASSERT_TRUE(shown.wait(kWaitMs));
    ASSERT_TRUE(settled(s.get()));
    EXPECT_EQ(s->Position(), 2);
    // Going back skips backwards; going on past the end skips to the first.
    QTest::keyClick(s.get(), Qt::Key_Left);
    ASSERT_TRUE(settled(s.get()));
    EXPECT_EQ(s->Position(), 0);
    QTest::keyClick(s.get(), Qt::Key_End);
    ASSERT_TRUE(settled(s.get()));
    EXPECT_EQ(s->Position(), 2);
    EXPECT_EQ(s->List(), list);
    EXPECT_EQ(s->Skipped(), (QSet<int>{1, 3}));
    EXPECT_EQ(boxes_.Count(), 0);
}

TEST_F(SlideShowTest, NothingPlayableTellsAndCloses) {
    TShow s = start({"bad1", "bad2"}, 1);
    QSignalSpy closed(s.get(), &TfmSlideShow::Closed);
    ASSERT_TRUE(closed.wait(kWaitMs));
    ASSERT_EQ(boxes_.Count(), 1);
    EXPECT_EQ(boxes_.Texts().at(0), TfmSlideShow::TextNothingPlayable());
    EXPECT_EQ(TfmSlideShow::Running(), nullptr);
}

// A picture that fits with no width starts no transition: the show goes on.
TEST_F(SlideShowTest, AStepWithoutTransitionDoesNotStall) {
    TShow s = start({"thin", "green"}, 0);
    for (int i = 0; i < 3; ++i) s->Speed(TfmSlideShow::kTagFaster);  // 500 ms
    QSignalSpy shown(s.get(), &TfmSlideShow::PictureShown);
    ASSERT_TRUE(shown.wait(kWaitMs));
    EXPECT_EQ(shown.at(0).at(0).toInt(), 1);
}

TEST_F(SlideShowTest, StartRefusedForAnEmptyListOrASecondShow) {
    EXPECT_EQ(TfmSlideShow::Begin(nullptr, {}, 0, 0, fakeOptions()), nullptr);
    TShow s = start({"red"}, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(TfmSlideShow::Begin(nullptr, {"green"}, 0, 0, fakeOptions()), nullptr);
    ASSERT_EQ(boxes_.Count(), 2);
    EXPECT_EQ(boxes_.Texts().at(0), QStringLiteral("幻灯片播放至少要有一个图片！"));
    EXPECT_EQ(boxes_.Texts().at(1), QStringLiteral("已经运行了一个幻灯片，请先关闭该幻灯片后再运行！"));
}

TEST_F(SlideShowTest, SpeedStepsAndMenu) {
    TShow s = start({"red"}, 0);
    const QStringList captions{"加快", "减慢", "", "暂停", "播放", "上一张", "下一张", "", "返回"};
    QStringList got;
    for (QAction *a : s->Menu()->actions()) got << a->text();
    EXPECT_EQ(got, captions);
    EXPECT_EQ(s->MenuPause()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    EXPECT_EQ(s->MenuPlay()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_FALSE(s->MenuPlay()->isEnabled());

    EXPECT_EQ(s->Interval(), 2000);
    s->Speed(TfmSlideShow::kTagFaster);
    EXPECT_EQ(s->Interval(), 1500);
    s->Speed(TfmSlideShow::kTagSlower);
    s->Speed(TfmSlideShow::kTagSlower);
    EXPECT_EQ(s->Interval(), 3000);
    QList<int> down;
    for (int i = 0; i < 6; ++i) {
        s->Speed(TfmSlideShow::kTagFaster);
        down << s->Interval();
    }
    EXPECT_EQ(down, (QList<int>{2000, 1500, 1000, 500, 500, 500}));
    emit s->Menu()->aboutToShow();
    EXPECT_FALSE(s->MenuAddSpeed()->isEnabled());
    EXPECT_TRUE(s->MenuDecSpeed()->isEnabled());
    for (int i = 0; i < 20; ++i) s->Speed(TfmSlideShow::kTagSlower);
    EXPECT_EQ(s->Interval(), 15000);
    emit s->Menu()->aboutToShow();
    EXPECT_TRUE(s->MenuAddSpeed()->isEnabled());
    EXPECT_FALSE(s->MenuDecSpeed()->isEnabled());
}

// Pause and play by keys, and the two messages over the instance channel.
TEST_F(SlideShowTest, PauseAndTheOutsideMessages) {
    THandoffServer server;
    THandoffHooks hooks;
    hooks.slideshowMessage = [](int id) { return TfmSlideShow::DeliverMessage(id); };
    server.SetHooks(hooks);
    auto frame = [](int id) {
        LocalChannel::TFrame f;
        f.Id = id;
        return f;
    };
    EXPECT_EQ(server.HandleFrame(frame(0x1402)), 0);  // no slideshow runs

    TShow s = start({"red", "green", "blue"}, 0);
    ASSERT_TRUE(firstShown(s.get()));
    QTest::keyClick(s.get(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(s->PlayState(), TfmSlideShow::psPaused);
    EXPECT_FALSE(s->MenuPause()->isEnabled());
    EXPECT_TRUE(s->MenuPlay()->isEnabled());
    QTest::keyClick(s.get(), Qt::Key_P, Qt::ControlModifier);  // play moves on at once
    EXPECT_EQ(s->PlayState(), TfmSlideShow::psPlaying);
    ASSERT_TRUE(settled(s.get()));
    EXPECT_EQ(s->Position(), 1);

    // 0x1402 asks for a pause at the next step; 0x2567 resumes what was playing.
    // They are window messages: the hand-off latch doesn't hold them back.
    server.HandleFrame(frame(HandoffIds::kViewerHandoff));
    ASSERT_TRUE(server.LatchSet());
    EXPECT_EQ(server.HandleFrame(frame(0x1402)), 1);
    EXPECT_TRUE(s->WasPlaying());
    EXPECT_EQ(s->PlayState(), TfmSlideShow::psPlaying);
    s->Step(true);
    EXPECT_EQ(s->PlayState(), TfmSlideShow::psPaused);
    EXPECT_EQ(s->Position(), 1);
    EXPECT_FALSE(s->SlideTimer()->isActive());
    EXPECT_EQ(server.HandleFrame(frame(0x2567)), 1);
    EXPECT_EQ(s->PlayState(), TfmSlideShow::psPlaying);
    ASSERT_TRUE(settled(s.get()));
    EXPECT_EQ(s->Position(), 2);

    // Paused by the user, 0x1402 records "not playing" and 0x2567 leaves it paused.
    s->Pause();
    server.HandleFrame(frame(0x1402));
    EXPECT_FALSE(s->WasPlaying());
    server.HandleFrame(frame(0x2567));
    EXPECT_EQ(s->PlayState(), TfmSlideShow::psPaused);

    // Paused, a key still shows the picture it moves to, and the show stays paused.
    QTest::keyClick(s.get(), Qt::Key_Right);
    ASSERT_TRUE(settled(s.get()));
    EXPECT_EQ(s->Position(), 0);
    EXPECT_EQ(s->PlayState(), TfmSlideShow::psPaused);
    EXPECT_FALSE(s->SlideTimer()->isActive());
    EXPECT_EQ(centre(s.get()), QColor(Qt::red));
}

// Touchpads send many small wheel steps: a picture per notch's worth, not per event.
TEST_F(SlideShowTest, WheelStepsAddUpToANotch) {
    TShow s = start({"red", "green", "blue", "yellow"}, 2);
    ASSERT_TRUE(firstShown(s.get()));
    auto wheel = [&](int dy) {
        QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(s.get(), &e);
    };
    for (int i = 0; i < 3; ++i) wheel(40);  // three thirds of a notch: back one
    ASSERT_TRUE(settled(s.get()));
    EXPECT_EQ(s->Position(), 1);
    wheel(-60);
    ASSERT_TRUE(settled(s.get()));
    EXPECT_EQ(s->Position(), 1);
    wheel(-60);
    ASSERT_TRUE(settled(s.get()));
    EXPECT_EQ(s->Position(), 2);
}

// F12 in the main window: the folder plays from the shown picture, a corrupt
// file is skipped, and afterwards the main window's list and entry are as before.
TEST(SlideShowMainWindow, F12PlaysTheFolderAndLeavesTheListAlone) {
    BindCodec();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("pics"));
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(WritePicture(dir + "/a.png", 40, 30, Qt::red));
    QFile bad(dir + "/b.jpg");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray("\xff\xd8\xff\xe0") + QByteArray(" not really a JPEG"));
    bad.close();
    ASSERT_TRUE(WritePicture(dir + "/c.png", 40, 30, Qt::blue));

    TfmView view(nullptr, tmp.filePath(QStringLiteral("VelaGVZeriduv.ini")));
    view.OpenRequest(dir + "/a.png");
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.Core()->Settled() && view.Core()->List().Count() == 3; }, kWaitMs));
    const QStringList before = view.Core()->List().Paths();
    ASSERT_EQ(view.Core()->List().Index(), 0);

    // The slideshow runs modally inside the key press: watch it from a timer.
    QList<int> shown;
    QSet<int> skipped;
    bool hooked = false, gaveUp = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        TfmSlideShow *s = TfmSlideShow::Running();
        if (!s || hooked) return;
        hooked = true;
        QObject::connect(s, &TfmSlideShow::PictureShown, s, [&, s](int p) {
            shown << p;
            if (p == 2) {
                skipped = s->Skipped();
                s->Leave();
            }
        });
    });
    watch.start(5);
    QTimer guard;  // a stuck slideshow ends the test instead of hanging it
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        gaveUp = true;
        if (TfmSlideShow::Running()) TfmSlideShow::Running()->Leave();
    });
    guard.start(60000);
    QTest::keyClick(view.Panel(), Qt::Key_F12);  // returns when the slideshow has closed
    watch.stop();

    EXPECT_FALSE(gaveUp);
    EXPECT_EQ(shown, (QList<int>{0, 2}));
    EXPECT_EQ(skipped, QSet<int>{1});
    EXPECT_EQ(TfmSlideShow::Running(), nullptr);
    EXPECT_EQ(view.Core()->List().Paths(), before);
    EXPECT_EQ(view.Core()->List().Index(), 0);
    view.Shutdown();
    BindCodec();
}

}  // namespace
