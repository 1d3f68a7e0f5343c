// Pixel buffers: Image (a 24-bit BGR picture the library owns) and Output (where
// a decoder writes: straight into the caller's bitmap when nothing is left to do
// afterwards, else into an Image that the pipeline turns and reduces).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "colour.h"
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

class AreaReducer;

class Output {
public:
    // bound_w/bound_h are upright; 0 x 0 means full size.
    Output(VelaBitmap *target, int bound_w, int bound_h)
        : target_(target), bound_w_(bound_w), bound_h_(bound_h) {}
    ~Output() { settle(); }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // Called by the decoder once it knows the size of what it will write (in
    // the file's stored orientation) and the file's EXIF orientation (1..8).
    // False when the size is refused or memory is short. Asking again for the
    // same size keeps the pixels where they are; any other size is refused.
    bool allocate(int w, int h, int orientation = 1);

    // As allocate, for a decoder that writes its rows top-down in stored order
    // and calls rows_done() after each band of at most `band` rows. On a
    // reduced load the rows then go through a reduction as they come and only
    // the reduced picture and one band are held, so the picture may exceed the
    // pixel budget (see stream_dims_ok). full_w x full_h is the stored size of
    // the whole picture when the decoder writes a smaller level of it.
    // `bottom_up`: the rows come last row first (files that store them so);
    // row(y) still takes row y of the picture, and rows_done counts the rows
    // written from the bottom.
    bool allocate_rows(int w, int h, int orientation, int band, int full_w = 0, int full_h = 0,
                       bool bottom_up = false);
    // The first `end` rows in the order they come are written: rows [0, end)
    // top-down, or [height - end, height) bottom-up.
    //
    // A large reduction runs on a thread of its own beside the decoder: the
    // ring then holds several bands, the decoder fills one while the others
    // are reduced, and rows_done waits only when the reduction falls the
    // whole ring behind.
    void rows_done(int end);
    // Waits until every row handed over is reduced and ends that thread. The
    // pipeline calls it as soon as the decoder returns, whatever it returned;
    // keep_partial and the destructor call it too.
    void settle();
    // The size check a decoder makes before its own buffers: the pixel budget,
    // or the larger limit of a reduction row by row when that is what
    // allocate_rows will do.
    bool size_ok(int64_t w, int64_t h, bool rows_in_order) const;
    // True when rows go through the reduction: image() (or the caller's
    // bitmap when direct()) holds the reduced picture, filled once every row
    // is done. False when rows went missing.
    bool streamed() const { return reducer_ != nullptr; }
    bool finish_rows();  // settles first

    int width() const { return width_; }
    int height() const { return height_; }
    int orientation() const { return orientation_; }
    bool allocated() const { return width_ > 0; }
    uint8_t *row(int y) {
        return bits_ + static_cast<ptrdiff_t>(ring_rows_ ? (bottom_up_ ? height_ - 1 - y : y) % ring_rows_ : y) * stride_;
    }
    ptrdiff_t stride() const { return stride_; }

    // For a decode whose data broke off after the first `rows` rows (in the
    // order they come) had decoded: the rows not reached become mid grey and
    // the load succeeds as partial, `why` (copied) saying what broke. False,
    // with nothing changed, when there is no row to show: the load then fails.
    bool keep_partial(int rows, const char *why);
    bool partial() const { return partial_rows_ >= 0; }
    int partial_rows() const { return partial_rows_; }
    const char *partial_why() const { return partial_why_; }

    // What the decoder found about the pixels' colour space (an embedded
    // profile, PNG's chunks); the pipeline converts the finished bitmap.
    ColourInfo &colour() { return colour_; }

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
    int partial_rows_ = -1;
    char partial_why_[128] = "";
    ColourInfo colour_;
    Image image_;
    // Reduction row by row: rows are written to a ring of ring_rows_ rows
    // (one band, or several with the reduction on its own thread); fed_ rows (in
    // the order they come) have been handed to the reduction.
    struct Feeder;
    void feeder_run();
    int band_ = 0, ring_rows_ = 0, fed_ = 0;
    std::unique_ptr<Feeder, void (*)(Feeder *)> feeder_{nullptr, nullptr};
    bool bottom_up_ = false;
    std::unique_ptr<uint8_t[]> ring_;
    std::unique_ptr<AreaReducer, void (*)(AreaReducer *)> reducer_{nullptr, nullptr};
    void feed(int end);
};

// Resizes the caller's bitmap through its callback after checking the size;
// returns the bits or nullptr.
uint8_t *resize_bitmap(VelaBitmap *bmp, int w, int h);

// What the rows that never decoded are filled with: the mid grey other viewers use.
constexpr uint8_t kMissingGrey = 0x80;

// A streamed reduction of at least this many decoded pixels runs on a thread
// of its own (see Output::rows_done). Tests lower it to take that path with
// small pictures; answers the value it replaces.
constexpr int64_t kThreadedReduction = 1000000;
int64_t set_threaded_reduction(int64_t pixels);

// Colour over white, for pictures with transparency: a = 255 is opaque.
inline uint8_t over_white(uint32_t c, uint32_t a) {
    return static_cast<uint8_t>((c * a + 255u * (255u - a) + 127u) / 255u);
}

}  // namespace vela
