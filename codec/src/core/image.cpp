#include "image.h"

#include <new>

#include "limits.h"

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
    if (!own_) return false;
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
    if (!bits) return nullptr;
    // Don't trust a callback that answered with a smaller bitmap than asked.
    if (bmp->width != w || bmp->height != h || bmp->stride < 3 * w || bmp->bits != bits) return nullptr;
    return bits;
}

bool Output::allocate(int w, int h, int orientation) {
    if (allocated() || !dims_ok(w, h)) return false;
    if (orientation < 1 || orientation > 8) orientation = 1;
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
