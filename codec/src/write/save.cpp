// MySaveImgFile: the target's extension picks the encoder; the bytes go to a
// temporary file beside the target that is renamed over it.
#include <string>

#include "../core/limits.h"
#include "../core/services.h"
#include "atomic_file.h"
#include "encoders.h"

namespace vela {

namespace {

std::string lower_ext(const std::string &path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = path.substr(dot + 1);
    for (char &c : e)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return e;
}

bool is_one_of(const std::string &e, std::initializer_list<const char *> list) {
    for (const char *x : list)
        if (e == x) return true;
    return false;
}

}  // namespace

bool save_picture(const VelaBitmap &bmp, const std::string &target, int quality, const std::string &source) {
    if (!bmp.bits || !dims_ok(bmp.width, bmp.height) || bmp.stride < 3 * bmp.width) return false;
    const Pixels px{bmp.width, bmp.height, bmp.stride, bmp.bits};
    const std::string e = lower_ext(target);
    Bytes data;
    bool ok = false;
    if (is_one_of(e, {"bmp", "dib", "rle"})) ok = encode_bmp(px, &data);
    else if (e == "gif") ok = encode_gif(px, &data);
    else if (is_one_of(e, {"jpg", "jpeg", "jpe", "jif", "jfif", "thm", "tbi"}))
        ok = encode_jpeg(px, quality, source, &data);
    else if (e == "png") ok = encode_png(px, quality, &data);
    else if (is_one_of(e, {"tga", "targa"})) ok = encode_tga(px, &data);
    else if (e == "pcx") ok = encode_pcx(px, &data);
    else if (is_one_of(e, {"tif", "tiff", "fax", "g3f", "g3n"})) ok = encode_tiff(px, quality, &data);
    else if (e == "ppm") ok = encode_pnm(px, PnmKind::Color, &data);
    else if (e == "pgm") ok = encode_pnm(px, PnmKind::Gray, &data);
    else if (e == "pbm") ok = encode_pnm(px, PnmKind::Bitmap, &data);
    else if (e == "wmf") ok = encode_wmf(px, &data);
    else if (e == "emf") ok = encode_emf(px, &data);
    else if (e == "ico") ok = encode_ico(px, &data);
    else if (e == "webp") ok = encode_webp(px, quality, &data);
    return ok && replace_file(target, data.data(), data.size());
}

}  // namespace vela
