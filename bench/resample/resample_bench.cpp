// Speed of the canvas's scaling paths, each beside its reference measured in
// the same run:
//   cache rebuild 6000x4000 -> 1920x1280 (area averaging) vs QImage::scaled
//     smooth on a 32-bit copy and vs a memcpy of the 72 MB picture;
//   1600x1200 magnified 1.5x (bilinear) vs QImage::scaled smooth;
//   a scroll repaint (1920x1080 from the cache to the backing store) vs a
//     memcpy of the same region.
// Prints the ratios against the targets at the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "controls/ImageCC.h"
#include "controls/Resample.h"
#include "imagelib/Bitmap24.h"

namespace {

// A picture with some structure (gradients and noise), not a flat fill.
QImage makePicture(int w, int h) {
    QImage img(w, h, QImage::Format_BGR888);
    std::mt19937 rng(42);
    for (int y = 0; y < h; ++y) {
        uchar *row = img.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const unsigned n = rng() & 31;
            row[3 * x] = static_cast<uchar>((x * 255 / w + n) & 255);
            row[3 * x + 1] = static_cast<uchar>((y * 255 / h + n) & 255);
            row[3 * x + 2] = static_cast<uchar>(((x + y) / 16 + n) & 255);
        }
    }
    return img;
}

const QImage &bigPicture() {
    static const QImage img = makePicture(6000, 4000);
    return img;
}
const QImage &bigPicture32() {
    static const QImage img = bigPicture().convertToFormat(QImage::Format_RGB32);
    return img;
}
const QImage &midPicture() {
    static const QImage img = makePicture(1600, 1200);
    return img;
}
const QImage &midPicture32() {
    static const QImage img = midPicture().convertToFormat(QImage::Format_RGB32);
    return img;
}

void BM_CacheRebuild_6000x4000_to_1920x1280(benchmark::State &state) {
    QImage cache;
    const QImage &src = bigPicture();
    for (auto _ : state) {
        ResampleBitmap(cache, src, 1920, 1280, vrfStand, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(cache.constBits());
    }
}
BENCHMARK(BM_CacheRebuild_6000x4000_to_1920x1280)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QtSmooth_6000x4000_to_1920x1280_from32(benchmark::State &state) {
    const QImage &src = bigPicture32();
    for (auto _ : state) {
        QImage out = src.scaled(1920, 1280, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_QtSmooth_6000x4000_to_1920x1280_from32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QtSmooth_6000x4000_to_1920x1280_from24(benchmark::State &state) {
    const QImage &src = bigPicture();
    for (auto _ : state) {
        QImage out = src.scaled(1920, 1280, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_QtSmooth_6000x4000_to_1920x1280_from24)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy_72MB(benchmark::State &state) {
    const QImage &src = bigPicture();
    const size_t n = static_cast<size_t>(src.sizeInBytes());
    std::vector<uchar> dst(n);
    std::memset(dst.data(), 1, n);  // fault the pages in before timing
    for (auto _ : state) {
        std::memcpy(dst.data(), src.constBits(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy_72MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Bilinear_1600x1200_x1_5(benchmark::State &state) {
    QImage cache;
    const QImage &src = midPicture();
    for (auto _ : state) {
        ResampleBitmap(cache, src, 2400, 1800, vrfSharp, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(cache.constBits());
    }
}
BENCHMARK(BM_Bilinear_1600x1200_x1_5)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QtSmooth_1600x1200_x1_5_from32(benchmark::State &state) {
    const QImage &src = midPicture32();
    for (auto _ : state) {
        QImage out = src.scaled(2400, 1800, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_QtSmooth_1600x1200_x1_5_from32)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scroll repaint: the visible 1920x1080 window of a cache copied into a
// surface of the backing store's format, as the canvas does while dragging.
void BM_ScrollRepaint_1920x1080(benchmark::State &state) {
    QImage cache;
    ResampleBitmap(cache, bigPicture(), 2880, 1920, vrfStand);
    QImage surface(1920, 1080, QImage::Format_RGB32);
    surface.fill(Qt::black);
    int step = 0;
    for (auto _ : state) {
        QPainter p(&surface);
        const int ox = (step * 37) % (cache.width() - 1920), oy = (step * 23) % (cache.height() - 1080);
        p.drawImage(QPoint(0, 0), cache, QRect(ox, oy, 1920, 1080));
        p.end();
        ++step;
        benchmark::DoNotOptimize(surface.constBits());
    }
}
BENCHMARK(BM_ScrollRepaint_1920x1080)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same through the widget: drag steps on a canvas showing a picture
// larger than the control (mouse event, layout, paint event, copy into the
// backing store). The cache is built once, before the timing.
void BM_ScrollRepaint_widget_1920x1080(benchmark::State &state) {
    TImageCC canvas;
    canvas.resize(1920, 1080);
    canvas.SetPicture(bigPicture());
    canvas.SetViewStyle(ccvsFree);
    canvas.SetZoom(0.48);  // 2880 x 1920 displayed: scrolls both ways
    canvas.show();
    if (!QTest::qWaitForWindowExposed(&canvas)) {
        state.SkipWithError("the canvas was never exposed");
        return;
    }
    canvas.repaint();
    auto send = [&](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons, Qt::MouseButton button) {
        QMouseEvent ev(type, QPointF(pos), QPointF(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &ev);
    };
    send(QEvent::MouseButtonPress, {960, 540}, Qt::LeftButton, Qt::LeftButton);
    const int builds = canvas.CacheBuildCount();
    int step = 0;
    for (auto _ : state) {
        // Back and forth by 40 pixels: every step moves the picture.
        const int x = (step++ & 1) ? 960 : 920;
        send(QEvent::MouseMove, {x, 540}, Qt::LeftButton, Qt::NoButton);
    }
    send(QEvent::MouseButtonRelease, {960, 540}, Qt::NoButton, Qt::LeftButton);
    state.counters["cache_rebuilds"] = canvas.CacheBuildCount() - builds;
}
BENCHMARK(BM_ScrollRepaint_widget_1920x1080)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Memcpy_1920x1080x4(benchmark::State &state) {
    const size_t row = 1920 * 4;
    std::vector<uchar> src(static_cast<size_t>(2880) * 4 * 1920, 7), dst(row * 1080, 1);
    for (auto _ : state) {
        // Row by row from a wider picture, like the region copy.
        for (int y = 0; y < 1080; ++y)
            std::memcpy(dst.data() + y * row, src.data() + static_cast<size_t>(y) * 2880 * 4, row);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy_1920x1080x4)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Collects the real time per iteration of every run and prints the ratios of
// the medians (over --benchmark_repetitions) at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions opts) : ConsoleReporter(opts) {}
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Everything in seconds per iteration.
        for (const Run &r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times_[r.run_name.str()].push_back(r.real_accumulated_time / static_cast<double>(r.iterations));
            else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians_[r.run_name.str()] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nRatios (lower is better; target in brackets):\n");
        ratio("cache rebuild / Qt smooth (32-bit source)", "BM_CacheRebuild_6000x4000_to_1920x1280/0/real_time",
              "BM_QtSmooth_6000x4000_to_1920x1280_from32/real_time", 1.0);
        ratio("cache rebuild / Qt smooth (24-bit source)", "BM_CacheRebuild_6000x4000_to_1920x1280/0/real_time",
              "BM_QtSmooth_6000x4000_to_1920x1280_from24/real_time", 1.0);
        ratio("cache rebuild / memcpy 72 MB", "BM_CacheRebuild_6000x4000_to_1920x1280/0/real_time",
              "BM_Memcpy_72MB/real_time", 2.5);
        ratio("bilinear 1.5x / Qt smooth", "BM_Bilinear_1600x1200_x1_5/0/real_time",
              "BM_QtSmooth_1600x1200_x1_5_from32/real_time", 1.0);
        ratio("scroll repaint (copy) / memcpy of the region", "BM_ScrollRepaint_1920x1080/real_time",
              "BM_Memcpy_1920x1080x4/real_time", 4.0);
        ratio("scroll repaint (widget) / memcpy of the region", "BM_ScrollRepaint_widget_1920x1080/real_time",
              "BM_Memcpy_1920x1080x4/real_time", 4.0);
    }

private:
    void ratio(const char *what, const std::string &num, const std::string &den, double target) {
        const double a = median(num), b = median(den);
        if (a <= 0 || b <= 0) {
            std::printf("  %-50s  (not measured in this run)\n", what);
            return;
        }
        const double r = a / b;
        std::printf("  %-50s %6.2f  [<= %.1f] %s\n", what, r, target, r <= target ? "ok" : "MISSED");
    }
    // Median over the repetitions of one benchmark; 0 when it did not run.
    double median(const std::string &name) const {
        const auto m = medians_.find(name);
        if (m != medians_.end()) return m->second;
        const auto it = times_.find(name);
        if (it == times_.end() || it->second.empty()) return 0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    std::map<std::string, std::vector<double>> times_;
    std::map<std::string, double> medians_;  // reported with --benchmark_report_aggregates_only
};

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                  : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
