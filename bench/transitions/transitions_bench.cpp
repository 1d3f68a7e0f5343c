// Frame times of every transition effect: for each size, each effect runs its
// whole transition (34 frames, the fade 100) once for every value of the
// random parameter it uses, from a photo-like old picture to another. A frame
// is the effect's drawing into the visible bitmap, as the frame callback does
// it before the repaint; the first frame includes what a transition prepares
// once (the dissolve's thresholds). Prints per effect the mean and the worst
// frame against the 35 ms budget, and the share of effects whose worst frame
// holds it.
//
// Each transition runs --repeat times (3) and every frame counts with its
// fastest run: on a machine shared with other work a frame that lost the
// processor once is not the effect's cost. The mean and the worst are taken
// over those per-frame figures.
//
//   bench_transitions [--threads N] [--repeat N] [--effect N]... [--size WxH]...
//   (default: every effect at 1920x1080 and 3840x2160 on the machine's threads)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "slideshow/Transitions.h"

using namespace Transitions;

namespace {

QImage picture(int w, int h, uint32_t seed) {
    QImage img(w, h, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const unsigned n = rng() & 15;
            row[x] = qRgb((x * 255 / w + n) & 255, (y * 255 / h + n + seed) & 255, ((x + y) / 8 + n) & 255);
        }
    }
    return img;
}

int paramValues(const TEffectInfo *e) {
    return e->Param == puDirection ? 4 : e->Param == puAxis ? 2 : e->Param == puVariant ? 6 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int threads = 0, repeat = 3;
    std::vector<QSize> sizes;
    std::vector<int> only;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--effect") && i + 1 < argc) {
            only.push_back(std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
            int w = 0, h = 0;
            if (std::sscanf(argv[++i], "%dx%d", &w, &h) == 2 && w > 0 && h > 0) sizes.emplace_back(w, h);
        } else {
            std::fprintf(stderr, "usage: %s [--threads N] [--size WxH]...\n", argv[0]);
            return 2;
        }
    }
    if (sizes.empty()) sizes = {QSize(1920, 1080), QSize(3840, 2160)};
    std::printf("threads: %d (machine: %d); budget %d ms per frame\n", threads,
                QThread::idealThreadCount(), kFramePaceMs);

    for (const QSize &size : sizes) {
        const QImage oldPic = picture(size.width(), size.height(), 1);
        const QImage newPic = picture(size.width(), size.height(), 2);
        std::printf("\n%dx%d\n%4s  %-24s %5s %9s %9s  %s\n", size.width(), size.height(), "no.", "family",
                    "runs", "mean ms", "worst ms", "budget");
        static const char *const families[] = {"per-pixel", "moving", "rectangles", "shape", "tiles",
                                               "wedges", "bands", "ragged bands", "blocks"};
        int holding = 0, effects = 0;
        for (int n = 1; n <= kEffectCount; ++n) {
            if (!only.empty() && std::find(only.begin(), only.end(), n) == only.end()) continue;
            ++effects;
            const TEffectInfo *e = Effect(n);
            double total = 0, worst = 0;
            int frames = 0;
            const int runs = paramValues(e);
            const int step = StepFor(n);
            for (int r = 0; r < runs; ++r) {
                TChoice c;
                c.Effect = n;
                c.Direction = e->Param == puAxis ? r * 2 : r;
                c.Variant = r;
                c.Seed = 11 + r;
                std::vector<double> best;
                for (int k = 0; k < repeat; ++k) {
                    QImage vis = oldPic;
                    vis.detach();
                    QElapsedTimer t;
                    t.start();
                    TTransition tr(&vis, newPic, c, threads);
                    for (int p = 0, f = 0; p < 100; ++f) {
                        p = std::min(100, p + step);
                        tr.Frame(p, step);
                        const double ms = t.nsecsElapsed() / 1e6;
                        if (k == 0)
                            best.push_back(ms);
                        else
                            best[f] = std::min(best[f], ms);
                        t.restart();
                    }
                }
                for (double ms : best) {
                    total += ms;
                    worst = std::max(worst, ms);
                    ++frames;
                }
            }
            const bool ok = worst <= kFramePaceMs;
            holding += ok;
            std::printf("%4d  %-24s %5d %9.2f %9.2f  %s\n", n, families[e->Family], runs, total / frames, worst,
                        ok ? "holds" : "OVER");
            std::fflush(stdout);
        }
        std::printf("%dx%d: %d of %d effects hold the %d ms budget (%.0f %%)\n", size.width(), size.height(),
                    holding, effects, kFramePaceMs, effects ? 100.0 * holding / effects : 0.0);
    }
    return 0;
}
