#include "image.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <cstdio>
#include <cstring>
#include <new>

#include "limits.h"
#include "reason.h"
#include "transform.h"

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
    settle();
    if (rows > height_) rows = height_;
    const int whole = rows;
    if (reducer_) {
        // Rows already reduced stay; rows past the ring were never written.
        if (rows < fed_) rows = fed_;
        if (rows > fed_ + band_) rows = fed_ + band_;
        feed(rows);
        uint8_t *grey = ring_.get();
        std::memset(grey, kMissingGrey, static_cast<size_t>(width_) * 3);
        for (int y = rows; y < height_; ++y) reducer_->push(grey);
        fed_ = height_;
    } else {
        for (int k = rows; k < height_; ++k)
            std::memset(row(bottom_up_ ? height_ - 1 - k : k), kMissingGrey, static_cast<size_t>(width_) * 3);
    }
    // Rows already reduced cannot be greyed any more; the count still says
    // how many had their data (a JPEG's rows past the break decoded grey).
    partial_rows_ = std::min(whole, rows);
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

bool Output::size_ok(int64_t w, int64_t h, bool rows_in_order) const {
    const bool reduced = bound_w_ > 0 || bound_h_ > 0;
    return rows_in_order && reduced ? stream_dims_ok(w, h) : dims_ok(w, h);
}

namespace {
// Pixels decoded (before the reduction) from which the reduction gets a
// thread of its own: a 12 MP photo decoded at 3/8 for the screen has 1.7 million.
std::atomic<int64_t> threaded_reduction{kThreadedReduction};
}  // namespace

int64_t set_threaded_reduction(int64_t pixels) { return threaded_reduction.exchange(pixels); }

struct Output::Feeder {
    std::mutex mu;
    std::condition_variable cv;
    int ready = 0;     // rows handed over (in the order they come)
    int consumed = 0;  // of those, rows the reduction has taken
    bool stop = false;
    std::thread thread;
};


bool Output::allocate_rows(int w, int h, int orientation, int band, int full_w, int full_h, bool bottom_up) {
    if (orientation < 1 || orientation > 8) orientation = 1;
    if (allocated()) return w == width_ && h == height_ && orientation == orientation_ && !reducer_;
    // Without the reduction row(y) is the picture's row y whatever the order;
    // the flag only changes which rows a partial picture keeps.
    bottom_up_ = bottom_up;
    if (bound_w_ <= 0 && bound_h_ <= 0) return allocate(w, h, orientation);
    if (!size_ok(w, h, true)) return false;
    if (full_w <= 0 || full_h <= 0) {
        full_w = w;
        full_h = h;
    }
    // The size the pipeline would reduce to (see pipeline.cpp): fitted from the
    // whole picture's upright size, never larger than what is decoded.
    const bool swap = swaps_sides(orientation);
    const Size want = fit_size(swap ? full_h : full_w, swap ? full_w : full_h, bound_w_, bound_h_);
    Size stored = swap ? Size{want.h, want.w} : want;
    if (stored.w > w) stored.w = w;
    if (stored.h > h) stored.h = h;
    size_t ring_bytes = 0;
    const ptrdiff_t ring_stride = static_cast<ptrdiff_t>(w) * 3;
    // The reduction gets a thread of its own when it is worth one (a photo
    // for the screen: the decoder's other half of the work), on two cores or more.
    const bool threaded = int64_t{w} * h >= threaded_reduction.load() && std::thread::hardware_concurrency() >= 2;
    // With its own thread the reduction may fall behind while the other core
    // is busy (the viewer's start): the ring holds several bands, so that the
    // decoder goes on meanwhile and the reduction catches up later.
    constexpr int kRingBands = 8;
    const int ring_rows = band >= 1 ? (threaded ? kRingBands * band : band) : 0;
    if ((stored.w == w && stored.h == h) || band < 1 ||
        !mul_ok(static_cast<size_t>(ring_stride), static_cast<size_t>(ring_rows), &ring_bytes) ||
        ring_bytes > (size_t{256} << 20))
        return allocate(w, h, orientation);  // nothing to reduce, or bands too big to be worth it

    std::unique_ptr<AreaReducer, void (*)(AreaReducer *)> reducer(new (std::nothrow) AreaReducer,
                                                                  [](AreaReducer *r) { delete r; });
    ring_.reset(new (std::nothrow) uint8_t[ring_bytes]);
    if (!reducer || !ring_) {
        ring_.reset();
        fail_reason(VELA_REASON_NO_MEMORY, "no memory for a band of %d rows of %d pixels", band, w);
        return false;
    }
    uint8_t *dst = nullptr;
    ptrdiff_t dst_stride = 0;
    if (target_ && orientation == 1) {
        dst = resize_bitmap(target_, stored.w, stored.h);
        dst_stride = target_ ? target_->stride : 0;
        direct_ = true;
    } else if (image_.allocate(stored.w, stored.h)) {
        dst = image_.data;
        dst_stride = image_.stride;
        direct_ = false;
    }
    if (!dst || !reducer->start(w, h, dst, dst_stride, stored.w, stored.h, bottom_up)) {
        ring_.reset();
        image_.release();
        direct_ = false;
        if (dst) fail_reason(VELA_REASON_NO_MEMORY, "no memory to reduce %dx%d pixels", w, h);
        return false;
    }
    reducer_ = std::move(reducer);
    orientation_ = orientation;
    bits_ = ring_.get();
    stride_ = ring_stride;
    band_ = band;
    ring_rows_ = ring_rows;
    fed_ = 0;
    width_ = w;
    height_ = h;
    if (threaded) {
        std::unique_ptr<Feeder, void (*)(Feeder *)> f(new (std::nothrow) Feeder, [](Feeder *p) { delete p; });
        if (f) {
            feeder_ = std::move(f);
            try {
                feeder_->thread = std::thread([this] { feeder_run(); });
            } catch (const std::system_error &) {
                feeder_.reset();  // no thread to be had: the decoder reduces as it goes
            }
        }
        if (!feeder_) ring_rows_ = band;
    }
    return true;
}

void Output::feeder_run() {
    Feeder &f = *feeder_;
    for (;;) {
        int from = 0, to = 0;
        {
            std::unique_lock lk(f.mu);
            f.cv.wait(lk, [&] { return f.stop || f.ready > f.consumed; });
            if (f.ready <= f.consumed) return;  // stopped with nothing left
            from = f.consumed;
            to = f.ready;
        }
        for (int k = from; k < to; ++k) reducer_->push(row(bottom_up_ ? height_ - 1 - k : k));
        {
            std::lock_guard lk(f.mu);
            f.consumed = to;
        }
        f.cv.notify_all();
    }
}

void Output::settle() {
    if (!feeder_) return;
    {
        std::lock_guard lk(feeder_->mu);
        feeder_->stop = true;
    }
    feeder_->cv.notify_all();
    feeder_->thread.join();  // it takes every row handed over before it ends
    feeder_.reset();
}

void Output::feed(int end) {
    if (end > height_) end = height_;
    for (; fed_ < end; ++fed_) reducer_->push(row(bottom_up_ ? height_ - 1 - fed_ : fed_));
}

void Output::rows_done(int end) {
    if (!reducer_ || end <= fed_) return;
    // Rows beyond the ring were never held: a decoder that skipped its call.
    if (end > fed_ + band_) end = fed_ + band_;
    if (!feeder_) {
        feed(end);
        return;
    }
    Feeder &f = *feeder_;
    fed_ = end;
    std::unique_lock lk(f.mu);
    f.ready = end;
    f.cv.notify_all();
    // The next band goes where rows [end - ring, end + band - ring) were:
    // those must have been taken.
    f.cv.wait(lk, [&] { return f.consumed >= end + band_ - ring_rows_; });
}

bool Output::finish_rows() {
    settle();
    return !reducer_ || reducer_->done();
}

}  // namespace vela
