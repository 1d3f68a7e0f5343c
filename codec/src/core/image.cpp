#include "image.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "limits.h"
#include "reason.h"

namespace vela {

bool Image::allocate(int w, int h) {
    release();
    if (!dims_ok(w, h)) return false;
    // Rows padded to 4 bytes like the caller's bitmaps; 64-bit sizes because a
    // budget above 700 megapixels would overflow 32 bits.
    const ptrdiff_t s = (static_cast<ptrdiff_t>(w) * 3 + 3) & ~static_cast<ptrdiff_t>(3);
    size_t bytes = 0;
    if (!mul_ok(static_cast<size_t>(s), static_cast<size_t>(h), &bytes)) return false;
    own_.reset(new (std::nothrow) uint8_t[bytes]);
    if (!own_) {
        fail_reason(VELA_REASON_NO_MEMORY, "no memory for %dx%d pixels", w, h);
        return false;
    }
    data = own_.get();
    width = w;
    height = h;
    stride = s;
    return true;
}

void Image::release() {
    own_.reset();
    data = nullptr;
    width = height = 0;
    stride = 0;
}

uint8_t *resize_bitmap(VelaBitmap *bmp, int w, int h) {
    if (!bmp || !bmp->resize || !dims_ok(w, h)) return nullptr;
    uint8_t *bits = bmp->resize(bmp, w, h);
    // Don't trust a callback that answered with a smaller bitmap than asked.
    if (!bits || bmp->width != w || bmp->height != h || bmp->stride < 3 * w || bmp->bits != bits) {
        fail_reason(VELA_REASON_NO_MEMORY, "the bitmap could not be resized to %dx%d", w, h);
        return nullptr;
    }
    return bits;
}

bool Output::keep_partial(int rows, const char *why) {
    if (!allocated() || rows < 1) return false;
    if (rows > height_) rows = height_;
    for (int y = rows; y < height_; ++y) std::memset(row(y), kMissingGrey, static_cast<size_t>(width_) * 3);
    partial_rows_ = rows;
    std::snprintf(partial_why_, sizeof partial_why_, "%s", why && *why ? why : "the data breaks off");
    return true;
}

bool Output::allocate(int w, int h, int orientation) {
    if (orientation < 1 || orientation > 8) orientation = 1;
    // A decoder that starts over (see jpeg.cpp) asks again for the same size.
    if (allocated()) return w == width_ && h == height_ && orientation == orientation_;
    if (!dims_ok(w, h)) return false;
    orientation_ = orientation;
    const bool fits = (bound_w_ <= 0 && bound_h_ <= 0) || (w <= bound_w_ && h <= bound_h_);
    if (target_ && orientation == 1 && fits) {
        // Nothing to do after the decode: write into the caller's memory.
        uint8_t *bits = resize_bitmap(target_, w, h);
        if (!bits) return false;
        bits_ = bits;
        stride_ = target_->stride;
        direct_ = true;
    } else {
        if (!image_.allocate(w, h)) return false;
        bits_ = image_.data;
        stride_ = image_.stride;
        direct_ = false;
    }
    width_ = w;
    height_ = h;
    return true;
}

}  // namespace vela
