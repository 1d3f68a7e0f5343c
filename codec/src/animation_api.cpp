// The exported animation entry points (VelaAnim*): a handle around one
// format's Animator, a lock per handle, and the reduction to the caller's
// bound. As in api.cpp, every failure (an exception included) becomes 0 with
// a reason for VelaGetLastError.
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "core/animator.h"
#include "core/colour.h"
#include "core/image.h"
#include "core/pipeline.h"
#include "core/progress.h"
#include "core/reason.h"
#include "core/transform.h"
#include "core/utf.h"
#include "velaimage.h"

struct VelaAnimation {
    std::mutex mu;
    std::unique_ptr<vela::Animator> anim;
    vela::Size out;            // the size every frame is delivered at
    vela::ColourInfo colour;   // the frames' space, converted from as a still picture is
};

namespace {

template <typename F>
VelaBool guarded(const char *what, F &&f) {
    vela::clear_reason();
    try {
        if (f()) return 1;
    } catch (const std::bad_alloc &) {
        vela::fail_reason(VELA_REASON_NO_MEMORY, "out of memory");
        return 0;
    } catch (...) {
    }
    vela::fail_reason(VELA_REASON_DAMAGED, "%s", what);  // unless the decode said why already
    return 0;
}

// The composed frame into the caller's bitmap, reduced and colour-converted
// as a single-frame decode is, so playback frames match it pixel for pixel.
// The animator's own canvas stays in the file's space: the next frame is
// composed over it.
bool deliver(const VelaAnimation &a, VelaBitmap *bmp) {
    const vela::Animator &an = *a.anim;
    uint8_t *bits = vela::resize_bitmap(bmp, a.out.w, a.out.h);
    if (!bits) return false;
    if (a.out.w != an.width() || a.out.h != an.height()) {
        if (!vela::reduce_area(an.pixels(), an.stride(), an.width(), an.height(), bits, bmp->stride, a.out.w,
                               a.out.h))
            return false;
    } else {
        const size_t n = static_cast<size_t>(a.out.w) * 3;
        for (int y = 0; y < a.out.h; ++y)
            std::memcpy(bits + static_cast<ptrdiff_t>(y) * bmp->stride, an.pixels() + y * an.stride(), n);
    }
    if (vela::colour_management() && !a.colour.empty())
        vela::convert_bgr(a.colour, bits, bmp->stride, a.out.w, a.out.h);
    return true;
}

}  // namespace

extern "C" {

VELA_API VelaAnimation *VelaAnimOpen(const char16_t *file, int32_t bound_w, int32_t bound_h) {
    vela::clear_reason();
    try {
        std::string path;
        if (!vela::utf16_to_utf8(file, &path)) {
            vela::fail_reason(VELA_REASON_BAD_CALL, "no file name, or one that is not valid UTF-16");
            return nullptr;
        }
        if (vela::cancel_requested()) {
            vela::fail_reason(VELA_REASON_ABORTED, "cancelled before the start");
            return nullptr;
        }
        vela::Source src;
        if (!src.open(path)) {
            vela::fail_reason(VELA_REASON_FILE, "the file can't be opened");
            return nullptr;
        }
        std::unique_ptr<vela::Animator> anim = vela::open_animator(src);
        if (!anim) {
            vela::fail_reason(VELA_REASON_UNSUPPORTED, "not an animation this library plays, or no frame in it");
            return nullptr;
        }
        auto *a = new VelaAnimation;
        a->out = vela::fit_size(anim->width(), anim->height(), bound_w, bound_h);
        a->colour = vela::colour_of(anim->colour());
        a->anim = std::move(anim);
        return a;
    } catch (...) {
        vela::fail_reason(VELA_REASON_NO_MEMORY, "out of memory");
        return nullptr;
    }
}

VELA_API VelaBool VelaAnimGetInfo(VelaAnimation *anim, int32_t *frame_count, int32_t *loop_count,
                                  int32_t *src_w, int32_t *src_h) {
    vela::clear_reason();
    if (!anim) {
        vela::fail_reason(VELA_REASON_BAD_CALL, "no animation handle");
        return 0;
    }
    std::lock_guard lock(anim->mu);
    if (frame_count) *frame_count = anim->anim->frame_count();
    if (loop_count) *loop_count = anim->anim->plays();
    if (src_w) *src_w = anim->anim->width();
    if (src_h) *src_h = anim->anim->height();
    return 1;
}

VELA_API VelaBool VelaAnimNext(VelaAnimation *anim, VelaBitmap *bmp, int32_t *index, int32_t *delay_ms) {
    if (!anim) {
        vela::fail_reason(VELA_REASON_BAD_CALL, "no animation handle");
        return 0;
    }
    return guarded("the frame can't be composed", [&] {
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
        if (anim->anim->missing_from_row() >= 0)
            vela::set_reason(VELA_REASON_PARTIAL, "frame %d breaks off after %d of its rows, the rest of it is grey", i,
                             anim->anim->missing_from_row());
        return true;
    });
}

VELA_API VelaBool VelaAnimRewind(VelaAnimation *anim) {
    if (!anim) {
        vela::fail_reason(VELA_REASON_BAD_CALL, "no animation handle");
        return 0;
    }
    return guarded("the file can't be read again", [&] {
        std::lock_guard lock(anim->mu);
        return anim->anim->rewind();
    });
}

VELA_API void VelaAnimClose(VelaAnimation *anim) { delete anim; }

}  // extern "C"
