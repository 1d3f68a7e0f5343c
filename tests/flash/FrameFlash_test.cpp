// The Flash frame's controls against a scripted player, and the marks the
// component puts into a movie's timeline.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "../browse/ViewerTestSupport.h"
#include "SwfWriter.h"
#include "browse/TfmView.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "controls/ImageCC.h"
#include "flash/FrameFlash.h"
#include "flash/SwfTimeline.h"
#include "view/FramePlayer.h"
#include "view/ZoomCommands.h"

namespace {

const auto *const kCodec = testing::AddGlobalTestEnvironment(new viewer_test::CodecEnvironment);

// Answers at once from what it was told; every call is logged.
class FakePlayer : public IFlashPlayer {
public:
    explicit FakePlayer(QWidget *parent, QStringList *log) : widget_(new QWidget(parent)), log_(log) {}
    QWidget *Widget() override { return widget_; }
    QString Movie() const override { return movie; }
    void SetMovie(const QString &name, const QByteArray &bytes) override {
        *log_ << QStringLiteral("SetMovie %1 %2").arg(name.section(u'/', -1)).arg(bytes.size());
        movie = name;
        frame = 0;
    }
    int TotalFrames() const override { return total; }
    int FrameNum() const override { return frame; }
    void SetFrameNum(int f) override {
        *log_ << QStringLiteral("SetFrameNum %1").arg(f);
        frame = f;
        playing = false;
    }
    bool Playing() const override { return playing; }
    void Play() override {
        *log_ << QStringLiteral("Play");
        playing = true;
    }
    void Stop() override {
        *log_ << QStringLiteral("Stop");
        playing = false;
    }
    int Quality() const override { return quality; }
    void SetQuality(int q) override {
        *log_ << QStringLiteral("Quality %1").arg(q);
        quality = q;
    }
    int ScaleMode() const override { return scale; }
    void SetScaleMode(int m) override {
        *log_ << QStringLiteral("ScaleMode %1").arg(m);
        scale = m;
    }
    void Zoom(int percent) override { *log_ << QStringLiteral("Zoom %1").arg(percent); }
    void Focus() override { *log_ << QStringLiteral("Focus"); }

    QString movie;
    int total = 12;
    int frame = 0;
    bool playing = false;
    int quality = fqHigh;
    int scale = fsShowAll;

private:
    QWidget *widget_;
    QStringList *log_;
};

class FrameFlashTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        for (const char *name : {"a.swf", "b.swf"}) {
            QFile f(tmp_.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(swf_test::Movie({Qt::red, Qt::green, Qt::blue}));
        }
        view_.resize(400, 300);
        frame_ = new TFrameFlash(&view_, [this](QWidget *parent) {
            ++created_;
            auto p = std::make_unique<FakePlayer>(parent, &log_);
            player_ = p.get();
            return p;
        });
        frame_->Active = true;
        view_.show();
    }
    QString at(const char *name) const { return tmp_.filePath(QString::fromLatin1(name)); }
    QStringList take() { return std::exchange(log_, {}); }

    QTemporaryDir tmp_;
    QWidget view_;
    TFrameFlash *frame_ = nullptr;
    FakePlayer *player_ = nullptr;
    int created_ = 0;
    QStringList log_;
};

TEST_F(FrameFlashTest, PlayLoadsOnceAndPauseThenPlayResumesWithoutReload) {
    ASSERT_TRUE(frame_->PlayMovie(at("a.swf"), true));
    EXPECT_TRUE(frame_->isVisible());
    EXPECT_TRUE(frame_->Following());
    EXPECT_EQ(frame_->TrackBar1->maximum(), 12);
    EXPECT_EQ(frame_->TrackBar1->value(), 0);
    const QStringList first = take();
    ASSERT_GE(first.size(), 2);
    EXPECT_TRUE(first[0].startsWith(QStringLiteral("SetMovie a.swf ")));
    EXPECT_TRUE(first.contains(QStringLiteral("Play")));

    frame_->BtnPauseFlash->click();
    EXPECT_EQ(take(), QStringList{QStringLiteral("Stop")});
    EXPECT_FALSE(frame_->Following());
    frame_->BtnPlayFlash->click();
    const QStringList again = take();
    EXPECT_FALSE(again.join(u'|').contains(QStringLiteral("SetMovie")));
    EXPECT_TRUE(again.contains(QStringLiteral("Play")));
    EXPECT_EQ(created_, 1);
    EXPECT_TRUE(frame_->Following());
}

TEST_F(FrameFlashTest, StopDropsThePlayerAndPlayReloadsFromFrameZero) {
    ASSERT_TRUE(frame_->PlayMovie(at("a.swf"), true));
    player_->frame = 7;
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->TrackBar1->value() == 7; }, 5000));
    frame_->BtnStopFlash->click();
    EXPECT_EQ(frame_->Player(), nullptr);
    EXPECT_EQ(frame_->TrackBar1->value(), 0);
    EXPECT_FALSE(frame_->Following());
    take();

    // Everything but Play does nothing without a player.
    frame_->BtnPauseFlash->click();
    frame_->NViewZoomInClick(frame_->NViewZoomIn);
    frame_->NQualityBestClick(frame_->NQualityGood);
    frame_->TrackBar1->setValue(3);
    EXPECT_TRUE(take().isEmpty());

    frame_->BtnPlayFlash->click();
    EXPECT_EQ(created_, 2);
    const QStringList log = take();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("SetMovie a.swf")));
    EXPECT_EQ(player_->frame, 0);
    EXPECT_EQ(frame_->TrackBar1->value(), 0);
}

TEST_F(FrameFlashTest, SliderFollowsTheMovieWithoutSeekingAndSeeksForTheUser) {
    ASSERT_TRUE(frame_->PlayMovie(at("a.swf"), true));
    take();
    player_->frame = 5;
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->TrackBar1->value() == 5; }, 5000));
    EXPECT_TRUE(take().isEmpty());  // following set no frame

    // The user's move while playing: jump, then play on.
    frame_->TrackBar1->setValue(9);
    EXPECT_EQ(take(), (QStringList{QStringLiteral("SetFrameNum 9"), QStringLiteral("Play")}));
    // While paused it only jumps.
    frame_->BtnPauseFlash->click();
    take();
    frame_->TrackBar1->setValue(2);
    EXPECT_EQ(take(), QStringList{QStringLiteral("SetFrameNum 2")});

    // A thumb held by the user is not moved by the movie.
    frame_->BtnPlayFlash->click();
    frame_->TrackBar1->setSliderDown(true);
    frame_->TrackBar1->setSliderPosition(4);
    take();
    player_->frame = 11;
    QSignalSpy ticks(&frame_->FollowTimer(), &QTimer::timeout);
    ASSERT_TRUE(ticks.wait(5000));
    ASSERT_TRUE(ticks.wait(5000));
    EXPECT_EQ(frame_->TrackBar1->sliderPosition(), 4);
    frame_->TrackBar1->setSliderDown(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->TrackBar1->value() == player_->frame; }, 5000));
}

TEST_F(FrameFlashTest, StretchTogglesScaleModeAndZoomItemsLeaveIt) {
    ASSERT_TRUE(frame_->PlayMovie(at("a.swf"), true));
    take();
    frame_->NViewStretch->trigger();
    EXPECT_TRUE(frame_->NViewStretch->isChecked());
    EXPECT_EQ(take(), QStringList{QStringLiteral("ScaleMode 2")});
    frame_->NViewStretch->trigger();
    EXPECT_FALSE(frame_->NViewStretch->isChecked());
    EXPECT_EQ(take(), QStringList{QStringLiteral("ScaleMode 0")});

    struct Row {
        QAction *item;
        const char *zoom;
    };
    const Row rows[] = {{frame_->NViewZoomIn, "Zoom 80"}, {frame_->nViewOut, "Zoom 125"}, {frame_->NViewFitScr, "Zoom 0"}};
    for (const Row &r : rows) {
        frame_->NViewStretch->trigger();
        take();
        r.item->trigger();
        EXPECT_FALSE(frame_->NViewStretch->isChecked());
        EXPECT_EQ(take(), (QStringList{QStringLiteral("ScaleMode 0"), QString::fromLatin1(r.zoom)}));
        // Without stretch the zoom alone.
        r.item->trigger();
        EXPECT_EQ(take(), QStringList{QString::fromLatin1(r.zoom)});
    }

    // Quality items: radio marks and the player's codes.
    const std::pair<QAction *, int> qualities[] = {
        {frame_->NQualityGood, 2}, {frame_->NNQualityNormal, 0}, {frame_->NQualityBest, 1}};
    for (const auto &[item, code] : qualities) {
        item->trigger();
        EXPECT_TRUE(item->isChecked());
        EXPECT_EQ(take(), QStringList{QStringLiteral("Quality %1").arg(code)});
    }
}

TEST_F(FrameFlashTest, PlayMovieTakesTheMarksFromThePlayer) {
    ASSERT_TRUE(frame_->PlayMovie(at("a.swf"), true));
    player_->scale = IFlashPlayer::fsExactFit;
    player_->quality = IFlashPlayer::fqAutoLow;
    ASSERT_TRUE(frame_->PlayMovie(at("a.swf"), true));
    EXPECT_TRUE(frame_->NViewStretch->isChecked());
    EXPECT_TRUE(frame_->NQualityGood->isChecked());
    player_->quality = IFlashPlayer::fqLow;
    ASSERT_TRUE(frame_->PlayMovie(at("b.swf"), false));
    EXPECT_TRUE(frame_->NNQualityNormal->isChecked());
    EXPECT_FALSE(frame_->isVisible());
    EXPECT_EQ(created_, 1);
    // An unreadable movie leaves the player as it was.
    take();
    EXPECT_FALSE(frame_->PlayMovie(at("missing.swf"), true));
    EXPECT_EQ(player_->movie, at("b.swf"));
    EXPECT_TRUE(take().isEmpty());
}

TEST_F(FrameFlashTest, SizingCommandsReachTheirItems) {
    ASSERT_TRUE(frame_->PlayMovie(at("a.swf"), true));
    struct Row {
        int tag;
        const char *zoom;
    };
    const Row rows[] = {{7, "Zoom 0"},  {8, "Zoom 80"}, {9, "Zoom 125"}, {10, "Zoom 0"},
                        {11, "Zoom 0"}, {12, "Zoom 0"}, {13, "Zoom 0"}};
    for (const Row &r : rows) {
        take();
        frame_->SizingCommand(r.tag);
        EXPECT_EQ(take(), QStringList{QString::fromLatin1(r.zoom)}) << r.tag;
    }
    take();
    frame_->SizingCommand(14);
    EXPECT_TRUE(take().isEmpty());

    // Focus goes to the player only while the frame is active.
    frame_->FocusPlayer(true);
    EXPECT_EQ(take(), QStringList{QStringLiteral("Focus")});
    frame_->Active = false;
    frame_->FocusPlayer(true);
    EXPECT_TRUE(take().isEmpty());
}

TEST_F(FrameFlashTest, ExitItemCallsTheWindow) {
    int exits = 0;
    frame_->exitRequested = [&] { ++exits; };
    frame_->NExit->trigger();
    EXPECT_EQ(exits, 1);
}

// ----- in the main window -----

class TfmViewFlashTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        ASSERT_TRUE(viewer_test::WritePicture(tmp_.filePath("a.png"), 40, 30, Qt::red));
        QFile f(tmp_.filePath("b.swf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(swf_test::Movie({Qt::red, Qt::green}));
        f.close();
        view_ = std::make_unique<TfmView>(nullptr, tmp_.filePath("VelaGVZeriduv.ini"));
        view_->SetFlashPlayerFactory([this](QWidget *parent) -> std::unique_ptr<IFlashPlayer> {
            if (!componentThere_) return nullptr;
            auto p = std::make_unique<FakePlayer>(parent, &log_);
            player_ = p.get();
            return p;
        });
        view_->resize(640, 480);
        view_->show();
    }
    void TearDown() override {
        view_->Shutdown();
        view_.reset();
        viewer_test::BindCodec();  // the window's shutdown unbinds it
    }
    void open(const char *name) {
        const QString path = tmp_.filePath(QString::fromLatin1(name));
        view_->OpenPath(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !core()->Busy() && core()->ShownPath() == path; }, 20000));
    }
    TViewerCore *core() const { return view_->Core(); }
    TImageCC *canvas() const { return view_->Panel()->Canvas(); }

    QTemporaryDir tmp_;
    std::unique_ptr<TfmView> view_;
    FakePlayer *player_ = nullptr;
    bool componentThere_ = true;
    QStringList log_;
};

TEST_F(TfmViewFlashTest, MovieTakesTheViewAndAPictureGivesItBack) {
    open("b.swf");
    TFrameFlash *flash = view_->FlashFrame();
    ASSERT_NE(flash, nullptr);
    EXPECT_TRUE(flash->isVisible());
    EXPECT_EQ(flash->geometry(), view_->Panel()->rect());
    EXPECT_FALSE(canvas()->isVisible());
    EXPECT_FALSE(view_->FramePlayer()->isVisible());
    ASSERT_NE(flash->Player(), nullptr);
    EXPECT_EQ(flash->Player()->Movie(), tmp_.filePath("b.swf"));

    // The window's sizing commands reach the frame's zoom items.
    TZoomCommands *zoom = view_->Panel()->Zoom();
    struct Row {
        int tag;
        const char *expected;
    };
    const Row rows[] = {{TZoomCommands::tagZoomIn, "Zoom 80"},
                        {TZoomCommands::tagZoomOut, "Zoom 125"},
                        {TZoomCommands::tagOrigin, "Zoom 0"},
                        {TZoomCommands::tagFitScreen, "Zoom 0"}};
    for (const Row &r : rows) {
        log_.clear();
        zoom->RunCommand(r.tag);
        EXPECT_TRUE(log_.contains(QString::fromLatin1(r.expected))) << r.tag << " " << log_.join(u',').toStdString();
    }
    // A larger window: the frame still covers the view.
    view_->resize(800, 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return flash->geometry() == view_->Panel()->rect(); }, 5000));

    open("a.png");
    EXPECT_FALSE(flash->isVisible());
    EXPECT_EQ(flash->Player(), nullptr);
    EXPECT_TRUE(canvas()->isVisible());
    EXPECT_TRUE(viewer_test::Near(viewer_test::PixelOf(canvas()->Picture(), 20, 15), Qt::red));
}

TEST_F(TfmViewFlashTest, ExitItemClosesTheWindow) {
    open("b.swf");
    ASSERT_NE(view_->FlashFrame(), nullptr);
    view_->FlashFrame()->NExit->trigger();
    EXPECT_TRUE(view_->Closing());
}

TEST_F(TfmViewFlashTest, WithoutTheComponentTheMovieStaysUnplayedAndSaysWhy) {
    componentThere_ = false;
    open("b.swf");
    ASSERT_NE(view_->FlashFrame(), nullptr);
    EXPECT_FALSE(view_->FlashFrame()->isVisible());
    EXPECT_TRUE(canvas()->isVisible());
    EXPECT_TRUE(canvas()->Message().contains(QStringLiteral("Flash")));
    open("a.png");
    EXPECT_TRUE(canvas()->Message().isEmpty());
}

// ----- the timeline marks -----

// Counts the frame reports in a movie.
int countReports(const QByteArray &movie) {
    return int(movie.count(QByteArray(SwfTimeline::kFrameTrace)));
}

TEST(SwfTimeline, MarksEveryFrameAndKeepsTheMoviesHeader) {
    const QByteArray movie = swf_test::Movie({Qt::red, Qt::green, Qt::blue, Qt::black});
    const SwfTimeline::TMovie info = SwfTimeline::Inspect(movie);
    EXPECT_TRUE(info.valid);
    EXPECT_TRUE(info.markable);
    EXPECT_EQ(info.frameCount, 4);
    EXPECT_DOUBLE_EQ(info.frameRate, 8.0);

    const QByteArray marked = SwfTimeline::Mark(movie);
    ASSERT_FALSE(marked.isEmpty());
    EXPECT_EQ(countReports(marked), 4);
    EXPECT_EQ(qFromLittleEndian<quint32>(marked.constData() + 4), quint32(marked.size()));
    const SwfTimeline::TMovie again = SwfTimeline::Inspect(marked);
    EXPECT_TRUE(again.markable);
    EXPECT_EQ(again.frameCount, 4);
    // A jump adds the goto (0x81, frame 2) once.
    const QByteArray jumping = SwfTimeline::Mark(movie, 2, false);
    EXPECT_TRUE(jumping.contains(QByteArray("\x81\x02\x00\x02\x00\x07", 6)));

    // The zlib-compressed form of the same movie reads and marks alike.
    QByteArray cws = movie;
    cws[0] = 'C';
    const QByteArray z = qCompress(movie.mid(8)).mid(4);
    cws = cws.left(8) + z;
    EXPECT_EQ(SwfTimeline::Inspect(cws).frameCount, 4);
    EXPECT_EQ(countReports(SwfTimeline::Mark(cws)), 4);
}

TEST(SwfTimeline, UnmarkableMoviesAreLeftAlone) {
    const QByteArray movie = swf_test::Movie({Qt::red, Qt::green});
    // ActionScript 3: a file-attributes tag with the flag, first after the header.
    QByteArray as3 = movie;
    const int firstTag = 8 + swf_test::rect(160 * 20, 120 * 20).size() + 4;
    as3.insert(firstTag, swf_test::tag(69, QByteArray("\x08\x00\x00\x00", 4)));
    qToLittleEndian<quint32>(quint32(as3.size()), as3.data() + 4);

    struct Row {
        const char *name;
        QByteArray bytes;
    };
    const Row rows[] = {
        {"as3", as3},
        {"truncated", movie.left(movie.size() - 9)},
        {"lzma", QByteArray("ZWS\x0d\x10\x00\x00\x00garbage", 16)},
        {"not a movie", QByteArray("GIF89a....")},
        {"empty", QByteArray()},
        {"huge length", QByteArray("FWS\x08\xff\xff\xff\xff", 8)},
        {"rect past the end", QByteArray("FWS\x08\x10\x00\x00\x00\xf8", 9)},
        {"broken zlib", QByteArray("CWS\x08\x40\x00\x00\x00not zlib at all", 23)},
    };
    for (const Row &r : rows) {
        EXPECT_FALSE(SwfTimeline::Inspect(r.bytes).markable) << r.name;
        EXPECT_TRUE(SwfTimeline::Mark(r.bytes).isEmpty()) << r.name;
    }
}

}  // namespace
