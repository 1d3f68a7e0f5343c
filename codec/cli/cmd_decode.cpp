// velaimage decode FILE OUT.ppm|OUT.png [--fit WxH] [--frame N]
#include <cstdio>

#include "cli_support.h"
#include "commands.h"

int cmd_decode(const Args &args) {
    const char *usage = "usage: velaimage decode FILE OUT.ppm|OUT.png [--fit WxH] [--frame N]";
    std::string in, out;
    int32_t fit_w = 0, fit_h = 0, frame = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--fit" && i + 1 < args.size()) {
            if (!cli::parse_size(args[++i], &fit_w, &fit_h)) return cli::fail("bad --fit '%s'", args[i].c_str());
        } else if (a == "--frame" && i + 1 < args.size()) {
            if (!cli::parse_int(args[++i], &frame)) return cli::fail("bad --frame '%s'", args[i].c_str());
        } else if (in.empty()) {
            in = a;
        } else if (out.empty()) {
            out = a;
        } else {
            return cli::fail("%s", usage);
        }
    }
    if (in.empty() || out.empty()) return cli::fail("%s", usage);
    const std::u16string name = cli::to_u16(in);
    cli::Bitmap b;
    int32_t frames = 0, w = 0, h = 0;
    const bool ok = fit_w > 0
        ? MyLoadImgFileByWH(&b.bmp, name.c_str(), fit_w, fit_h, &frame, &frames, &w, &h)
        : MyLoadImgFile(&b.bmp, name.c_str(), &frame, &frames, &w, &h, 1);
    if (!ok) return cli::fail("cannot decode %s: %s", in.c_str(), cli::last_reason().c_str());
    const bool partial = cli::last_was_partial();
    const std::string why = partial ? cli::last_reason() : std::string();
    if (!cli::write_picture(b.bmp, out)) return cli::fail("cannot write %s", out.c_str());
    // Written all the same, as a viewer shows it: the rows that decoded, grey below.
    if (partial) std::fprintf(stderr, "velaimage: %s: %s\n", in.c_str(), why.c_str());
    return 0;
}
