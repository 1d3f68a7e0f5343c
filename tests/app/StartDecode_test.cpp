// The start-up decode: when it begins, and that the first load takes its
// result only when it was decoded for the load's own bound.
#include "app/StartDecode.h"

#include <gtest/gtest.h>

#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "../browse/ViewerTestSupport.h"
#include "browse/PictureLoader.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "controls/ImageCC.h"
#include "imagelib/Md5.h"

using namespace viewer_test;

namespace {

std::string codecDigest() {
    TMD5Digest d{};
    EXPECT_TRUE(MD5OfFile(std::string(VELA_BIN_DIR) + "/libVelaImage.so", d));
    return LibraryFileDigest(d);
}

QString codecPath() { return QStringLiteral(VELA_BIN_DIR "/libVelaImage.so"); }

// A viewer panel filling a window (not shown yet) and its core, listing
// folders as local ones.
struct PanelWindow {
    explicit PanelWindow(QSize size) : panel(new TViewerPanel(&window)) {
        window.resize(size);
        panel->setGeometry(QRect(QPoint(0, 0), size));
        core()->Folders().SetNetworkProbe([](const QString &) { return false; });
    }
    ~PanelWindow() { panel->Shutdown(); }
    TViewerCore *core() const { return panel->Core(); }
    const TBitmap24 &picture() const { return panel->Canvas()->Picture(); }
    QWidget window;
    TViewerPanel *panel;
};

// A socket file that nobody listens on: what a crashed viewer leaves.
bool makeStaleSocket(const QString &path) {
    const QByteArray name = path.toLocal8Bit();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

}  // namespace

TEST(StartDecode, SomeoneListensOnlyWhereAServerAccepts) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QLocalServer server;
    ASSERT_TRUE(server.listen(tmp.filePath("live")));
    ASSERT_TRUE(makeStaleSocket(tmp.filePath("stale")));
    EXPECT_TRUE(TStartDecode::SomeoneListens(tmp.filePath("live")));
    EXPECT_FALSE(TStartDecode::SomeoneListens(tmp.filePath("stale")));
    EXPECT_FALSE(TStartDecode::SomeoneListens(tmp.filePath("missing")));
    EXPECT_FALSE(TStartDecode::SomeoneListens(QString()));
}

TEST(StartDecode, BeginsOnlyForOnePictureFileThatNoViewerWillTake) {
    BindCodec();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(WritePicture(tmp.filePath("a.jpg"), 64, 48, Qt::red));
    QFile text(tmp.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("x");
    text.close();
    QLocalServer viewer;
    ASSERT_TRUE(viewer.listen(tmp.filePath("viewer")));
    ASSERT_TRUE(makeStaleSocket(tmp.filePath("crashed")));

    const QString pic = tmp.filePath("a.jpg");
    struct Case {
        const char *what;
        QStringList args;
        QSize bound;
        QString socket;
        bool begins;
    };
    const QList<Case> cases = {
        {"one picture, nobody listening", {pic}, {320, 240}, tmp.filePath("none"), true},
        {"one picture, a crashed viewer's socket", {pic}, {320, 240}, tmp.filePath("crashed"), true},
        {"a viewer listens", {pic}, {320, 240}, tmp.filePath("viewer"), false},
        {"two arguments", {pic, pic}, {320, 240}, tmp.filePath("none"), false},
        {"the archiver's first picture with its list", {pic, "/config", tmp.filePath("list.ini"), "/fromZeriduv", ""},
         {320, 240}, tmp.filePath("none"), true},
        {"the archiver's first picture with its handle", {pic, "/h", "77", "/from", "Zeriduv"}, {320, 240},
         tmp.filePath("none"), true},
        {"a list without the archiver's mark", {pic, "/config", tmp.filePath("list.ini"), "/from", "elsewhere"},
         {320, 240}, tmp.filePath("none"), false},
        {"no argument", {}, {320, 240}, tmp.filePath("none"), false},
        {"not a picture", {tmp.filePath("notes.txt")}, {320, 240}, tmp.filePath("none"), false},
        {"missing file", {tmp.filePath("gone.jpg")}, {320, 240}, tmp.filePath("none"), false},
        {"a folder", {tmp.path()}, {320, 240}, tmp.filePath("none"), false},
        {"no screen size", {pic}, {}, tmp.filePath("none"), false},
        {"a switch", {QStringLiteral("/uninstall")}, {320, 240}, tmp.filePath("none"), false},
    };
    for (const Case &c : cases) {
        TStartDecode start;
        start.Begin(c.args, c.bound, c.socket, codecPath(), codecDigest());
        EXPECT_EQ(start.Started(), c.begins) << c.what;
        const std::unique_ptr<TPreloader> p = start.TakePreloader();
        EXPECT_EQ(p != nullptr, c.begins) << c.what;
        if (p) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return p->Ready(pic); }, 10000)) << c.what;
        }
    }
}

// A 900 x 600 photo (red, green and blue thirds) to start on, the codec bound.
class StartPicture : public testing::Test {
protected:
    void SetUp() override {
        BindCodec();
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(WritePicture(pic, 900, 600, QColor(200, 40, 40), QColor(40, 200, 40), QColor(40, 40, 200)));
    }
    QTemporaryDir tmp;
    const QString pic = tmp.filePath("photo.jpg");
};

// The viewer's first load uses the early result when it was made for the same
// bound, and decodes itself (showing the same picture) when it was not.
TEST_F(StartPicture, TheFirstLoadTakesTheResultOnlyForItsOwnBound) {

    for (const QSize coreBound : {QSize(300, 300), QSize(200, 120)}) {
        TStartDecode start;
        start.Begin({pic}, QSize(300, 300), QString(), codecPath(), codecDigest());
        ASSERT_TRUE(start.Started());

        PanelWindow w(QSize(600, 400));
        w.window.show();
        TViewerCore *core = w.core();
        core->SetDecodeBound(coreBound);
        core->AdoptPreloader(start.TakePreloader());
        core->OpenPath(pic);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !core->Busy() && core->ShownPath() == pic; }, 10000));

        const bool same = coreBound == QSize(300, 300);
        EXPECT_EQ(core->PreloadHits(), same ? 1 : 0) << coreBound.width();
        const TBitmap24 &bmp = w.picture();
        const QSize fitted = QSize(900, 600).scaled(coreBound, Qt::KeepAspectRatio);
        EXPECT_EQ(QSize(bmp.width(), bmp.height()), fitted);
        EXPECT_TRUE(Near(PixelOf(bmp, bmp.width() / 6, bmp.height() / 2), QColor(200, 40, 40)));
        EXPECT_TRUE(Near(PixelOf(bmp, bmp.width() * 5 / 6, bmp.height() / 2), QColor(40, 40, 200)));
    }
}

// The canvas the window will have, told from its settings before Qt is up:
// its size less the strip below the picture, within the screen; nothing when
// the window opens maximised or the screen is scaled.
TEST(StartDecode, CanvasPredictedFromTheWindowSettings) {
    struct Case {
        const char *name;
        QRect bounds;
        bool maxed, scaled;
        QSize want;
    };
    const Case cases[] = {
        {"whole screen", QRect(0, 0, 1920, 1080), false, false, QSize(1920, 1030)},
        {"default window", QRect(480, 200, 960, 680), false, false, QSize(960, 630)},
        {"wider than the screen", QRect(0, 0, 2500, 900), false, false, QSize(1920, 850)},
        {"maximised", QRect(0, 0, 960, 680), true, false, QSize()},
        {"scaled screen", QRect(0, 0, 960, 680), false, true, QSize()},
        {"no room for a picture", QRect(0, 0, 400, 50), false, false, QSize()},
    };
    for (const Case &c : cases) {
        TMainWindowSettings s;
        s.Bounds = c.bounds;
        s.Maxed = c.maxed;
        EXPECT_EQ(TStartDecode::PredictCanvas(s, QSize(1920, 1080), c.scaled), c.want) << c.name;
    }
    TMainWindowSettings s;
    s.Bounds = QRect(0, 0, 960, 680);
    EXPECT_EQ(TStartDecode::PredictCanvas(s, QSize(), false), QSize()) << "no screen";
}

// Before the window is on the screen the first load fits the start bound (the
// start decode's); once the canvas shows, loads fit the canvas, and a canvas
// larger than the guess has the picture decoded again for it.
TEST_F(StartPicture, TheFirstLoadFitsTheStartBoundAndTheCanvasAfterwards) {
    PanelWindow w(QSize(500, 420));
    TViewerCore *core = w.core();
    core->SetStartBound(QSize(240, 200));
    core->OpenPath(pic);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !core->Busy() && core->ShownPath() == pic; }, 10000));
    const TBitmap24 &bmp = w.picture();
    EXPECT_EQ(QSize(bmp.width(), bmp.height()), QSize(240, 160));
    w.window.show();
    const QSize canvas = w.panel->Canvas()->DeviceSize().boundedTo(core->ScreenBound());
    const QSize fitted = QSize(900, 600).scaled(canvas, Qt::KeepAspectRatio);
    ASSERT_GT(fitted.width(), 241);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !core->Busy() && std::abs(bmp.width() - fitted.width()) <= 1 &&
                   std::abs(bmp.height() - fitted.height()) <= 1;
        },
        10000))
        << bmp.width() << "x" << bmp.height() << " for " << fitted.width() << "x" << fitted.height();
}
