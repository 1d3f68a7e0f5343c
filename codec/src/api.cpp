// The exported C entry points. Each converts its arguments, calls the
// library's inside, and turns every failure (an exception included) into 0:
// nothing C++ crosses the boundary.
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/limits.h"
#include "core/pipeline.h"
#include "core/progress.h"
#include "core/services.h"
#include "core/utf.h"
#include "velaimage.h"

using namespace vela;

namespace {

template <typename F>
VelaBool guarded(F &&f) {
    try {
        return f() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

bool path_of(const char16_t *file, std::string *out) { return utf16_to_utf8(file, out); }

void put(int32_t *p, int v) {
    if (p) *p = v;
}

bool load(VelaBitmap *bmp, const char16_t *file, int bw, int bh, int32_t *frame, int32_t *frame_count,
          int32_t *src_w, int32_t *src_h) {
    DecodeRequest req;
    req.frame = frame && *frame > 0 ? *frame : 0;
    req.bound_w = bw;
    req.bound_h = bh;
    LoadResult res;
    if (!load_picture(bmp, file, req, &res)) return false;
    put(frame, res.frame);
    put(frame_count, res.frame_count);
    put(src_w, res.src_w);
    put(src_h, res.src_h);
    return true;
}

// The EXIF strings cross the boundary as malloc'ed UTF-16, released by VelaFreeString.
char16_t *dup_u16(const std::u16string &s) {
    char16_t *p = static_cast<char16_t *>(std::malloc((s.size() + 1) * sizeof(char16_t)));
    if (!p) return nullptr;
    std::memcpy(p, s.data(), s.size() * sizeof(char16_t));
    p[s.size()] = 0;
    return p;
}

bool exif_out(char16_t **text, const char16_t *file, VelaExifGPS *gps) {
    if (text) *text = nullptr;
    std::string path;
    if (!path_of(file, &path)) return false;
    std::u16string s;
    if (!exif_text(path, &s, gps)) return false;
    if (text) {
        *text = dup_u16(s);
        if (!*text) return false;
    }
    return true;
}

}  // namespace

extern "C" {

VELA_API void VelaInit(void) { (void)pixel_budget(); }

VELA_API void VelaFree(void) {}

VELA_API void SetViewProgressFunc(VelaProgressFunc progress, VelaCancelFunc cancel, void *) {
    set_callbacks(progress, cancel);
}

VELA_API VelaBool MyLoadImgFile(VelaBitmap *bmp, const char16_t *file, int32_t *frame,
                                int32_t *frame_count, int32_t *src_w, int32_t *src_h, int32_t) {
    return guarded([&] { return load(bmp, file, 0, 0, frame, frame_count, src_w, src_h); });
}

VELA_API VelaBool MyLoadImgFileByWH(VelaBitmap *bmp, const char16_t *file, int32_t bound_w,
                                    int32_t bound_h, int32_t *frame, int32_t *frame_count,
                                    int32_t *src_w, int32_t *src_h) {
    if (bound_w <= 0 || bound_h <= 0) return 0;
    return guarded([&] { return load(bmp, file, bound_w, bound_h, frame, frame_count, src_w, src_h); });
}

VELA_API VelaBool MySaveImgFile(const VelaBitmap *bmp, const char16_t *target, int32_t quality,
                                const char16_t *source, int32_t, int32_t, int32_t) {
    return guarded([&] {
        std::string t, s;
        if (!bmp || !bmp->bits || !path_of(target, &t)) return false;
        if (source && *source && !path_of(source, &s)) return false;
        return save_picture(*bmp, t, quality, s);
    });
}

VELA_API VelaBool MyJpegLosslessRotate(const char16_t *file, int32_t code) {
    return guarded([&] {
        std::string p;
        return path_of(file, &p) && jpeg_lossless_rotate(p, code);
    });
}

VELA_API VelaBool MyisHaveJpegExif(const char16_t *file) {
    return guarded([&] {
        std::string p;
        return path_of(file, &p) && jpeg_has_exif(p);
    });
}

VELA_API VelaBool MyReadParametersOfEXIF(char16_t **text, const char16_t *file, VelaExifGPS *gps) {
    return guarded([&] { return exif_out(text, file, gps); });
}

VELA_API VelaBool MyGetRawExifInfo(char16_t **text, const char16_t *file) {
    return guarded([&] { return exif_out(text, file, nullptr); });
}

VELA_API VelaBool MyGetRawExifInfo2(char16_t **text, const char16_t *file, VelaExifGPS *gps) {
    return guarded([&] { return exif_out(text, file, gps); });
}

VELA_API VelaBool ReadImageThumb(VelaBitmap *bmp, const char16_t *file, int32_t bound_w, int32_t bound_h) {
    int32_t frame = 0;
    return MyLoadImgFileByWH(bmp, file, bound_w, bound_h, &frame, nullptr, nullptr, nullptr);
}

VELA_API VelaBool FreeBmp(VelaBitmap *bmp) {
    if (!bmp || !bmp->resize) return 0;
    bmp->resize(bmp, 0, 0);
    return 1;
}

VELA_API void VelaFreeString(char16_t *text) { std::free(text); }

}  // extern "C"
