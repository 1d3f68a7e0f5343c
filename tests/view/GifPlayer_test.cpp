#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "../browse/ViewerTestSupport.h"
#include "browse/Navigation.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "controls/ImageCC.h"
#include "view/GifDelays.h"
#include "view/GifPlayer.h"

using namespace viewer_test;

namespace {

// ----- the block walker, on GIFs built byte by byte -----

class GifBytes {
public:
    explicit GifBytes(const char *version = "GIF89a", bool globalTable = true) {
        d_.append(version);
        d_.append("\x02\x00\x02\x00", 4);  // 2 x 2
        d_.append(char(globalTable ? 0x80 : 0x00));
        d_.append("\x00\x00", 2);
        if (globalTable) d_.append(6, '\x7f');  // two colours
    }
    GifBytes &gce(int hundredths, int size = 4) {
        d_.append("\x21\xF9", 2);
        d_.append(char(size));
        QByteArray body(size, '\0');
        if (size >= 3) {
            body[1] = char(hundredths & 0xFF);
            body[2] = char(hundredths >> 8);
        }
        d_.append(body);
        d_.append('\0');
        return *this;
    }
    GifBytes &comment(const QByteArray &text) {
        d_.append("\x21\xFE", 2);
        d_.append(char(text.size()));
        d_.append(text);
        d_.append('\0');
        return *this;
    }
    GifBytes &image(bool localTable = false) {
        d_.append('\x2C');
        d_.append("\x00\x00\x00\x00\x02\x00\x02\x00", 8);
        d_.append(char(localTable ? 0x81 : 0x00));
        if (localTable) d_.append(12, '\x11');  // four colours
        d_.append('\x02');                      // LZW minimum code size
        d_.append("\x03\x44\x01\x05", 4);       // one sub-block of data
        d_.append('\0');
        return *this;
    }
    GifBytes &raw(const QByteArray &bytes) {
        d_.append(bytes);
        return *this;
    }
    QByteArray done() const { return d_ + '\x3B'; }
    QByteArray cut(int drop) const { return d_.left(d_.size() - drop); }

private:
    QByteArray d_;
};

TEST(GifDelays, BlockWalk) {
    struct Row {
        const char *name;
        QByteArray data;
        std::vector<int> delays;
    };
    const Row rows[] = {
        {"delays_in_hundredths", GifBytes().gce(5).image().gce(25).image().gce(300).image().done(),
         {50, 250, 3000}},
        {"zero_and_one_become_100ms", GifBytes().gce(0).image().gce(1).image().gce(2).image().done(), {100, 100, 20}},
        {"image_without_control_block", GifBytes().gce(7).image().image().done(), {70, 100}},
        {"comment_and_local_colour_table", GifBytes().comment("made here").gce(4).image(true).gce(6).image().done(),
         {40, 60}},
        {"gif87a_without_global_table", GifBytes("GIF87a", false).image().done(), {100}},
        {"control_block_of_wrong_size_is_skipped", GifBytes().gce(9, 3).image().gce(8).image().done(), {100, 80}},
        {"truncated_second_image_keeps_the_first", GifBytes().gce(5).image().gce(6).image().cut(4), {50, 60}},
        {"truncated_before_second_descriptor_ends", GifBytes().gce(5).image().raw("\x2C\x00\x00").done(), {50}},
        {"sub_block_longer_than_the_file", GifBytes().gce(5).image().raw("\x21\xFE\xFF\x01\x02").done(), {50}},
        {"unknown_block_stops", GifBytes().gce(5).image().raw("\x99").gce(6).image().done(), {50}},
        {"not_a_gif", QByteArray("\x89PNG\r\n\x1a\n rest"), {}},
        {"header_only", QByteArray("GIF89a\x02\x00"), {}},
        {"empty", QByteArray(), {}},
    };
    for (const Row &r : rows) EXPECT_EQ(ParseGifDelays(r.data), r.delays) << r.name;
}

TEST(GifDelays, GlobalTableLargerThanTheFile) {
    QByteArray d("GIF89a\x02\x00\x02\x00\x87\x00\x00", 13);  // announces 768 bytes of colours
    d.append(100, '\0');
    EXPECT_TRUE(ParseGifDelays(d).empty());
}

// ----- playback in the viewer -----

const auto *const kCodec = testing::AddGlobalTestEnvironment(new CodecEnvironment);
constexpr int kWaitMs = 20000;

class GifPlaybackTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        window_ = std::make_unique<QWidget>();
        window_->resize(400, 300);
        panel_ = new TViewerPanel(window_.get());
        panel_->setGeometry(0, 0, 400, 300);
        window_->show();
    }
    void TearDown() override {
        panel_->Shutdown();
        window_.reset();
    }
    QColor centre() const {
        const TBitmap24 &p = panel_->Canvas()->Picture();
        return PixelOf(p, p.width() / 2, p.height() / 2);
    }
    QTemporaryDir tmp_;
    std::unique_ptr<QWidget> window_;
    TViewerPanel *panel_ = nullptr;
};

TEST_F(GifPlaybackTest, PlaysEveryFrameWithItsDelayAndLoops) {
    const QString path = tmp_.filePath("anim.gif");
    ASSERT_TRUE(WriteAnimatedGif(path, {"red", "lime", "blue"}, {6, 3, 4}));
    TGifPlayer *gif = panel_->Gif();
    QSignalSpy frames(gif, &TGifPlayer::FrameShown);
    panel_->Core()->OpenPath(path);
    QTRY_VERIFY_WITH_TIMEOUT(!panel_->Core()->Busy(), kWaitMs);
    EXPECT_EQ(panel_->Core()->FrameCount(), 3);
    // On a loaded machine the 60 ms of frame 0 may be over by the time the wait returns.
    if (frames.isEmpty()) {
        EXPECT_TRUE(Near(centre(), Qt::red));
    }
    EXPECT_TRUE(gif->Playing());
    EXPECT_EQ(gif->Delays(), (std::vector<int>{60, 30, 40}));

    const QColor expected[] = {Qt::red, Qt::green, Qt::blue};
    for (int n = 1; n <= 4; ++n) {  // frames 1, 2, then 0 and 1 again
        ASSERT_TRUE(frames.count() >= n || frames.wait(kWaitMs));
        const int index = frames.at(n - 1).at(0).toInt();
        EXPECT_EQ(index, n % 3);
        if (frames.count() == n) {
            EXPECT_TRUE(Near(centre(), expected[n % 3])) << "frame " << index;
        }
    }
}

TEST_F(GifPlaybackTest, SteppingAwayStopsPlayback) {
    ASSERT_TRUE(WriteAnimatedGif(tmp_.filePath("a.gif"), {"red", "lime"}, {2, 2}));
    ASSERT_TRUE(WritePicture(tmp_.filePath("b.png"), 30, 20, Qt::blue));
    panel_->Core()->OpenPath(tmp_.filePath("a.gif"));
    QTRY_VERIFY_WITH_TIMEOUT(!panel_->Core()->Busy(), kWaitMs);
    TGifPlayer *gif = panel_->Gif();
    QSignalSpy frames(gif, &TGifPlayer::FrameShown);
    ASSERT_TRUE(frames.wait(kWaitMs));
    panel_->Core()->Navigate(navNext);
    QTRY_VERIFY_WITH_TIMEOUT(!panel_->Core()->Busy(), kWaitMs);
    EXPECT_FALSE(gif->Playing());
    frames.clear();
    // No frame of the animation overwrites the picture shown now.
    EXPECT_FALSE(frames.wait(300));
    EXPECT_TRUE(Near(centre(), Qt::blue));
}

TEST_F(GifPlaybackTest, SingleFrameGifDoesNotPlay) {
    ASSERT_TRUE(WriteAnimatedGif(tmp_.filePath("still.gif"), {"red"}, {10}));
    panel_->Core()->OpenPath(tmp_.filePath("still.gif"));
    QTRY_VERIFY_WITH_TIMEOUT(!panel_->Core()->Busy(), kWaitMs);
    EXPECT_EQ(panel_->Core()->FrameCount(), 1);
    EXPECT_FALSE(panel_->Gif()->Playing());
}

}  // namespace
