// The thumbnail strip against vipsthumbnail, in one run (offscreen platform):
//
//  1. from a picture on screen to all seven slots drawn (a jump of seven, so
//     all six neighbours are new; the centre comes from the canvas), beside
//     `vipsthumbnail --size 38` on the same seven files in one process;
//  2. stepping through fifty pictures (49 steps, each until the next picture
//     is on screen) with the strip shown, and with it hidden.
//
// The pictures are fifty 6000 x 4000 photograph-like JPEGs (quality 92, no
// EXIF thumbnail), made once in the working folder. Medians of RUNS runs.
//
//   bench_strip WORKDIR [RUNS]        (bench/strip.sh builds and runs it)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "browse/Navigation.h"
#include "browse/TfmView.h"
#include "browse/ViewerCore.h"
#include "imagelib/Bitmap24.h"
#include "imagelib/Md5.h"
#include "imagelib/VelaImageLib.h"
#include "strip/StripPlan.h"
#include "strip/StripThumbnailer.h"
#include "strip/ViewBanner.h"

namespace {

constexpr int kPictures = 50;
constexpr int kWidth = 6000, kHeight = 4000;
constexpr int kWaitMs = 120000;

// Smooth value noise of one scale, for photograph-like content: detail at
// several scales plus grain makes the JPEG as dense as a camera's.
struct Noise {
    int cell, cw;
    std::vector<float> v;
    Noise(int cellSize, std::mt19937 &rng) : cell(cellSize), cw(kWidth / cellSize + 2) {
        v.resize(size_t(cw) * size_t(kHeight / cellSize + 2));
        std::uniform_real_distribution<float> d(0.f, 1.f);
        for (float &x : v) x = d(rng);
    }
    float at(int x, int y) const {
        const float fx = float(x) / float(cell), fy = float(y) / float(cell);
        const int ix = int(fx), iy = int(fy);
        float tx = fx - float(ix), ty = fy - float(iy);
        tx = tx * tx * (3 - 2 * tx);
        ty = ty * ty * (3 - 2 * ty);
        const float *r0 = &v[size_t(iy) * size_t(cw) + size_t(ix)], *r1 = r0 + cw;
        const float a = r0[0] + (r0[1] - r0[0]) * tx, b = r1[0] + (r1[1] - r1[0]) * tx;
        return a + (b - a) * ty;
    }
};

bool makePhoto(const QString &path, unsigned seed) {
    std::mt19937 rng(seed);
    const Noise big(500, rng), mid(80, rng), small(14, rng), hue(900, rng);
    TBitmap24 bmp;
    if (!bmp.resize(kWidth, kHeight)) return false;
    uint32_t grain = seed * 2654435761u + 1;
    for (int y = 0; y < kHeight; ++y) {
        uchar *row = bmp.scanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            const float l = 0.55f * big.at(x, y) + 0.3f * mid.at(x, y) + 0.15f * small.at(x, y);
            const float h = hue.at(x, y);
            grain ^= grain << 13, grain ^= grain >> 17, grain ^= grain << 5;
            const float g = float(int(grain & 31) - 16);
            const auto ch = [&](float k) { return uchar(std::clamp(255.f * l * k + g, 0.f, 255.f)); };
            row[3 * x] = ch(0.6f + 0.5f * h);
            row[3 * x + 1] = ch(0.9f);
            row[3 * x + 2] = ch(1.1f - 0.5f * h);
        }
    }
    return TVelaImageLib::SaveImgFile(bmp, path, 92, QString());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WORKDIR [RUNS]\n", argv[0]);
        return 2;
    }
    // Absolute: vipsthumbnail takes a relative output name as relative to each input.
    const QString work = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const std::string lib = std::string(VELA_BIN_DIR) + "/libVelaImage.so";
    TMD5Digest d{};
    if (!MD5OfFile(lib, d) ||
        TVelaImageLib::Bind(QString::fromStdString(lib), LibraryFileDigest(d), nullptr) != TVelaImageLib::BindResult::Bound) {
        std::fprintf(stderr, "cannot bind %s\n", lib.c_str());
        return 1;
    }

    QDir().mkpath(work + "/pics");
    QDir().mkpath(work + "/vips");
    const auto pic = [&](int i) { return QStringLiteral("%1/pics/p%2.jpg").arg(work).arg(i, 2, 10, QChar('0')); };
    for (int i = 0; i < kPictures; ++i) {
        if (QFile::exists(pic(i))) continue;
        std::fprintf(stderr, "making %s\n", qPrintable(pic(i)));
        if (!makePhoto(pic(i), unsigned(i + 1))) return 1;
    }

    TfmView view(nullptr, work + "/VelaGVZeriduv.ini");
    view.resize(1600, 1000);
    view.show();
    TViewerCore *core = view.Core();
    TfrmViewBanner *strip = view.Strip();
    core->SetDecodeBound(QSize(1920, 1080));
    core->SetWrapAround(false);
    const auto settle = [&] {
        // Slots held back while stepping are drawn after a quiet moment: that
        // belongs to the phase before, not to what is measured next.
        (void)QTest::qWaitFor([&] { return !core->Busy() && !strip->HoldingThumbnails(); }, kWaitMs);
        strip->Thumbnailer()->WaitForDone(kWaitMs);
        QTest::qWait(200);
    };
    core->OpenRequest(pic(0), false, TViewerCore::okFile);
    settle();
    const auto stepTo = [&](int tag) {
        QSignalSpy shown(core, &TViewerCore::LoadCompleted);
        core->Navigate(tag);
        return shown.wait(kWaitMs);
    };

    // ----- 1. seven slots against vipsthumbnail -----
    std::vector<double> stripMs, vipsMs;
    for (int run = 0; run < runs; ++run) {
        const int target = 3 + 7 * (run % 6);  // jumps of seven: every neighbour is new
        if (core->List().Index() == target) stepTo(navAbsoluteBase + target + 7), settle();
        QElapsedTimer clock;
        qint64 onScreen = -1, allDrawn = -1;
        QMetaObject::Connection c1 = QObject::connect(core, &TViewerCore::LoadCompleted, [&] {
            if (onScreen < 0) onScreen = clock.nsecsElapsed();
        });
        QMetaObject::Connection c2 = QObject::connect(strip, &TfrmViewBanner::SlotsSettled, [&] {
            if (onScreen >= 0 && allDrawn < 0 && strip->ShownIndex() == target) allDrawn = clock.nsecsElapsed();
        });
        clock.start();
        core->Navigate(navAbsoluteBase + target);
        (void)QTest::qWaitFor([&] { return allDrawn >= 0; }, kWaitMs);
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        if (allDrawn < 0) {
            std::fprintf(stderr, "the strip did not fill\n");
            return 1;
        }
        stripMs.push_back(double(allDrawn - onScreen) / 1e6);
        settle();

        QStringList args{QStringLiteral("--size"), QStringLiteral("38"), QStringLiteral("-o"),
                         work + QStringLiteral("/vips/%s.png")};
        for (int i = target - 3; i <= target + 3; ++i) args << pic(i);
        QProcess vips;
        QElapsedTimer vclock;
        vclock.start();
        vips.start(QStringLiteral("vipsthumbnail"), args);
        if (!vips.waitForFinished(kWaitMs) || vips.exitCode() != 0) {
            std::fprintf(stderr, "vipsthumbnail failed: %s\n", vips.readAllStandardError().constData());
            return 1;
        }
        vipsMs.push_back(double(vclock.nsecsElapsed()) / 1e6);
    }
    const double s = median(stripMs), v = median(vipsMs);
    std::printf("seven slots after the picture is on screen: %.1f ms (median of %d)\n", s, runs);
    std::printf("vipsthumbnail --size 38, the same seven files: %.1f ms\n", v);
    std::printf("ratio strip / vipsthumbnail: %.2f (target <= 0.5)\n", s / v);

    // ----- 2. stepping with the strip shown and hidden -----
    std::vector<double> shownMs, hiddenMs;
    for (int run = 0; run < runs; ++run) {
        for (bool hidden : {false, true}) {
            strip->setVisible(!hidden);
            if (core->List().Index() != 0) stepTo(navFirst);
            settle();
            QElapsedTimer clock;
            clock.start();
            for (int i = 1; i < kPictures; ++i)
                if (!stepTo(navNext)) {
                    std::fprintf(stderr, "step %d did not finish\n", i);
                    return 1;
                }
            (hidden ? hiddenMs : shownMs).push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    strip->setVisible(true);
    const double sh = median(shownMs), hi = median(hiddenMs);
    std::printf("stepping through %d pictures, strip shown: %.0f ms (%.1f ms a step)\n", kPictures, sh,
                sh / (kPictures - 1));
    std::printf("stepping through %d pictures, strip hidden: %.0f ms (%.1f ms a step)\n", kPictures, hi,
                hi / (kPictures - 1));
    std::printf("ratio shown / hidden: %.2f (target <= 1.1)\n", sh / hi);
    view.Shutdown();
    return 0;
}
