// The rotation commands: the pixel mapping of the five transforms, and what a
// turn does to the file and the modified flag for a JPEG that turns
// losslessly, a JPEG whose size does not allow it, and a PNG; the reduced
// decode never left modified; the guards.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "../browse/ViewerTestSupport.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "controls/ImageCC.h"
#include "view/PictureTransforms.h"
#include "view/RotateCommands.h"

using namespace viewer_test;

namespace {

const auto *const kCodec = testing::AddGlobalTestEnvironment(new CodecEnvironment);
constexpr int kWaitMs = 20000;

// ----- the transforms -----

// A W x H picture whose pixel (x, y) has red = 10 * x + y: every pixel tells where it came from.
void fillNumbered(TBitmap24 &bmp, int w, int h) {
    ASSERT_TRUE(bmp.resize(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uchar *p = bmp.scanLine(y) + 3 * x;
            p[0] = 0;
            p[1] = 0;
            p[2] = uchar(10 * x + y);
        }
}

// The picture as rows of origin numbers.
std::vector<std::vector<int>> origins(const TBitmap24 &bmp) {
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < bmp.height(); ++y) {
        rows.emplace_back();
        for (int x = 0; x < bmp.width(); ++x) rows.back().push_back(bmp.scanLine(y)[3 * x + 2]);
    }
    return rows;
}

using Rows = std::vector<std::vector<int>>;

TEST(PictureTransforms, EachTagMovesEveryPixelWhereItBelongs) {
    // 3 x 2 source:   00 10 20
    //                 01 11 21
    struct Case {
        int tag;
        Rows expected;
    };
    const Case cases[] = {
        {PictureTransforms::rtLeft90, {{20, 21}, {10, 11}, {0, 1}}},
        {PictureTransforms::rtRight90, {{1, 0}, {11, 10}, {21, 20}}},
        {PictureTransforms::rt180, {{21, 11, 1}, {20, 10, 0}}},
        {PictureTransforms::rtFlipHorizontal, {{20, 10, 0}, {21, 11, 1}}},
        {PictureTransforms::rtFlipVertical, {{1, 11, 21}, {0, 10, 20}}},
    };
    for (const Case &c : cases) {
        TBitmap24 bmp;
        fillNumbered(bmp, 3, 2);
        ASSERT_TRUE(PictureTransforms::Apply(bmp, c.tag));
        EXPECT_EQ(origins(bmp), c.expected) << "tag " << c.tag;
    }
}

TEST(PictureTransforms, OddHeightHalfTurnAndRoundTrips) {
    TBitmap24 bmp;
    fillNumbered(bmp, 2, 3);
    PictureTransforms::Rotate180(bmp);
    EXPECT_EQ(origins(bmp), (Rows{{12, 2}, {11, 1}, {10, 0}}));

    TBitmap24 ref;
    fillNumbered(ref, 5, 3);
    const Rows original = origins(ref);
    for (const auto &[first, second] : {std::pair{1, 3}, std::pair{3, 1}, std::pair{4, 4}, std::pair{5, 5}, std::pair{2, 2}}) {
        fillNumbered(bmp, 5, 3);
        ASSERT_TRUE(PictureTransforms::Apply(bmp, first));
        ASSERT_TRUE(PictureTransforms::Apply(bmp, second));
        EXPECT_EQ(origins(bmp), original) << first << " then " << second;
    }
    EXPECT_FALSE(PictureTransforms::Apply(bmp, 6));
    TBitmap24 empty;
    EXPECT_FALSE(PictureTransforms::Apply(empty, 1));
}

// ----- the command on the real panel -----

QByteArray md5(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
}

bool decode(const QString &path, TBitmap24 &bmp) {
    TImgLoadInfo info;
    return TVelaImageLib::LoadImgFile(bmp, path, info);
}

bool samePixels(const TBitmap24 &a, const TBitmap24 &b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (memcmp(a.scanLine(y), b.scanLine(y), size_t(a.width()) * 3) != 0) return false;
    return true;
}

// jpegtran's perfect transform of the tag; false when it refuses.
bool jpegtran(int tag, const QString &in, const QString &out) {
    const QStringList ops[] = {{},
                               {"-rotate", "270"},
                               {"-rotate", "180"},
                               {"-rotate", "90"},
                               {"-flip", "horizontal"},
                               {"-flip", "vertical"}};
    QProcess p;
    p.start(QStringLiteral("jpegtran"), QStringList{"-perfect"} + ops[tag] + QStringList{"-outfile", out, in});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool sh(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

class RotateTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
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
    // Four colour quarters, so that every turn changes the picture.
    bool write(const QString &name, int w, int h) {
        TBitmap24 bmp;
        if (!bmp.resize(w, h)) return false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uchar *p = bmp.scanLine(y) + 3 * x;
                const bool right = x >= w / 2, bottom = y >= h / 2;
                p[0] = right ? 220 : 20;
                p[1] = bottom ? 200 : 40;
                p[2] = uchar(60 + (x * 7 + y * 3) % 120);
            }
        return TVelaImageLib::SaveImgFile(bmp, at(name), 90, QString());
    }
    void open(const QString &name) {
        core()->OpenPath(at(name));
        settle();
        ASSERT_TRUE(core()->Settled());
    }
    void settle() { ASSERT_TRUE(QTest::qWaitFor([&] { return !core()->Busy(); }, kWaitMs)); }
    TViewerCore *core() const { return panel_->Core(); }
    TImageCC *canvas() const { return panel_->Canvas(); }
    TRotateCommands *rotate() const { return panel_->Rotate(); }

    QTemporaryDir tmp_;
    std::unique_ptr<QWidget> window_;
    TViewerPanel *panel_ = nullptr;
};

enum TKind { kLosslessJpeg, kOddJpeg, kPng };
struct RotateCase {
    std::string name;
    TKind kind;
    int tag;
};
void PrintTo(const RotateCase &c, std::ostream *os) { *os << c.name; }

class RotateTableTest : public RotateTest, public testing::WithParamInterface<RotateCase> {};

TEST_P(RotateTableTest, FileAndModifiedFlag) {
    const RotateCase &c = GetParam();
    const QString name = c.kind == kPng ? QStringLiteral("p.png") : QStringLiteral("p.jpg");
    // 32 x 16 turns perfectly with any sampling; 17 x 9 along no edge.
    const QSize size = c.kind == kOddJpeg ? QSize(17, 9) : QSize(32, 16);
    ASSERT_TRUE(write(name, size.width(), size.height()));
    const QByteArray before = md5(at(name));
    TBitmap24 original;
    ASSERT_TRUE(decode(at(name), original));
    // jpegtran writes beside the viewer's folder, so the viewer lists only p.*.
    QTemporaryDir reference;
    const QString expectedFile = reference.filePath(QStringLiteral("expected.jpg"));
    const bool perfect = c.kind != kPng && jpegtran(c.tag, at(name), expectedFile);
    ASSERT_EQ(perfect, c.kind == kLosslessJpeg);
    open(name);

    ASSERT_TRUE(rotate()->NRotate270Click(c.tag));
    if (c.kind == kLosslessJpeg) {
        EXPECT_EQ(rotate()->LastOutcome(), TRotateCommands::roOnDisk);
        EXPECT_FALSE(core()->Modified());
        TBitmap24 now, expected;
        ASSERT_TRUE(decode(at(name), now));
        ASSERT_TRUE(decode(expectedFile, expected));
        EXPECT_TRUE(samePixels(now, expected)) << "the file differs from jpegtran's perfect turn";
    } else {
        EXPECT_EQ(rotate()->LastOutcome(), TRotateCommands::roInMemory);
        EXPECT_TRUE(core()->Modified());
        EXPECT_EQ(md5(at(name)), before);
        // The canvas holds the original turned in memory.
        ASSERT_TRUE(PictureTransforms::Apply(original, c.tag));
        EXPECT_TRUE(samePixels(canvas()->Picture(), original));
    }
    const bool quarter = PictureTransforms::IsQuarterTurn(c.tag);
    const QSize shown = quarter ? size.transposed() : size;
    EXPECT_EQ(canvas()->Picture().image().size(), shown);
    EXPECT_EQ(QSize(core()->SourceWidth(), core()->SourceHeight()), shown);
}

std::vector<RotateCase> rotateCases() {
    std::vector<RotateCase> v;
    const char *kinds[] = {"lossless_jpeg", "odd_jpeg", "png"};
    const char *tags[] = {"", "left", "half", "right", "mirror", "flip"};
    for (int k = 0; k < 3; ++k)
        for (int tag = 1; tag <= 5; ++tag) v.push_back({std::string(kinds[k]) + "_" + tags[tag], TKind(k), tag});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Turns, RotateTableTest, testing::ValuesIn(rotateCases()),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(RotateTest, TurnGoesOnTopOfTheStoredOrientation) {
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty()) GTEST_SKIP() << "no exiftool";
    ASSERT_TRUE(write("p.jpg", 32, 16));
    QTemporaryDir reference;
    const QString half = reference.filePath(QStringLiteral("half.jpg"));
    ASSERT_TRUE(jpegtran(2, at("p.jpg"), half));
    ASSERT_TRUE(sh("exiftool", {"-q", "-overwrite_original", "-Orientation#=6", at("p.jpg")}));
    open("p.jpg");
    EXPECT_EQ(canvas()->Picture().image().size(), QSize(16, 32));  // shown upright
    ASSERT_TRUE(rotate()->NRotate270Click(3));
    EXPECT_EQ(rotate()->LastOutcome(), TRotateCommands::roOnDisk);
    // Stored turned right, turned right again: the stored pixels half turned, orientation 1.
    TBitmap24 now, expected;
    ASSERT_TRUE(decode(at("p.jpg"), now));
    ASSERT_TRUE(decode(half, expected));
    EXPECT_TRUE(samePixels(now, expected));
    QProcess p;
    p.start("exiftool", {"-s", "-s", "-s", "-n", "-Orientation", at("p.jpg")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(QString::fromLatin1(p.readAllStandardOutput()).trimmed(), QStringLiteral("1"));
}

TEST_F(RotateTest, ReducedPictureThatCannotTurnOnDiskIsReloadedInFullFirst) {
    // 170 x 90 is no multiple of the block size: the turn stays in memory.
    ASSERT_TRUE(write("p.jpg", 170, 90));
    core()->SetDecodeBound(QSize(40, 40));
    open("p.jpg");
    ASSERT_TRUE(core()->Reduced());
    const QByteArray before = md5(at("p.jpg"));
    ASSERT_TRUE(rotate()->NRotate270Click(3));
    EXPECT_TRUE(core()->Modified());
    EXPECT_FALSE(core()->Reduced());
    EXPECT_EQ(md5(at("p.jpg")), before);
    TBitmap24 full;
    ASSERT_TRUE(decode(at("p.jpg"), full));
    ASSERT_TRUE(PictureTransforms::Apply(full, 3));
    EXPECT_TRUE(samePixels(canvas()->Picture(), full)) << "the canvas must hold the whole picture, turned";
    EXPECT_EQ(canvas()->SrcImgWidth(), 90);
}

TEST_F(RotateTest, ReducedJpegTurnedOnDiskStaysReducedWithTheSourceSizeSwapped) {
    ASSERT_TRUE(write("p.jpg", 320, 240));
    core()->SetDecodeBound(QSize(80, 80));
    open("p.jpg");
    ASSERT_TRUE(core()->Reduced());
    const QSize reduced = canvas()->Picture().image().size();
    ASSERT_TRUE(rotate()->NRotate270Click(1));
    EXPECT_EQ(rotate()->LastOutcome(), TRotateCommands::roOnDisk);
    EXPECT_FALSE(core()->Modified());
    EXPECT_TRUE(core()->Reduced());
    EXPECT_EQ(canvas()->Picture().image().size(), reduced.transposed());
    EXPECT_EQ(core()->SourceWidth(), 240);
    EXPECT_EQ(core()->SourceHeight(), 320);
    EXPECT_EQ(canvas()->SrcImgWidth(), 240);
}

TEST_F(RotateTest, ModifiedJpegIsNotTurnedOnDisk) {
    ASSERT_TRUE(write("p.jpg", 32, 16));
    open("p.jpg");
    const QByteArray before = md5(at("p.jpg"));
    core()->SetModified(true);  // an earlier change kept in memory
    ASSERT_TRUE(rotate()->NRotate270Click(3));
    EXPECT_EQ(rotate()->LastOutcome(), TRotateCommands::roInMemory);
    EXPECT_EQ(md5(at("p.jpg")), before);
    EXPECT_TRUE(core()->Modified());
}

TEST_F(RotateTest, ArchivePicturesTurnOnlyOnScreen) {
    panel_->Later().archiveMode = [] { return true; };
    for (const char *name : {"a.jpg", "b.png"}) ASSERT_TRUE(write(name, 32, 16));
    for (const char *name : {"a.jpg", "b.png"}) {
        open(name);
        const QByteArray before = md5(at(name));
        ASSERT_TRUE(rotate()->NRotate270Click(3)) << name;
        EXPECT_EQ(md5(at(name)), before) << name;
        EXPECT_FALSE(core()->Modified()) << name;
        EXPECT_EQ(canvas()->Picture().image().size(), QSize(16, 32)) << name;
    }
}

TEST_F(RotateTest, NothingWhileLoadingOrForSeveralFrames) {
    ASSERT_TRUE(write("a.jpg", 32, 16));
    ASSERT_TRUE(write("b.jpg", 32, 16));
    open("a.jpg");
    const QByteArray a = md5(at("a.jpg")), b = md5(at("b.jpg"));
    core()->OpenPath(at("b.jpg"));  // the load runs now
    EXPECT_FALSE(rotate()->NRotate270Click(3));
    settle();
    EXPECT_EQ(md5(at("a.jpg")), a);
    EXPECT_EQ(md5(at("b.jpg")), b);

    ASSERT_TRUE(WriteAnimatedGif(at("anim.gif"), {"red", "blue"}, {10, 10}));
    open("anim.gif");
    ASSERT_EQ(core()->FrameCount(), 2);
    const QByteArray gif = md5(at("anim.gif"));
    for (int tag = 1; tag <= 5; ++tag) EXPECT_FALSE(rotate()->NRotate270Click(tag));
    EXPECT_FALSE(core()->Modified());
    EXPECT_EQ(md5(at("anim.gif")), gif);
}

}  // namespace
