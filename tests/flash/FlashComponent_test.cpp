// The real Flash component in the Flash frame, under a real display (Xvfb):
// movies the test writes play with their colours, the slider follows them
// and jumps where the user puts it, and a movie that reaches for the network
// gets nowhere. Skipped when the component was not built.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QSlider>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "SwfWriter.h"
#include "flash/FlashComponent.h"
#include "flash/FrameFlash.h"

namespace {

constexpr int kWaitMs = 60000;  // the web engine's first start is slow on a busy machine

class FlashComponentTest : public testing::Test {
protected:
    void SetUp() override {
        if (!FlashComponent::Available())
            GTEST_SKIP() << "Flash component not built: " << FlashComponent::Error().toStdString();
        ASSERT_TRUE(tmp_.isValid());
        window_ = std::make_unique<QWidget>();
        window_->resize(480, 360);
        frame_ = new TFrameFlash(window_.get());
        frame_->setGeometry(0, 0, 480, 360);
        frame_->Active = true;
        window_->show();
    }
    QString write(const QString &name, const QByteArray &movie) {
        const QString path = tmp_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(movie) == movie.size());
        return path;
    }
    // The colour at the middle of the player's picture.
    QColor shown() const {
        if (!frame_->Player()) return {};
        QWidget *w = frame_->Player()->Widget();
        const QImage img = w->grab().toImage();
        return img.isNull() ? QColor() : img.pixelColor(img.width() / 2, img.height() / 2);
    }
    static bool near(QColor a, QColor b) {
        return a.isValid() && std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
               std::abs(a.blue() - b.blue()) < 40;
    }

    QTemporaryDir tmp_;
    std::unique_ptr<QWidget> window_;
    TFrameFlash *frame_ = nullptr;
};

TEST_F(FlashComponentTest, MovieShowsItsColoursTheSliderFollowsAndJumpsLand) {
    const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta, Qt::cyan};
    const QString path = write(QStringLiteral("colours.swf"), swf_test::Movie(colours, 160, 120, 4));
    ASSERT_TRUE(frame_->PlayMovie(path, true));
    QSlider *slider = frame_->TrackBar1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->maximum() == int(colours.size()); }, kWaitMs));

    // Playing: the slider moves on by itself, through more than one frame.
    QSet<int> seen;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        seen.insert(slider->value());
        return seen.size() >= 3;
    }, kWaitMs)) << seen.size();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QColor c = shown();
        return std::any_of(colours.begin(), colours.end(), [&](QColor k) { return near(c, k); });
    }, kWaitMs)) << shown().name().toStdString();

    // Paused, the user puts the thumb three frames on (a move to where the thumb
    // already is changes nothing): the movie shows that frame and stays.
    frame_->BtnPauseFlash->click();
    const int target = (slider->value() + 3) % int(colours.size());
    slider->setValue(target);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return frame_->Player()->FrameNum() == target && near(shown(), colours[target]);
    }, kWaitMs)) << target << " " << frame_->Player()->FrameNum() << " " << shown().name().toStdString();
    EXPECT_FALSE(frame_->Player()->Playing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->value() == target; }, kWaitMs));

    // Play goes on from there.
    frame_->BtnPlayFlash->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->Player()->FrameNum() != target; }, kWaitMs));

    // A jump to the last frame while playing plays on round the loop (the jump
    // sits on the first frame and must not act again when the movie loops).
    ASSERT_TRUE(frame_->Player()->Playing());
    slider->setValue(int(colours.size()) - 1 == slider->value() ? 0 : int(colours.size()) - 1);
    seen.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        seen.insert(frame_->Player()->FrameNum());
        return seen.size() >= 4;
    }, kWaitMs)) << seen.size();

    // Scale and quality reload the movie where it was; it plays on with its colours.
    frame_->NViewStretch->trigger();
    frame_->NQualityGood->trigger();
    frame_->NViewZoomIn->trigger();
    EXPECT_EQ(frame_->Player()->ScaleMode(), IFlashPlayer::fsShowAll);  // the zoom item left stretch
    EXPECT_EQ(frame_->Player()->Quality(), IFlashPlayer::fqAutoLow);
    seen.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        seen.insert(frame_->Player()->FrameNum());
        return seen.size() >= 3;
    }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QColor c = shown();
        return std::any_of(colours.begin(), colours.end(), [&](QColor k) { return near(c, k); });
    }, kWaitMs));

    // Stop drops the player; Play starts the movie again from its first frame.
    frame_->BtnStopFlash->click();
    EXPECT_EQ(frame_->Player(), nullptr);
    frame_->BtnPlayFlash->click();
    ASSERT_NE(frame_->Player(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->Player()->TotalFrames() == int(colours.size()); }, kWaitMs));
}

TEST_F(FlashComponentTest, MovieThatReachesForTheNetworkMakesNoRequest) {
    QTcpServer outside;
    ASSERT_TRUE(outside.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&outside, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = outside.nextPendingConnection()) {
            ++connections;
            s->deleteLater();
        }
    });
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(outside.serverPort());
    const QByteArray actions = swf_test::getUrl(base + QStringLiteral("window"), QStringLiteral("_blank")) +
                               swf_test::getUrl(base + QStringLiteral("movie"), QStringLiteral("_level1")) +
                               swf_test::getUrl(base + QStringLiteral("page"), QStringLiteral("_self")) +
                               swf_test::getUrl(QStringLiteral("http://example.com/x"), QStringLiteral("_top"));
    const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue};
    const QString path = write(QStringLiteral("caller.swf"), swf_test::Movie(colours, 160, 120, 6, actions));
    ASSERT_TRUE(frame_->PlayMovie(path, true));

    // Round the loop twice: the first frame's requests have been made by then.
    int passes = 0, last = -1;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const int f = frame_->Player() ? frame_->Player()->FrameNum() : -1;
        if (f >= 0 && f < last) ++passes;
        last = f;
        return passes >= 2;
    }, kWaitMs));

    EXPECT_EQ(connections, 0);
    QObject *root = FlashComponent::Root();
    ASSERT_NE(root, nullptr);
    const QString origin = root->property("origin").toString();
    for (const QString &line : root->property("serverLog").toStringList())
        EXPECT_TRUE(line.startsWith(QStringLiteral("GET /"))) << line.toStdString();
    // The page is still the host page: nothing navigated it away.
    for (const QString &b : root->property("blocked").toStringList())
        EXPECT_FALSE(b.startsWith(origin)) << b.toStdString();
}

}  // namespace

int main(int argc, char **argv) {
    // Chromium's sandbox refuses to run as root (CI); no GPU under Xvfb.
    // Otherwise the viewer's own start: no shared GL context asked for, the
    // component makes it on the first movie.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QApplication app(argc, argv);
    FlashComponent::SetFolder(QStringLiteral(VELA_BIN_DIR "/velaflash"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
