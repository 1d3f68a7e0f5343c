// Pixel buffers: Image (a 24-bit BGR picture the library owns) and Output (where
// a decoder writes: straight into the caller's bitmap when nothing is left to do
// afterwards, else into an Image that the pipeline turns and reduces).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "velaimage.h"

namespace vela {

struct Image {
    int width = 0, height = 0;
    ptrdiff_t stride = 0;  // bytes per row
    uint8_t *data = nullptr;

    // Allocates width x height (checked against the pixel budget); false when
    // the size is refused or the memory can't be had. Contents undefined.
    bool allocate(int w, int h);
    void release();
    uint8_t *row(int y) { return data + static_cast<ptrdiff_t>(y) * stride; }
    const uint8_t *row(int y) const { return data + static_cast<ptrdiff_t>(y) * stride; }

private:
    std::unique_ptr<uint8_t[]> own_;
};

class Output {
public:
    // bound_w/bound_h are upright; 0 x 0 means full size.
    Output(VelaBitmap *target, int bound_w, int bound_h)
        : target_(target), bound_w_(bound_w), bound_h_(bound_h) {}

    // Called by the decoder once it knows the size of what it will write (in
    // the file's stored orientation) and the file's EXIF orientation (1..8).
    // False when the size is refused or memory is short.
    bool allocate(int w, int h, int orientation = 1);

    int width() const { return width_; }
    int height() const { return height_; }
    int orientation() const { return orientation_; }
    bool allocated() const { return width_ > 0; }
    uint8_t *row(int y) { return bits_ + static_cast<ptrdiff_t>(y) * stride_; }
    ptrdiff_t stride() const { return stride_; }

    // Where the pixels went: straight into the caller's bitmap, or into image().
    bool direct() const { return direct_; }
    Image &image() { return image_; }
    VelaBitmap *target() const { return target_; }

private:
    VelaBitmap *target_;
    int bound_w_, bound_h_;
    int width_ = 0, height_ = 0, orientation_ = 1;
    uint8_t *bits_ = nullptr;
    ptrdiff_t stride_ = 0;
    bool direct_ = false;
    Image image_;
};

// Resizes the caller's bitmap through its callback after checking the size;
// returns the bits or nullptr.
uint8_t *resize_bitmap(VelaBitmap *bmp, int w, int h);

// Colour over white, for pictures with transparency: a = 255 is opaque.
inline uint8_t over_white(uint32_t c, uint32_t a) {
    return static_cast<uint8_t>((c * a + 255u * (255u - a) + 127u) / 255u);
}

}  // namespace vela
