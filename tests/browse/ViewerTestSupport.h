// Shared by the viewer's widget tests (tests/browse, tests/view): binds the
// codec library built beside the tests, and makes pictures in a folder.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "imagelib/Bitmap24.h"
#include "imagelib/Md5.h"
#include "imagelib/VelaImageLib.h"

namespace viewer_test {

// Binds VELA_BIN_DIR/libVelaImage.so once per test program, with the digest
// of that very file (the program's own digest is made for velaglance only).
inline void BindCodec() {
    const std::string path = std::string(VELA_BIN_DIR) + "/libVelaImage.so";
    TMD5Digest d{};
    ASSERT_TRUE(MD5OfFile(path, d)) << "the codec library is not built: " << path;
    const auto r = TVelaImageLib::Bind(QString::fromStdString(path), LibraryFileDigest(d), nullptr);
    ASSERT_TRUE(r == TVelaImageLib::BindResult::Bound || r == TVelaImageLib::BindResult::AlreadyBound);
}

class CodecEnvironment : public testing::Environment {
public:
    void SetUp() override { BindCodec(); }
    // No TearDown: the library stays bound until the process ends, as in the
    // viewer. Unloading it here would leave LeakSanitizer a block that one of
    // the codec's dependencies allocates when it is loaded, reported without a
    // stack because the code that allocated it is gone.
};

// A picture with a colour band per third of its width (left `a`, middle `b`,
// right `c`), written by the codec library in the format of the extension.
inline bool WritePicture(const QString &path, int w, int h, QColor a, QColor b = QColor(),
                         QColor c = QColor()) {
    if (!b.isValid()) b = a;
    if (!c.isValid()) c = b;
    TBitmap24 bmp;
    if (!bmp.resize(w, h)) return false;
    for (int y = 0; y < h; ++y) {
        uchar *row = bmp.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const QColor &col = x < w / 3 ? a : (x < 2 * w / 3 ? b : c);
            row[3 * x] = uchar(col.blue());
            row[3 * x + 1] = uchar(col.green());
            row[3 * x + 2] = uchar(col.red());
        }
    }
    return TVelaImageLib::SaveImgFile(bmp, path, 95, QString());
}

// An animated GIF of solid frames through GraphicsMagick (a test dependency);
// delays in hundredths of a second, one per frame.
inline bool WriteAnimatedGif(const QString &path, const QStringList &colours, const QList<int> &delays,
                             int w = 24, int h = 16) {
    const QString gm = QStandardPaths::findExecutable(QStringLiteral("gm"));
    if (gm.isEmpty()) return false;
    QStringList args{QStringLiteral("convert")};
    for (int i = 0; i < colours.size(); ++i)
        args << QStringLiteral("-delay") << QString::number(delays.value(i, 10)) << QStringLiteral("-size")
             << QStringLiteral("%1x%2").arg(w).arg(h) << QStringLiteral("xc:") + colours[i];
    args << QStringLiteral("-loop") << QStringLiteral("0") << path;
    QProcess p;
    p.start(gm, args);
    return p.waitForFinished(60000) && p.exitCode() == 0 && QFile::exists(path);
}

// The colour of a picture pixel.
inline QColor PixelOf(const TBitmap24 &bmp, int x, int y) {
    if (x < 0 || y < 0 || x >= bmp.width() || y >= bmp.height()) return {};
    const uchar *p = bmp.scanLine(y) + 3 * x;
    return QColor(p[2], p[1], p[0]);
}

inline bool Near(QColor a, QColor b, int tol = 12) {
    return a.isValid() && b.isValid() && std::abs(a.red() - b.red()) <= tol &&
           std::abs(a.green() - b.green()) <= tol && std::abs(a.blue() - b.blue()) <= tol;
}

// Threads of this process whose name starts with `prefix`, as "tid:name". The viewer names
// its own: "vela-worker" (background workers), "vela-preload".
inline QStringList ThreadsNamed(const QString &prefix) {
    QStringList found;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly)) continue;  // ended meanwhile
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (name.startsWith(prefix)) found << tid + u':' + name;
    }
    return found;
}

}  // namespace viewer_test
