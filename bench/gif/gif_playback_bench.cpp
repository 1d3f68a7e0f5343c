// GIF playback pace: makes a W x H animation of N frames (content changing in
// every frame, every tenth frame a box with disposal "background", every tenth
// an overlay with disposal "previous"), opens it in the viewer panel and lets
// the real frame clock play it for a number of loops. Prints the file's frame
// rate beside the one achieved, the share of frames shown on time (no later
// than half a frame after their place on the file's time line, counted from
// the first frame after frame 0), the frames the player found not yet composed
// when due, and the process's memory.
//
//   bench_gif_playback [--width 1920] [--height 1080] [--frames 300] [--delay 4]
//                      [--loops 2] [--dir DIR]
// The animation is made once per size in DIR (default /tmp/vela-gif-bench).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "gif_writer.h"
#include "imagelib/Md5.h"
#include "imagelib/VelaImageLib.h"
#include "view/GifPlayer.h"

namespace {

struct Options {
    int width = 1920, height = 1080, frames = 300, delayCs = 4, loops = 2;
    QString dir = QStringLiteral("/tmp/vela-gif-bench");
};

long statusKb(const char *field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

uint32_t mix(uint32_t x, uint32_t y, uint32_t i) {
    uint32_t h = x * 73856093u ^ y * 19349663u ^ i * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// A moving gradient with a little noise: roughly what a screen recording or
// a rendered animation compresses to.
void paint(gif_writer::Frame &f, int i, int transparentEvery) {
    f.indices.resize(size_t(f.width) * f.height);
    for (int y = 0; y < f.height; ++y) {
        uint8_t *row = f.indices.data() + size_t(y) * f.width;
        for (int x = 0; x < f.width; ++x) {
            const int sx = x + f.left, sy = y + f.top;
            // Grain in runs of four pixels, as an ordered dither leaves it.
            int v = ((sx + 6 * i) >> 3) + ((sy + 3 * i) >> 3) * 3 + int(mix(uint32_t(sx >> 2), uint32_t(sy), uint32_t(i)) >> 30);
            row[x] = uint8_t(v & 255);
            if (transparentEvery && (sx + sy) % transparentEvery == 0) row[x] = 0;
        }
    }
}

bool makeGif(const QString &path, const Options &o) {
    std::vector<gif_writer::Colour> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[size_t(i)] = {uint8_t(i), uint8_t((i * 7) & 255), uint8_t(255 - i)};
    gif_writer::Writer w;
    if (!w.open(path.toStdString(), o.width, o.height, palette, 0)) return false;
    for (int i = 0; i < o.frames; ++i) {
        gif_writer::Frame f;
        f.delay_cs = o.delayCs;
        f.disposal = 1;
        f.width = o.width;
        f.height = o.height;
        int transparentEvery = 0;
        if (i % 10 == 3) {  // a box that leaves nothing behind
            f.width = o.width / 3;
            f.height = o.height / 3;
            f.left = (i * 37) % (o.width - f.width);
            f.top = (i * 23) % (o.height - f.height);
            f.disposal = 2;
        } else if (i % 10 == 7) {  // a see-through overlay, taken away again
            f.width = o.width / 2;
            f.height = o.height / 4;
            f.left = o.width / 4;
            f.top = (i * 11) % (o.height - f.height);
            f.disposal = 3;
            f.transparent = 0;
            transparentEvery = 3;
        }
        paint(f, i, transparentEvery);
        if (!w.add(f)) return false;
    }
    return w.close();
}

}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString &k = args[i];
        const QString &v = args[i + 1];
        if (k == QLatin1String("--width")) o.width = v.toInt();
        else if (k == QLatin1String("--height")) o.height = v.toInt();
        else if (k == QLatin1String("--frames")) o.frames = v.toInt();
        else if (k == QLatin1String("--delay")) o.delayCs = v.toInt();
        else if (k == QLatin1String("--loops")) o.loops = v.toInt();
        else if (k == QLatin1String("--dir")) o.dir = v;
        else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(k));
            return 2;
        }
    }
    if (o.width < 8 || o.height < 8 || o.frames < 10 || o.delayCs < 2 || o.loops < 1) {
        std::fprintf(stderr, "bad options\n");
        return 2;
    }

    QDir().mkpath(o.dir);
    const QString path = o.dir + QStringLiteral("/anim-%1x%2-%3f-%4cs.gif").arg(o.width).arg(o.height).arg(o.frames).arg(o.delayCs);
    if (!QFileInfo::exists(path)) {
        QElapsedTimer t;
        t.start();
        if (!makeGif(path + QStringLiteral(".part"), o) || !QFile::rename(path + QStringLiteral(".part"), path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("made %s in %.1f s\n", qPrintable(path), t.elapsed() / 1000.0);
    }
    std::printf("file: %s, %.1f MB, %dx%d, %d frames of %d ms (%.1f frames/s)\n", qPrintable(path),
                QFileInfo(path).size() / 1e6, o.width, o.height, o.frames, o.delayCs * 10, 100.0 / o.delayCs);

    const std::string lib = std::string(VELA_BIN_DIR) + "/libVelaImage.so";
    TMD5Digest d{};
    if (!MD5OfFile(lib, d) ||
        TVelaImageLib::Bind(QString::fromStdString(lib), LibraryFileDigest(d), nullptr) != TVelaImageLib::BindResult::Bound) {
        std::fprintf(stderr, "could not bind %s\n", lib.c_str());
        return 1;
    }

    int rc = 0;
    {
        QWidget window;
        window.resize(o.width, o.height);
        auto *panel = new TViewerPanel(&window);
        panel->setGeometry(0, 0, o.width, o.height);
        // Frames at the file's size, whatever the screen: the work measured is the file's.
        panel->Core()->SetDecodeBound(QSize(o.width, o.height));
        window.show();
        app.processEvents();
        const long baseKb = statusKb("VmRSS");

        TGifPlayer *gif = panel->Gif();
        const int target = o.frames * o.loops;  // frames shown after frame 0
        std::vector<qint64> shownNs;
        std::vector<int> shownIndex;
        long rssAfterFirstLoopKb = -1;
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QObject::connect(gif, &TGifPlayer::FrameShown, &loop, [&](int index) {
            shownNs.push_back(clock.nsecsElapsed());
            shownIndex.push_back(index);
            if (int(shownNs.size()) == o.frames) rssAfterFirstLoopKb = statusKb("VmRSS");
            if (int(shownNs.size()) >= target) loop.quit();
        });
        // Bounded: twice the animation's own time, plus a start-up allowance.
        QTimer::singleShot(2 * target * o.delayCs * 10 + 30000, &loop, &QEventLoop::quit);
        panel->Core()->OpenPath(path);
        loop.exec();
        const TGifPlayer::TStats stats = gif->Stats();
        gif->Stop();

        const int n = int(shownNs.size());
        if (n < 2) {
            std::fprintf(stderr, "playback did not start\n");
            rc = 1;
        } else {
            // The time line starts at the first frame after frame 0; each later
            // frame's place is the sum of the delays before it.
            const double delayNs = o.delayCs * 10.0 * 1e6;
            int onTime = 0;
            double worstLateMs = 0;
            for (int k = 0; k < n; ++k) {
                const double place = double(shownNs[0]) + k * delayNs;
                const double late = (double(shownNs[size_t(k)]) - place) / 1e6;
                if (late <= delayNs / 2e6) ++onTime;
                if (late > worstLateMs) worstLateMs = late;
            }
            const double seconds = double(shownNs.back() - shownNs.front()) / 1e9;
            std::printf("shown %d frames (%d loops) in %.2f s: %.2f frames/s (file: %.2f)\n", n, o.loops, seconds,
                        (n - 1) / seconds, 100.0 / o.delayCs);
            std::printf("on time (<= %.0f ms after their place): %d of %d = %.1f %%; worst %.1f ms late\n",
                        delayNs / 2e6, onTime, n, 100.0 * onTime / n, worstLateMs);
            std::printf("player: %d shown, %d not yet composed when due\n", stats.shown, stats.late);
            std::printf("memory: RSS before opening %.1f MB, after loop 1 %.1f MB, at the end %.1f MB, peak %.1f MB\n",
                        baseKb / 1024.0, rssAfterFirstLoopKb / 1024.0, statusKb("VmRSS") / 1024.0,
                        statusKb("VmHWM") / 1024.0);
            if (n < target) rc = 1;
        }
        panel->Shutdown();
    }
    TVelaImageLib::Unbind();
    return rc;
}
