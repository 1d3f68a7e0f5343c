// Geometry shared by the decoders: fitting a size into a bound, EXIF
// orientation, and the area-averaging reduction.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "image.h"

namespace vela {

struct Size {
    int w = 0, h = 0;
};

// The size of a w x h picture fitted inside bw x bh, aspect kept, never
// enlarged, each side at least 1. A bound of 0 x 0 (or below) means no bound.
Size fit_size(int w, int h, int bw, int bh);

// EXIF orientations 5..8 swap width and height.
inline bool swaps_sides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The upright bound expressed in the file's stored orientation.
inline Size stored_bound(int bw, int bh, int orientation) {
    return swaps_sides(orientation) ? Size{bh, bw} : Size{bw, bh};
}

// Area-averaging reduction of src (BGR) to dw x dh (each no larger than the
// source side) into dst. Every destination pixel is the exact area-weighted
// mean of the source pixels it covers (integer arithmetic, 14-bit weights).
// Polls the abort callback; false when aborted.
bool reduce_area(const uint8_t *src, ptrdiff_t src_stride, int sw, int sh,
                 uint8_t *dst, ptrdiff_t dst_stride, int dw, int dh);

// reduce_area fed one source row at a time, top first (or bottom first, for
// files that store their rows bottom-up), for a picture too big to hold:
// keeps two rows of sums, writes each destination row as soon as its last
// source row has come. The result is reduce_area's to the bit in either order
// (the same weights; the sums are exact integers, so their order is free).
class AreaReducer {
public:
    AreaReducer();
    ~AreaReducer();
    // dst (dw x dh, no side larger than sw x sh) stays the caller's and must
    // live until the last row is pushed. False when out of memory or a size is
    // wrong. `bottom_up`: the rows come last row first.
    bool start(int sw, int sh, uint8_t *dst, ptrdiff_t dst_stride, int dw, int dh, bool bottom_up = false);
    // The next source row (sw BGR pixels); rows beyond sh are ignored.
    void push(const uint8_t *row);
    int rows_in() const { return next_; }
    bool done() const { return next_ >= sh_; }

    struct Taps;  // the weights, shared with reduce_area

private:
    std::unique_ptr<Taps> tx_, ty_;
    std::unique_ptr<uint16_t[]> hrow_;
    std::unique_ptr<uint32_t[]> acc_[2];  // the current destination row and the one below
    uint8_t *dst_ = nullptr;
    ptrdiff_t dst_stride_ = 0;
    int sw_ = 0, sh_ = 0, dw_ = 0, dh_ = 0;
    int next_ = 0;  // source rows pushed
    int cur_ = 0;   // destination row acc_[0] sums; acc_[1] sums the next one (cur_ + step_)
    int step_ = 1;  // -1 when the rows come bottom first
};

// Copies src into dst turned upright from the stored EXIF orientation
// (1..8). dst has src's size, with sides swapped for 5..8.
void orient_copy(const uint8_t *src, ptrdiff_t src_stride, int sw, int sh, int orientation,
                 uint8_t *dst, ptrdiff_t dst_stride);

}  // namespace vela
