// velaimage bench FILE [--fit WxH] [-n N] [--no-colour]: the median time of N
// decodes (each into a fresh bitmap, as the viewer does) and the process's
// peak memory; --no-colour leaves colour profiles unapplied.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "cli_support.h"
#include "commands.h"

int cmd_bench(const Args &args) {
    const char *usage = "usage: velaimage bench FILE [--fit WxH] [-n N] [--no-colour]";
    std::string in;
    int32_t fit_w = 0, fit_h = 0, runs = 10;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--fit" && i + 1 < args.size()) {
            if (!cli::parse_size(args[++i], &fit_w, &fit_h)) return cli::fail("bad --fit '%s'", args[i].c_str());
        } else if (a == "-n" && i + 1 < args.size()) {
            if (!cli::parse_int(args[++i], &runs) || runs < 1) return cli::fail("bad -n '%s'", args[i].c_str());
        } else if (a == "--no-colour") {
            VelaSetColourManagement(0);
        } else if (in.empty()) {
            in = a;
        } else {
            return cli::fail("%s", usage);
        }
    }
    if (in.empty()) return cli::fail("%s", usage);
    const std::u16string name = cli::to_u16(in);
    std::vector<double> ms;
    int32_t w = 0, h = 0, out_w = 0, out_h = 0;
    for (int i = 0; i < runs; ++i) {
        cli::Bitmap b;
        int32_t frame = 0, frames = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = fit_w > 0
            ? MyLoadImgFileByWH(&b.bmp, name.c_str(), fit_w, fit_h, &frame, &frames, &w, &h)
            : MyLoadImgFile(&b.bmp, name.c_str(), &frame, &frames, &w, &h, 1);
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok) return cli::fail("cannot decode %s: %s", in.c_str(), cli::last_reason().c_str());
        out_w = b.bmp.width;
        out_h = b.bmp.height;
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
    std::printf("source %dx%d -> %dx%d: median %.2f ms of %d (min %.2f, max %.2f), peak memory %ld KiB\n", w, h,
                out_w, out_h, median, runs, ms.front(), ms.back(), cli::peak_rss_kib());
    return 0;
}
