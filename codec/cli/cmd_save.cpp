// velaimage save IN OUT [--quality Q]: decodes frame 0 of IN at full size and
// writes it to OUT in the format of OUT's extension. Without --quality the
// value the viewer hands over at its default level is used (JPEG and WebP 85,
// PNG 4, TIFF 5, others 3).
#include <cstdio>
#include <string>

#include "cli_support.h"
#include "commands.h"
#include "velaimage.h"

namespace {

std::string ext_of(const std::string &path) {
    const size_t dot = path.rfind('.'), slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = path.substr(dot + 1);
    for (char &c : e) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return e;
}

int default_quality(const std::string &out) {
    const std::string e = ext_of(out);
    if (e == "jpg" || e == "jpeg" || e == "jpe" || e == "jif" || e == "jfif" || e == "thm" || e == "tbi") return 85;
    if (e == "webp") return 85;
    if (e == "png") return 4;
    if (e == "tif" || e == "tiff" || e == "fax" || e == "g3f" || e == "g3n") return 5;
    return 3;
}

}  // namespace

int cmd_save(const Args &args) {
    std::string in, out;
    int quality = -1;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--quality" && i + 1 < args.size()) {
            int32_t q = 0;
            if (!cli::parse_int(args[++i], &q) || q > 100) return cli::fail("bad quality '%s' (0..100)", args[i].c_str());
            quality = q;
        } else if (in.empty()) {
            in = args[i];
        } else if (out.empty()) {
            out = args[i];
        } else {
            std::fprintf(stderr, "velaimage: usage: save IN OUT [--quality Q]\n");
            return 2;
        }
    }
    if (in.empty() || out.empty()) {
        std::fprintf(stderr, "velaimage: usage: save IN OUT [--quality Q]\n");
        return 2;
    }
    if (quality < 0) quality = default_quality(out);
    const std::u16string in16 = cli::to_u16(in), out16 = cli::to_u16(out);
    if (in16.empty() || out16.empty()) return cli::fail("file names must be UTF-8");
    cli::Bitmap bmp;
    int32_t frame = 0, frames = 0, w = 0, h = 0;
    if (!MyLoadImgFile(&bmp.bmp, in16.c_str(), &frame, &frames, &w, &h, 1))
        return cli::fail("can't decode %s: %s", in.c_str(), cli::last_reason().c_str());
    if (!MySaveImgFile(&bmp.bmp, out16.c_str(), quality, in16.c_str(), 5, 0, 0))
        return cli::fail("can't write %s: %s", out.c_str(), cli::last_reason().c_str());
    return 0;
}
