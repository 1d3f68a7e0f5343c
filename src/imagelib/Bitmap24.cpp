#include "imagelib/Bitmap24.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

TBitmap24::TBitmap24() {
    vela_.struct_size = sizeof(VelaBitmap);
    vela_.owner = this;
    vela_.resize = &TBitmap24::resizeThunk;
    syncView();
}

void TBitmap24::syncView() {
    vela_.width = image_.width();
    vela_.height = image_.height();
    vela_.stride = static_cast<int32_t>(image_.bytesPerLine());
    vela_.bits = image_.isNull() ? nullptr : image_.bits();
}

// A full-size photo is tens of megabytes that the decoder then writes once,
// top to bottom: thousands of page faults, each a trip into the kernel on the
// decoding thread (about 20 ms for 24 megapixels). Another thread asks the
// kernel to map the pages first (MADV_POPULATE_WRITE: contents untouched), on
// the other core, running ahead of the decoder; pages the decoder reaches
// first it maps itself as before. Large pages were tried instead: the kernel
// here sometimes takes hundreds of milliseconds to find the first ones.
void TBitmap24::startPopulating(uint8_t *bits, size_t bytes) {
    constexpr size_t kWorthIt = size_t(16) << 20;
    if (bytes < kWorthIt) return;
    const long page = sysconf(_SC_PAGESIZE);
    const uintptr_t mask = uintptr_t(page > 0 ? page : 4096) - 1;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(bits) + mask) & ~mask;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(bits) + bytes) & ~mask;
    if (end <= begin) return;
    populate_ = std::thread([begin, end] {
        constexpr uintptr_t kStep = uintptr_t(4) << 20;  // the decoder may start on the first while the rest wait
        for (uintptr_t at = begin; at < end; at += kStep)
            if (madvise(reinterpret_cast<void *>(at), std::min(kStep, end - at), MADV_POPULATE_WRITE) != 0) break;
    });
}

void TBitmap24::finishPopulating() {
    if (populate_.joinable()) populate_.join();
}

TBitmap24::~TBitmap24() { finishPopulating(); }

bool TBitmap24::resize(int w, int h) {
    if (w <= 0 || h <= 0) {
        clear();
        return false;
    }
    if (image_.width() != w || image_.height() != h || image_.format() != QImage::Format_BGR888) {
        finishPopulating();
        image_ = QImage();  // free the old pixels before asking for new ones
        image_ = QImage(w, h, QImage::Format_BGR888);  // null when memory is short
        if (!image_.isNull()) startPopulating(image_.bits(), size_t(image_.sizeInBytes()));
    }
    syncView();
    return !image_.isNull();
}

void TBitmap24::clear() {
    finishPopulating();
    image_ = QImage();
    syncView();
}

void TBitmap24::assign(const QImage &img) {
    finishPopulating();
    image_ = img.convertToFormat(QImage::Format_BGR888);
    syncView();
}

void TBitmap24::swap(TBitmap24 &other) {
    if (&other == this) return;
    finishPopulating();
    other.finishPopulating();
    image_.swap(other.image_);
    syncView();
    other.syncView();
}

uint8_t *TBitmap24::resizeThunk(VelaBitmap *self, int32_t w, int32_t h) {
    auto *bmp = static_cast<TBitmap24 *>(self->owner);
    if (!bmp->resize(w, h)) return nullptr;
    return bmp->vela_.bits;
}
