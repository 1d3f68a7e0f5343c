#include <gtest/gtest.h>

#include <cstdlib>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "../browse/ViewerTestSupport.h"
#include "browse/Navigation.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "controls/ImageCC.h"
#include "gif_writer.h"
#include "view/FrameClock.h"
#include "view/GifPlayer.h"

using namespace viewer_test;

namespace {

const auto *const kCodec = testing::AddGlobalTestEnvironment(new CodecEnvironment);
constexpr int kWaitMs = 20000;

// A clock the test moves: Fire() makes the armed frame due at once.
class TManualClock final : public TFrameClock {
public:
    void Arm(int ms) override {
        armed = ms;
        history.push_back(ms);
    }
    void Disarm() override { armed = -1; }
    bool Fire() {
        if (armed < 0) return false;
        armed = -1;
        emit Due();
        return true;
    }
    int armed = -1;  // the delay armed, -1 when none
    std::vector<int> history;
};

gif_writer::Colour rgb(QColor c) { return {uchar(c.red()), uchar(c.green()), uchar(c.blue())}; }

// Palette of the test GIFs: index i is kColours[i]; index 7 is transparent where a frame says so.
const QColor kColours[8] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta, Qt::black, Qt::white};

gif_writer::Frame rect(int l, int t, int w, int h, int colour, int delayCs, int disposal = 1) {
    gif_writer::Frame f;
    f.left = l;
    f.top = t;
    f.width = w;
    f.height = h;
    f.delay_cs = delayCs;
    f.disposal = disposal;
    f.transparent = 7;
    f.indices.assign(size_t(w) * h, uint8_t(colour));
    return f;
}

bool WriteGif(const QString &path, std::vector<gif_writer::Frame> frames, int repeats, int w = 40, int h = 30) {
    gif_writer::Animation a;
    a.width = w;
    a.height = h;
    for (const QColor &c : kColours) a.global.push_back(rgb(c));
    a.repeats = repeats;
    a.frames = std::move(frames);
    return gif_writer::write(path.toStdString(), a);
}

// Full-screen frames of one colour each.
bool WriteSolidGif(const QString &path, const std::vector<int> &colours, const std::vector<int> &delaysCs, int repeats) {
    std::vector<gif_writer::Frame> frames;
    for (size_t i = 0; i < colours.size(); ++i) frames.push_back(rect(0, 0, 40, 30, colours[i], delaysCs[i]));
    return WriteGif(path, frames, repeats);
}

class GifPlaybackTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        window_ = std::make_unique<QWidget>();
        window_->resize(400, 300);
        panel_ = new TViewerPanel(window_.get());
        panel_->setGeometry(0, 0, 400, 300);
        clock_ = new TManualClock;
        panel_->Gif()->SetClock(clock_);
        window_->show();
    }
    void TearDown() override {
        panel_->Shutdown();
        window_.reset();
    }
    QColor at(double fx, double fy) const {
        const TBitmap24 &p = panel_->Canvas()->Picture();
        return PixelOf(p, int(p.width() * fx), int(p.height() * fy));
    }
    QColor centre() const { return at(0.5, 0.5); }
    // Opens `path` and waits until frame 0 is shown and frame 1 is due next.
    void open(const QString &path) {
        panel_->Core()->OpenPath(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !panel_->Core()->Busy(); }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock_->armed >= 0; }, kWaitMs));
    }
    // Makes the next frame due and waits until it is shown; its index.
    int step(QSignalSpy &frames) {
        const int before = int(frames.count());
        if (!clock_->Fire()) return -1;
        if (frames.count() == before && !frames.wait(kWaitMs)) return -1;
        return frames.last().at(0).toInt();
    }
    QTemporaryDir tmp_;
    std::unique_ptr<QWidget> window_;
    TViewerPanel *panel_ = nullptr;
    TManualClock *clock_ = nullptr;
};

TEST_F(GifPlaybackTest, PlaysEveryFrameWithItsDelayAndLoops) {
    const QString path = tmp_.filePath("anim.gif");
    // Delays of 0 and 1 hundredths stay 100 ms, as browsers show them.
    ASSERT_TRUE(WriteSolidGif(path, {0, 1, 2, 3}, {6, 3, 0, 1}, 0));
    TGifPlayer *gif = panel_->Gif();
    QSignalSpy frames(gif, &TGifPlayer::FrameShown);
    open(path);
    EXPECT_EQ(panel_->Core()->FrameCount(), 4);
    EXPECT_TRUE(gif->Playing());
    EXPECT_EQ(gif->LoopCount(), 0);
    // Nothing moves until the clock says so: frame 0 stays for its 60 ms.
    EXPECT_TRUE(Near(centre(), Qt::red));
    EXPECT_EQ(clock_->armed, 60);
    EXPECT_TRUE(frames.isEmpty());

    const int delays[] = {60, 30, 100, 100};
    for (int n = 1; n <= 9; ++n) {  // round twice, then frame 1 again
        const int k = n % 4;
        ASSERT_EQ(step(frames), k) << "step " << n;
        EXPECT_TRUE(Near(centre(), kColours[k])) << "frame " << k;
        EXPECT_EQ(clock_->armed, delays[k]) << "frame " << k;
        EXPECT_EQ(gif->Frame(), k);
    }
    EXPECT_EQ(frames.count(), 9);
    EXPECT_TRUE(gif->Playing());
}

// The looping block decides how often the animation plays; a file without
// one plays once. Playback ends on the last frame.
TEST_F(GifPlaybackTest, StopsOnTheLastFrameAfterTheLoopCount) {
    struct Row {
        const char *name;
        int repeats;
        std::vector<int> shown;  // frame indices after frame 0
    };
    const Row rows[] = {
        {"no looping block: once", -1, {1, 2}},
        {"count 1: twice", 1, {1, 2, 0, 1, 2}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = tmp_.filePath(QStringLiteral("loop%1.gif").arg(r.repeats));
        ASSERT_TRUE(WriteSolidGif(path, {0, 1, 2}, {5, 5, 5}, r.repeats));
        TGifPlayer *gif = panel_->Gif();
        QSignalSpy frames(gif, &TGifPlayer::FrameShown);
        QSignalSpy finished(gif, &TGifPlayer::Finished);
        open(path);
        std::vector<int> shown;
        for (size_t i = 0; i < r.shown.size(); ++i) {
            ASSERT_TRUE(gif->Playing());
            shown.push_back(step(frames));
        }
        EXPECT_EQ(shown, r.shown);
        EXPECT_EQ(finished.count(), 1);
        EXPECT_FALSE(gif->Playing());
        EXPECT_EQ(clock_->armed, -1);
        EXPECT_FALSE(clock_->Fire());
        EXPECT_TRUE(Near(centre(), Qt::blue));  // the last frame stays
        EXPECT_EQ(gif->Stats().shown, int(r.shown.size()));
    }
}

// What a frame leaves behind: a "background" frame's area is cleared to
// transparent (white here) before the next one, a "previous" frame's area
// gets back what was under it.
TEST_F(GifPlaybackTest, DisposalOfEachFrameBeforeTheNext) {
    const QString path = tmp_.filePath("dispose.gif");
    ASSERT_TRUE(WriteGif(path,
                         {rect(0, 0, 40, 30, 0, 5),         // red screen
                          rect(10, 10, 20, 10, 2, 5, 2),    // blue middle, then background
                          rect(0, 0, 40, 10, 1, 5, 3),      // green top, then previous
                          rect(0, 0, 1, 1, 7, 5)},          // draws nothing
                         0));
    QSignalSpy frames(panel_->Gif(), &TGifPlayer::FrameShown);
    open(path);
    struct Expect {
        QColor middle, top, bottom;
    };
    const Expect want[] = {
        {Qt::red, Qt::red, Qt::red},
        {Qt::blue, Qt::red, Qt::red},
        {Qt::white, Qt::green, Qt::red},  // the blue area was cleared
        {Qt::white, Qt::red, Qt::red},    // the green band gave back the red under it
        {Qt::red, Qt::red, Qt::red},      // the loop starts on a fresh screen
    };
    for (int k = 0; k < 5; ++k) {
        if (k > 0) {
            ASSERT_EQ(step(frames), k % 4);
        }
        EXPECT_TRUE(Near(at(0.5, 0.5), want[k].middle)) << "frame " << k;
        EXPECT_TRUE(Near(at(0.5, 0.1), want[k].top)) << "frame " << k;
        EXPECT_TRUE(Near(at(0.5, 0.9), want[k].bottom)) << "frame " << k;
    }
}

TEST_F(GifPlaybackTest, SteppingAwayStopsPlayback) {
    ASSERT_TRUE(WriteSolidGif(tmp_.filePath("a.gif"), {0, 1}, {2, 2}, 0));
    ASSERT_TRUE(WritePicture(tmp_.filePath("b.png"), 30, 20, Qt::blue));
    TGifPlayer *gif = panel_->Gif();
    QSignalSpy frames(gif, &TGifPlayer::FrameShown);
    open(tmp_.filePath("a.gif"));
    ASSERT_EQ(step(frames), 1);
    panel_->Core()->Navigate(navNext);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel_->Core()->Busy(); }, kWaitMs));
    EXPECT_FALSE(gif->Playing());
    // No frame of the animation overwrites the picture shown now.
    EXPECT_FALSE(clock_->Fire());
    EXPECT_EQ(frames.count(), 1);
    EXPECT_TRUE(Near(centre(), Qt::blue));
}

TEST_F(GifPlaybackTest, SingleFrameGifDoesNotPlay) {
    ASSERT_TRUE(WriteSolidGif(tmp_.filePath("still.gif"), {0}, {10}, 0));
    panel_->Core()->OpenPath(tmp_.filePath("still.gif"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel_->Core()->Busy(); }, kWaitMs));
    EXPECT_EQ(panel_->Core()->FrameCount(), 1);
    EXPECT_FALSE(panel_->Gif()->Playing());
    EXPECT_EQ(clock_->armed, -1);
}

// Animated WebP and JPEG XL (made from a GIF by their own tools) play in the
// canvas as a GIF does: their frames, delays and loop count. A HEIF holding
// two pictures has two frames too, but they are pages, not an animation.
TEST_F(GifPlaybackTest, NewerAnimatedTypesPlayLikeGif) {
    const QString gif = tmp_.filePath("source.gif");
    ASSERT_TRUE(WriteSolidGif(gif, {0, 1, 2}, {6, 3, 9}, 0));
    struct Row {
        const char *ext, *make;
    };
    const Row rows[] = {{"webp", "gif2webp -quiet '%1' -o '%2'"}, {"jxl", "cjxl -d 0 '%1' '%2' 2>/dev/null"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.ext);
        const QString path = tmp_.filePath(QStringLiteral("anim.") + QLatin1String(r.ext));
        ASSERT_EQ(std::system(QString::fromLatin1(r.make).arg(gif, path).toLocal8Bit().constData()), 0);
        TGifPlayer *player = panel_->Gif();
        QSignalSpy frames(player, &TGifPlayer::FrameShown);
        open(path);
        EXPECT_EQ(panel_->Core()->FrameCount(), 3);
        EXPECT_TRUE(player->Playing());
        EXPECT_EQ(player->LoopCount(), 0);
        EXPECT_TRUE(Near(centre(), Qt::red));
        EXPECT_EQ(clock_->armed, 60);
        const int delays[] = {60, 30, 90};
        for (int n = 1; n <= 4; ++n) {
            ASSERT_EQ(step(frames), n % 3) << "step " << n;
            EXPECT_TRUE(Near(centre(), kColours[n % 3]));
            EXPECT_EQ(clock_->armed, delays[n % 3]);
        }
    }

    const QString red = tmp_.filePath("red.png"), blue = tmp_.filePath("blue.png");
    ASSERT_TRUE(WritePicture(red, 30, 20, Qt::red));
    ASSERT_TRUE(WritePicture(blue, 30, 20, Qt::blue));
    const QString heif = tmp_.filePath("two.heic");
    ASSERT_EQ(std::system(QStringLiteral("heif-enc -q 90 '%1' '%2' -o '%3' >/dev/null").arg(red, blue, heif)
                              .toLocal8Bit()
                              .constData()),
              0);
    panel_->Core()->OpenPath(heif);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel_->Core()->Busy(); }, kWaitMs));
    EXPECT_EQ(panel_->Core()->FrameCount(), 2);
    EXPECT_FALSE(panel_->Gif()->Playing());
    EXPECT_TRUE(Near(centre(), Qt::red));
}

}  // namespace
