// The exported C entry points. Each converts its arguments, calls the
// library's inside, and turns every failure (an exception included) into 0
// with a reason for VelaGetLastError: nothing C++ crosses the boundary.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/colour.h"
#include "core/limits.h"
#include "core/pipeline.h"
#include "core/progress.h"
#include "core/reason.h"
#include "core/services.h"
#include "core/utf.h"
#include "exif/exif_thumb.h"
#include "velaimage.h"

using namespace vela;

namespace {

// Runs one entry point's work with a clean reason record. `what` names the
// failure for the record when nothing more precise was recorded on the way.
template <typename F>
VelaBool guarded(const char *what, F &&f) {
    clear_reason();
    try {
        if (f()) {
            // A size or a file refused on a path that was then left for another
            // one is no reason for a call that succeeded.
            if (reason_code() != VELA_REASON_PARTIAL) clear_reason();
            return 1;
        }
    } catch (const std::bad_alloc &) {
        fail_reason(VELA_REASON_NO_MEMORY, "out of memory");
    } catch (...) {
        fail_reason(VELA_REASON_FAILED, "%s (internal error)", what);
    }
    fail_reason(VELA_REASON_FAILED, "%s", what);
    return 0;
}

// The smallest VelaBitmap this library reads: every field of this header.
constexpr uint32_t kBitmapSize = sizeof(VelaBitmap);

bool bitmap_ok(const VelaBitmap *bmp, bool needs_resize) {
    if (!bmp) {
        fail_reason(VELA_REASON_BAD_CALL, "no bitmap");
    } else if (bmp->struct_size < kBitmapSize) {
        // An older or foreign caller whose struct ends before fields we read.
        fail_reason(VELA_REASON_BAD_CALL, "VelaBitmap.struct_size is %u; this library needs at least %u",
                    static_cast<unsigned>(bmp->struct_size), static_cast<unsigned>(kBitmapSize));
    } else if (needs_resize && !bmp->resize) {
        fail_reason(VELA_REASON_BAD_CALL, "the bitmap has no resize callback");
    } else {
        return true;
    }
    return false;
}

bool path_of(const char16_t *file, std::string *out) {
    if (utf16_to_utf8(file, out)) return true;
    fail_reason(VELA_REASON_BAD_CALL, "no file name, or one that is not valid UTF-16");
    return false;
}

void put(int32_t *p, int v) {
    if (p) *p = v;
}

bool load(VelaBitmap *bmp, const char16_t *file, int bw, int bh, int32_t *frame, int32_t *frame_count,
          int32_t *src_w, int32_t *src_h) {
    if (!bitmap_ok(bmp, true)) return false;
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

VELA_API void VelaSetColourManagement(int32_t on) { set_colour_management(on != 0); }

VELA_API VelaBool VelaSetDisplayProfile(const uint8_t *icc, int32_t size) {
    return set_display_profile(size > 0 ? icc : nullptr, size > 0 ? static_cast<size_t>(size) : 0) ? 1 : 0;
}

VELA_API int32_t VelaGetLastError(char *detail, int32_t detail_size) {
    if (detail && detail_size > 0) {
        const char *d = reason_detail();
        const size_t n = std::min(std::strlen(d), static_cast<size_t>(detail_size) - 1);
        std::memcpy(detail, d, n);
        detail[n] = 0;
    }
    return reason_code();
}

VELA_API void SetViewProgressFunc(VelaProgressFunc progress, VelaCancelFunc cancel, void *) {
    set_callbacks(progress, cancel);
}

VELA_API VelaBool MyLoadImgFile(VelaBitmap *bmp, const char16_t *file, int32_t *frame,
                                int32_t *frame_count, int32_t *src_w, int32_t *src_h, int32_t) {
    return guarded("cannot decode the picture",
                   [&] { return load(bmp, file, 0, 0, frame, frame_count, src_w, src_h); });
}

VELA_API VelaBool MyLoadImgFileByWH(VelaBitmap *bmp, const char16_t *file, int32_t bound_w,
                                    int32_t bound_h, int32_t *frame, int32_t *frame_count,
                                    int32_t *src_w, int32_t *src_h) {
    return guarded("cannot decode the picture", [&] {
        if (bound_w <= 0 || bound_h <= 0) {
            fail_reason(VELA_REASON_BAD_CALL, "the bound %dx%d is empty", bound_w, bound_h);
            return false;
        }
        return load(bmp, file, bound_w, bound_h, frame, frame_count, src_w, src_h);
    });
}

VELA_API VelaBool MySaveImgFile(const VelaBitmap *bmp, const char16_t *target, int32_t quality,
                                const char16_t *source, int32_t, int32_t, int32_t) {
    return guarded("cannot save the picture", [&] {
        std::string t, s;
        if (!bitmap_ok(bmp, false)) return false;
        if (!bmp->bits || !path_of(target, &t)) {
            fail_reason(VELA_REASON_BAD_CALL, "no pixels or no target");
            return false;
        }
        if (source && *source && !path_of(source, &s)) return false;
        return save_picture(*bmp, t, quality, s);
    });
}

VELA_API VelaBool MyJpegLosslessRotate(const char16_t *file, int32_t code) {
    return guarded("cannot turn the JPEG losslessly", [&] {
        std::string p;
        return path_of(file, &p) && jpeg_lossless_rotate(p, code);
    });
}

VELA_API VelaBool MyisHaveJpegExif(const char16_t *file) {
    return guarded("no EXIF data", [&] {
        std::string p;
        return path_of(file, &p) && jpeg_has_exif(p);
    });
}

VELA_API VelaBool MyReadParametersOfEXIF(char16_t **text, const char16_t *file, VelaExifGPS *gps) {
    return guarded("no EXIF data", [&] { return exif_out(text, file, gps); });
}

VELA_API VelaBool MyGetRawExifInfo(char16_t **text, const char16_t *file) {
    return guarded("no EXIF data", [&] { return exif_out(text, file, nullptr); });
}

VELA_API VelaBool MyGetRawExifInfo2(char16_t **text, const char16_t *file, VelaExifGPS *gps) {
    return guarded("no EXIF data", [&] { return exif_out(text, file, gps); });
}

VELA_API VelaBool ReadImageThumb(VelaBitmap *bmp, const char16_t *file, int32_t bound_w, int32_t bound_h) {
    return guarded("cannot decode the picture", [&] {
        if (bound_w <= 0 || bound_h <= 0) {
            fail_reason(VELA_REASON_BAD_CALL, "the bound %dx%d is empty", bound_w, bound_h);
            return false;
        }
        std::string p;
        if (!bitmap_ok(bmp, true) || !path_of(file, &p)) return false;
        // A camera's EXIF thumbnail, when it holds enough, spares decoding
        // the whole picture.
        if (load_exif_thumbnail(bmp, p, bound_w, bound_h)) return true;
        // Passing it over is no reason for what the picture's decode finds.
        clear_reason();
        int32_t frame = 0;
        return load(bmp, file, bound_w, bound_h, &frame, nullptr, nullptr, nullptr);
    });
}

VELA_API VelaBool FreeBmp(VelaBitmap *bmp) {
    return guarded("cannot free the bitmap", [&] {
        if (!bitmap_ok(bmp, true)) return false;
        bmp->resize(bmp, 0, 0);
        return true;
    });
}

VELA_API void VelaFreeString(char16_t *text) { std::free(text); }

}  // extern "C"
