// The exported animation entry points (VelaAnim*): a handle around one
// format's Animator, a lock per handle, and the reduction to the caller's
// bound. As in api.cpp, every failure (an exception included) becomes 0.
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "core/animator.h"
#include "core/image.h"
#include "core/progress.h"
#include "core/transform.h"
#include "core/utf.h"
#include "velaimage.h"

struct VelaAnimation {
    std::mutex mu;
    std::unique_ptr<vela::Animator> anim;
    vela::Size out;  // the size every frame is delivered at
};

namespace {

template <typename F>
VelaBool guarded(F &&f) {
    try {
        return f() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// The composed frame into the caller's bitmap, reduced as MyLoadImgFileByWH
// reduces, so playback frames match the single-frame decode pixel for pixel.
bool deliver(const VelaAnimation &a, VelaBitmap *bmp) {
    const vela::Animator &an = *a.anim;
    uint8_t *bits = vela::resize_bitmap(bmp, a.out.w, a.out.h);
    if (!bits) return false;
    if (a.out.w != an.width() || a.out.h != an.height())
        return vela::reduce_area(an.pixels(), an.stride(), an.width(), an.height(), bits, bmp->stride, a.out.w,
                                 a.out.h);
    const size_t n = static_cast<size_t>(a.out.w) * 3;
    for (int y = 0; y < a.out.h; ++y)
        std::memcpy(bits + static_cast<ptrdiff_t>(y) * bmp->stride, an.pixels() + y * an.stride(), n);
    return true;
}

}  // namespace

extern "C" {

VELA_API VelaAnimation *VelaAnimOpen(const char16_t *file, int32_t bound_w, int32_t bound_h) {
    try {
        std::string path;
        if (!vela::utf16_to_utf8(file, &path) || vela::cancel_requested()) return nullptr;
        vela::Source src;
        if (!src.open(path) || src.file_size() == 0) return nullptr;
        std::unique_ptr<vela::Animator> anim = vela::open_animator(src);
        if (!anim) return nullptr;
        auto *a = new VelaAnimation;
        a->out = vela::fit_size(anim->width(), anim->height(), bound_w, bound_h);
        a->anim = std::move(anim);
        return a;
    } catch (...) {
        return nullptr;
    }
}

VELA_API VelaBool VelaAnimGetInfo(VelaAnimation *anim, int32_t *frame_count, int32_t *loop_count,
                                  int32_t *src_w, int32_t *src_h) {
    if (!anim) return 0;
    std::lock_guard lock(anim->mu);
    if (frame_count) *frame_count = anim->anim->frame_count();
    if (loop_count) *loop_count = anim->anim->plays();
    if (src_w) *src_w = anim->anim->width();
    if (src_h) *src_h = anim->anim->height();
    return 1;
}

VELA_API VelaBool VelaAnimNext(VelaAnimation *anim, VelaBitmap *bmp, int32_t *index, int32_t *delay_ms) {
    if (!anim) return 0;
    return guarded([&] {
        std::lock_guard lock(anim->mu);
        int i = 0, delay = 0;
        if (!anim->anim->next(&i, &delay)) return false;
        if (bmp && !deliver(*anim, bmp)) {
            // The frame is composed but the caller didn't get it: start over
            // rather than hand out frames in a different order.
            anim->anim->rewind();
            return false;
        }
        if (index) *index = i;
        if (delay_ms) *delay_ms = delay;
        return true;
    });
}

VELA_API VelaBool VelaAnimRewind(VelaAnimation *anim) {
    if (!anim) return 0;
    return guarded([&] {
        std::lock_guard lock(anim->mu);
        return anim->anim->rewind();
    });
}

VELA_API void VelaAnimClose(VelaAnimation *anim) { delete anim; }

}  // extern "C"
