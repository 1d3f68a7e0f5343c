#include "transform.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "progress.h"

namespace vela {

Size fit_size(int w, int h, int bw, int bh) {
    if (w <= 0 || h <= 0) return {0, 0};
    if ((bw <= 0 && bh <= 0) || (w <= bw && h <= bh)) return {w, h};
    if (bw <= 0) bw = w;
    if (bh <= 0) bh = h;
    int64_t fw, fh;
    // Compare w/h with bw/bh without division: which side of the bound limits.
    if (static_cast<int64_t>(w) * bh <= static_cast<int64_t>(bw) * h) {
        fh = bh;
        fw = (static_cast<int64_t>(w) * bh + h / 2) / h;
    } else {
        fw = bw;
        fh = (static_cast<int64_t>(h) * bw + w / 2) / w;
    }
    if (fw < 1) fw = 1;
    if (fh < 1) fh = 1;
    if (fw > w) fw = w;
    if (fh > h) fh = h;
    return {static_cast<int>(fw), static_cast<int>(fh)};
}

namespace {

// For each destination index, the run of source indices it covers and their
// weights in 1/16384ths. Source pixel j covers [j*dn, (j+1)*dn) and destination
// pixel i covers [i*sn, (i+1)*sn) on a common axis; the overlap is the weight.
}  // namespace

struct AreaReducer::Taps {
    std::vector<int> first, count, offset;
    std::vector<uint16_t> weight;
};
using Taps = AreaReducer::Taps;

namespace {

constexpr int kWeightBits = 14;

bool make_taps(int sn, int dn, Taps *t) {
    try {
        t->first.resize(dn);
        t->count.resize(dn);
        t->offset.resize(dn);
        t->weight.clear();
        t->weight.reserve(static_cast<size_t>(dn) * (sn / dn + 2));
    } catch (const std::bad_alloc &) {
        return false;
    }
    const int64_t one = int64_t{1} << kWeightBits;
    for (int i = 0; i < dn; ++i) {
        const int64_t lo = static_cast<int64_t>(i) * sn, hi = lo + sn;
        const int j0 = static_cast<int>(lo / dn);
        int j1 = static_cast<int>((hi + dn - 1) / dn);
        if (j1 > sn) j1 = sn;
        t->first[i] = j0;
        t->count[i] = j1 - j0;
        t->offset[i] = static_cast<int>(t->weight.size());
        int64_t sum = 0, biggest_weight = -1;
        size_t biggest = t->weight.size();
        for (int j = j0; j < j1; ++j) {
            int64_t a = static_cast<int64_t>(j) * dn, b = a + dn;
            if (a < lo) a = lo;
            if (b > hi) b = hi;
            const int64_t wgt = ((b - a) * one + sn / 2) / sn;
            if (wgt > biggest_weight) {
                biggest_weight = wgt;
                biggest = t->weight.size();
            }
            t->weight.push_back(static_cast<uint16_t>(wgt));
            sum += wgt;
        }
        // Rounding may leave the weights a little off one: the largest absorbs it,
        // so a flat picture stays exactly flat.
        t->weight[biggest] = static_cast<uint16_t>(t->weight[biggest] + (one - sum));
    }
    return true;
}

// Horizontal pass of one source row into 8.8 fixed-point values.
void reduce_row(const uint8_t *src, const Taps &tx, int dw, uint16_t *out) {
    for (int i = 0; i < dw; ++i) {
        const uint8_t *p = src + 3 * tx.first[i];
        const uint16_t *w = tx.weight.data() + tx.offset[i];
        uint32_t b = 0, g = 0, r = 0;
        for (int k = 0, n = tx.count[i]; k < n; ++k, p += 3) {
            b += w[k] * p[0];
            g += w[k] * p[1];
            r += w[k] * p[2];
        }
        // 255 << 14 fits 22 bits; keep 8 fraction bits so the vertical pass fits 32.
        out[3 * i] = static_cast<uint16_t>((b + 32) >> 6);
        out[3 * i + 1] = static_cast<uint16_t>((g + 32) >> 6);
        out[3 * i + 2] = static_cast<uint16_t>((r + 32) >> 6);
    }
}

}  // namespace

bool reduce_area(const uint8_t *src, ptrdiff_t src_stride, int sw, int sh,
                 uint8_t *dst, ptrdiff_t dst_stride, int dw, int dh) {
    if (dw <= 0 || dh <= 0 || dw > sw || dh > sh) return false;
    Taps tx, ty;
    if (!make_taps(sw, dw, &tx) || !make_taps(sh, dh, &ty)) return false;
    const size_t n = static_cast<size_t>(dw) * 3;
    std::unique_ptr<uint16_t[]> hrow(new (std::nothrow) uint16_t[n]);
    std::unique_ptr<uint32_t[]> acc(new (std::nothrow) uint32_t[n]);
    if (!hrow || !acc) return false;
    int cached = -1;  // the source row hrow holds; shared by neighbouring destination rows
    for (int i = 0; i < dh; ++i) {
        if ((i & 15) == 0 && should_abort(i, dh)) return false;
        std::memset(acc.get(), 0, n * sizeof(uint32_t));
        const uint16_t *wy = ty.weight.data() + ty.offset[i];
        for (int k = 0; k < ty.count[i]; ++k) {
            const int j = ty.first[i] + k;
            if (j != cached) {
                reduce_row(src + static_cast<ptrdiff_t>(j) * src_stride, tx, dw, hrow.get());
                cached = j;
            }
            const uint32_t w = wy[k];
            uint32_t *a = acc.get();
            const uint16_t *h = hrow.get();
            for (size_t x = 0; x < n; ++x) a[x] += w * h[x];
        }
        uint8_t *out = dst + static_cast<ptrdiff_t>(i) * dst_stride;
        const uint32_t *a = acc.get();
        for (size_t x = 0; x < n; ++x) {
            const uint32_t v = (a[x] + (1u << 21)) >> 22;
            out[x] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    }
    return true;
}

AreaReducer::AreaReducer() = default;
AreaReducer::~AreaReducer() = default;

bool AreaReducer::start(int sw, int sh, uint8_t *dst, ptrdiff_t dst_stride, int dw, int dh, bool bottom_up) {
    if (dw <= 0 || dh <= 0 || dw > sw || dh > sh || !dst) return false;
    const size_t n = static_cast<size_t>(dw) * 3;
    tx_.reset(new (std::nothrow) Taps);
    ty_.reset(new (std::nothrow) Taps);
    hrow_.reset(new (std::nothrow) uint16_t[n]);
    acc_[0].reset(new (std::nothrow) uint32_t[n]());
    acc_[1].reset(new (std::nothrow) uint32_t[n]());
    if (!tx_ || !ty_ || !hrow_ || !acc_[0] || !acc_[1] || !make_taps(sw, dw, tx_.get()) ||
        !make_taps(sh, dh, ty_.get()))
        return false;
    dst_ = dst;
    dst_stride_ = dst_stride;
    sw_ = sw;
    sh_ = sh;
    dw_ = dw;
    dh_ = dh;
    next_ = 0;
    step_ = bottom_up ? -1 : 1;
    cur_ = bottom_up ? dh - 1 : 0;
    return true;
}

void AreaReducer::push(const uint8_t *row) {
    if (next_ >= sh_ || cur_ < 0 || cur_ >= dh_) return;
    const int j = step_ > 0 ? next_ : sh_ - 1 - next_;
    ++next_;
    const size_t n = static_cast<size_t>(dw_) * 3;
    reduce_row(row, *tx_, dw_, hrow_.get());
    // A source row is no taller than a destination row, so it falls in the
    // current destination row, the next one in the order rows come, or both.
    for (int k = 0; k < 2; ++k) {
        const int i = cur_ + k * step_;
        if (i < 0 || i >= dh_ || j < ty_->first[i] || j >= ty_->first[i] + ty_->count[i]) continue;
        const uint32_t w = ty_->weight[ty_->offset[i] + (j - ty_->first[i])];
        uint32_t *a = acc_[k].get();
        const uint16_t *h = hrow_.get();
        for (size_t x = 0; x < n; ++x) a[x] += w * h[x];
    }
    // The destination row is complete with its last source row in the order they come.
    const int last = step_ > 0 ? ty_->first[cur_] + ty_->count[cur_] - 1 : ty_->first[cur_];
    if (j != last) return;
    uint8_t *out = dst_ + static_cast<ptrdiff_t>(cur_) * dst_stride_;
    uint32_t *a = acc_[0].get();
    for (size_t x = 0; x < n; ++x) {
        const uint32_t v = (a[x] + (1u << 21)) >> 22;
        out[x] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
    std::memset(a, 0, n * sizeof(uint32_t));
    std::swap(acc_[0], acc_[1]);
    cur_ += step_;
}

void orient_copy(const uint8_t *src, ptrdiff_t src_stride, int sw, int sh, int orientation,
                 uint8_t *dst, ptrdiff_t dst_stride) {
    if (orientation < 1 || orientation > 8) orientation = 1;
    if (orientation == 1) {
        for (int y = 0; y < sh; ++y)
            std::memcpy(dst + y * dst_stride, src + y * src_stride, static_cast<size_t>(sw) * 3);
        return;
    }
    const int dw = swaps_sides(orientation) ? sh : sw;
    const int dh = swaps_sides(orientation) ? sw : sh;
    // Stored pixel (x, y) lands upright at (X, Y):
    //  2 mirror: (dw-1-x, y)   3 turn 180: (dw-1-x, dh-1-y)   4 flip: (x, dh-1-y)
    //  5 transpose: (y, x)     6 turn right: (dw-1-y, x)
    //  7 transverse: (dw-1-y, dh-1-x)                         8 turn left: (y, dh-1-x)
    // Both are linear in x and y, so the destination moves by a fixed step per
    // source pixel (step_x) and per source row (step_y) from where (0, 0) lands.
    const ptrdiff_t px = 3, row = dst_stride;
    ptrdiff_t origin = 0, step_x = 0, step_y = 0;
    switch (orientation) {
        case 2: origin = (dw - 1) * px; step_x = -px; step_y = row; break;
        case 3: origin = (dw - 1) * px + (dh - 1) * row; step_x = -px; step_y = -row; break;
        case 4: origin = (dh - 1) * row; step_x = px; step_y = -row; break;
        case 5: origin = 0; step_x = row; step_y = px; break;
        case 6: origin = (dw - 1) * px; step_x = row; step_y = -px; break;
        case 7: origin = (dw - 1) * px + (dh - 1) * row; step_x = -row; step_y = -px; break;
        default: origin = (dh - 1) * row; step_x = -row; step_y = px; break;  // 8
    }
    // Tiles keep the turned writes (a column of the destination per source
    // row) inside the cache.
    constexpr int kTile = 64;
    for (int ty = 0; ty < sh; ty += kTile) {
        const int y1 = ty + kTile < sh ? ty + kTile : sh;
        for (int tx = 0; tx < sw; tx += kTile) {
            const int x1 = tx + kTile < sw ? tx + kTile : sw;
            for (int y = ty; y < y1; ++y) {
                const uint8_t *s = src + y * src_stride + 3 * tx;
                uint8_t *d = dst + origin + y * step_y + tx * step_x;
                for (int x = tx; x < x1; ++x, s += 3, d += step_x) {
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                }
            }
        }
    }
}

}  // namespace vela
