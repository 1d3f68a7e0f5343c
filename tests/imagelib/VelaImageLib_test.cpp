#include "imagelib/VelaImageLib.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <dlfcn.h>

#include "imagelib/Bitmap24.h"
#include "imagelib/Md5.h"
#include "velaimage.h"

namespace {

std::string storedDigestOf(const QString &path) {
    TMD5Digest d{};
    if (!MD5OfFile(QFile::encodeName(path).toStdString(), d)) return std::string();
    return LibraryFileDigest(d);
}

bool loadedInProcess(const char *path) {
    void *h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!h) return false;
    dlclose(h);  // drops the reference RTLD_NOLOAD added
    return true;
}

class VelaImageLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        logPath_ = tmp_.filePath("stub.log");
        qputenv("VELA_STUB_LOG", QFile::encodeName(logPath_));
    }
    void TearDown() override {
        TVelaImageLib::Unbind();
        TVelaImageLib::SetAbort(false);
        qunsetenv("VELA_STUB_LOG");
    }
    QStringList stubLog() const {
        QFile f(logPath_);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir tmp_;
    QString logPath_;
    int window_ = 0;  // stands for the main window handed to the library
};

TEST_F(VelaImageLibTest, RefusesFilesThatAreNotTheExpectedLibrary) {
    const QString stub = QStringLiteral(VELA_STUB_LIB);
    const QString noInit = QStringLiteral(VELA_NOINIT_LIB);
    const QString changed = tmp_.filePath(QStringLiteral("libVelaImage.so"));
    ASSERT_TRUE(QFile::copy(stub, changed));
    {
        QFile f(changed);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(f.size() / 2);
        char c = 0;
        f.getChar(&c);
        f.seek(f.size() / 2);
        f.putChar(char(c ^ 0x01));
    }
    const std::string stubDigest = storedDigestOf(stub);
    std::string lower = stubDigest;
    for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));

    struct Case {
        const char *name;
        QString path;
        std::string expected;
        TVelaImageLib::BindResult result;
    } cases[] = {
        {"missing file", tmp_.filePath(QStringLiteral("absent.so")), stubDigest,
         TVelaImageLib::BindResult::FileRefused},
        {"one byte changed", changed, stubDigest, TVelaImageLib::BindResult::FileRefused},
        {"expected value in lower case", stub, lower, TVelaImageLib::BindResult::FileRefused},
        {"no VelaInit", noInit, storedDigestOf(noInit), TVelaImageLib::BindResult::NoInitEntry},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TVelaImageLib::Bind(c.path, c.expected, &window_), c.result);
        EXPECT_FALSE(TVelaImageLib::IsBound());
        EXPECT_FALSE(TVelaImageLib::IsHaveJpegExif(QStringLiteral("yes")));
    }
    EXPECT_FALSE(loadedInProcess(VELA_NOINIT_LIB));  // unloaded again
    EXPECT_TRUE(stubLog().isEmpty());               // nothing of theirs was called
}

TEST_F(VelaImageLibTest, BindsCallsInitInstallsCallbacksAndUnbindsInOrder) {
    TVelaImageLib::SetAbort(true);
    ASSERT_EQ(TVelaImageLib::Bind(QStringLiteral(VELA_STUB_LIB), storedDigestOf(QStringLiteral(VELA_STUB_LIB)),
                                  &window_),
              TVelaImageLib::BindResult::Bound);
    EXPECT_TRUE(TVelaImageLib::IsBound());
    EXPECT_TRUE(loadedInProcess(VELA_STUB_LIB));
    EXPECT_EQ(TVelaImageLib::Bind(QStringLiteral(VELA_STUB_LIB), storedDigestOf(QStringLiteral(VELA_STUB_LIB)),
                                  &window_),
              TVelaImageLib::BindResult::AlreadyBound);
    // Both callbacks read the one abort flag.
    EXPECT_EQ(stubLog(), (QStringList{QStringLiteral("init"),
                                      QStringLiteral("callbacks progress=1 cancel=1 flag=1 window=set")}));

    // Present entry points work; missing ones make their wrappers say no.
    EXPECT_TRUE(TVelaImageLib::HasEntry("MyisHaveJpegExif"));
    EXPECT_FALSE(TVelaImageLib::HasEntry("MyLoadImgFile"));
    EXPECT_TRUE(TVelaImageLib::IsHaveJpegExif(QStringLiteral("yes.jpg")));
    EXPECT_FALSE(TVelaImageLib::IsHaveJpegExif(QStringLiteral("no.jpg")));
    TBitmap24 bmp;
    TImgLoadInfo info;
    QString text = QStringLiteral("stale");
    TExifGPS gps;
    gps.Valid = true;
    EXPECT_FALSE(TVelaImageLib::LoadImgFile(bmp, QStringLiteral("a.png"), info));
    EXPECT_FALSE(TVelaImageLib::LoadImgFileByWH(bmp, QStringLiteral("a.png"), 10, 10, info));
    // Without "VelaGetLastError" a failure has no reason the library could give.
    EXPECT_EQ(info.Reason, TVelaImageLib::kReasonUnknown);
    EXPECT_EQ(TVelaImageLib::LastError(&text), TVelaImageLib::kReasonUnknown);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(TVelaImageLib::SaveImgFile(bmp, QStringLiteral("b.png"), 5, QString()));
    EXPECT_FALSE(TVelaImageLib::JpegLosslessRotate(QStringLiteral("a.jpg"), 1));
    EXPECT_FALSE(TVelaImageLib::ReadParametersOfEXIF(text, QStringLiteral("a.jpg"), gps));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(gps.Valid);
    EXPECT_FALSE(TVelaImageLib::GetRawExifInfo(text, QStringLiteral("a.nef")));
    EXPECT_EQ(TVelaImageLib::AnimOpen(QStringLiteral("a.gif"), 0, 0), nullptr);

    TVelaImageLib::Unbind();
    EXPECT_FALSE(TVelaImageLib::IsBound());
    // Released, but its code stays mapped: a job abandoned at shutdown may still run in it.
    EXPECT_TRUE(loadedInProcess(VELA_STUB_LIB));
    EXPECT_FALSE(TVelaImageLib::IsHaveJpegExif(QStringLiteral("yes.jpg")));
    const QStringList log = stubLog();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log.mid(log.size() - 2),
              (QStringList{QStringLiteral("callbacks removed"), QStringLiteral("free")}));
}

// The second file opens under the same descriptor number the first one had,
// while the first library is still mapped: the second must be what is bound.
TEST_F(VelaImageLibTest, RebindingAfterUnbindLoadsTheNewFile) {
    const QString stub = QStringLiteral(VELA_STUB_LIB);
    const QString real = QStringLiteral(VELA_BIN_DIR "/libVelaImage.so");
    ASSERT_EQ(TVelaImageLib::Bind(stub, storedDigestOf(stub), &window_), TVelaImageLib::BindResult::Bound);
    TVelaImageLib::Unbind();
    ASSERT_EQ(TVelaImageLib::Bind(real, storedDigestOf(real), &window_), TVelaImageLib::BindResult::Bound);
    EXPECT_TRUE(TVelaImageLib::HasEntry("MyLoadImgFile"));
    TVelaImageLib::Unbind();
    // And back: the stub, still mapped, binds again.
    ASSERT_EQ(TVelaImageLib::Bind(stub, storedDigestOf(stub), &window_), TVelaImageLib::BindResult::Bound);
    EXPECT_FALSE(TVelaImageLib::HasEntry("MyLoadImgFile"));
    EXPECT_EQ(stubLog().count(QStringLiteral("init")), 2);
}

TEST(VelaImageLibCallbacks, ReadAndReportTheSharedAbortFlag) {
    for (bool abort : {true, false}) {
        TVelaImageLib::SetAbort(abort);
        uint8_t flag = 7;
        EXPECT_EQ(TVelaImageLib::ProgressCallback(10, 20), abort ? 1 : 0);
        EXPECT_EQ(TVelaImageLib::CancelCallback(&flag), abort ? 1 : 0);
        EXPECT_EQ(flag, abort ? 1 : 0);
        EXPECT_EQ(TVelaImageLib::CancelCallback(nullptr), abort ? 1 : 0);
    }
}

// The wrappers against the library this build produced.
class RealLibraryTest : public VelaImageLibTest {
protected:
    void SetUp() override {
        VelaImageLibTest::SetUp();
        const QString lib = QStringLiteral(VELA_BIN_DIR "/libVelaImage.so");
        ASSERT_EQ(TVelaImageLib::Bind(lib, storedDigestOf(lib), &window_), TVelaImageLib::BindResult::Bound);
    }
};

TEST_F(RealLibraryTest, DecodesFullAndReducedAndHonoursTheAbortFlag) {
    QImage img(40, 30, QImage::Format_RGB888);
    img.fill(QColor(0, 0, 255));
    img.setPixelColor(3, 2, QColor(255, 0, 0));
    const QString png = tmp_.filePath(QStringLiteral("pic.png"));
    ASSERT_TRUE(img.save(png));

    TBitmap24 bmp;
    TImgLoadInfo info;
    ASSERT_TRUE(TVelaImageLib::LoadImgFile(bmp, png, info));
    EXPECT_EQ(bmp.width(), 40);
    EXPECT_EQ(bmp.height(), 30);
    EXPECT_EQ(info.FrameCount, 1);
    EXPECT_EQ(info.SourceWidth, 40);
    EXPECT_EQ(info.SourceHeight, 30);
    const uchar *px = bmp.scanLine(2) + 3 * 3;  // blue, green, red
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[0], 0);

    TImgLoadInfo reduced;
    ASSERT_TRUE(TVelaImageLib::LoadImgFileByWH(bmp, png, 20, 20, reduced));
    EXPECT_LE(bmp.width(), 20);
    EXPECT_LE(bmp.height(), 20);
    EXPECT_EQ(reduced.SourceWidth, 40);

    TVelaImageLib::SetAbort(true);
    EXPECT_FALSE(TVelaImageLib::LoadImgFile(bmp, png, info));
    EXPECT_EQ(info.Reason, VELA_REASON_ABORTED);
    TVelaImageLib::SetAbort(false);
    EXPECT_TRUE(TVelaImageLib::LoadImgFile(bmp, png, info));
    EXPECT_EQ(info.Reason, VELA_REASON_NONE);
    EXPECT_TRUE(info.ReasonDetail.isEmpty());

    // The reason and its text come with a failed decode.
    QFile bad(tmp_.filePath(QStringLiteral("bad.png")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\x89PNG\r\n\x1a\n but no header follows");
    bad.close();
    EXPECT_FALSE(TVelaImageLib::LoadImgFileByWH(bmp, bad.fileName(), 20, 20, info));
    EXPECT_EQ(info.Reason, VELA_REASON_DAMAGED);
    EXPECT_TRUE(info.ReasonDetail.startsWith(QStringLiteral("PNG: "))) << info.ReasonDetail.toStdString();
}

TEST_F(RealLibraryTest, SavesRotatesAndReadsExif) {
    QImage img(32, 16, QImage::Format_RGB888);
    img.fill(QColor(10, 200, 30));
    TBitmap24 bmp;
    bmp.assign(img);
    const QString jpg = tmp_.filePath(QStringLiteral("saved.jpg"));
    ASSERT_TRUE(TVelaImageLib::SaveImgFile(bmp, jpg, 90, QString()));
    ASSERT_EQ(QImageReader(jpg).size(), QSize(32, 16));

    ASSERT_TRUE(TVelaImageLib::JpegLosslessRotate(jpg, 3));
    EXPECT_EQ(QImageReader(jpg).size(), QSize(16, 32));
    EXPECT_FALSE(TVelaImageLib::IsHaveJpegExif(jpg));

    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty()) GTEST_SKIP() << "exiftool is not installed";
    ASSERT_EQ(QProcess::execute(exiftool, {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                           QStringLiteral("-Make=VelaTest"),
                                           QStringLiteral("-GPSLatitude=31.5"),
                                           QStringLiteral("-GPSLatitudeRef=N"),
                                           QStringLiteral("-GPSLongitude=121.25"),
                                           QStringLiteral("-GPSLongitudeRef=W"), jpg}),
              0);
    EXPECT_TRUE(TVelaImageLib::IsHaveJpegExif(jpg));
    QString text;
    TExifGPS gps;
    ASSERT_TRUE(TVelaImageLib::ReadParametersOfEXIF(text, jpg, gps));
    EXPECT_TRUE(text.contains(QStringLiteral("VelaTest"))) << text.toStdString();
    ASSERT_TRUE(gps.Valid);
    EXPECT_NEAR(gps.Latitude.toDouble(), 31.5, 1e-6);
    EXPECT_NEAR(gps.Longitude.toDouble(), -121.25, 1e-6);
}

}  // namespace
