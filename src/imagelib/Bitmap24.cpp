#include "imagelib/Bitmap24.h"

#include <sys/mman.h>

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

// A full-size photo is tens of megabytes that the decoder writes once from
// top to bottom: in 2 MB pages that is a few dozen page faults instead of
// thousands (the kernel gives them only where asked, see transparent_hugepage).
void TBitmap24::preferLargePages(uint8_t *bits, size_t bytes) {
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    if (bytes < 4 * kLarge) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(bits) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(bits) + bytes) & ~(kLarge - 1);
    if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

bool TBitmap24::resize(int w, int h) {
    if (w <= 0 || h <= 0) {
        clear();
        return false;
    }
    if (image_.width() != w || image_.height() != h || image_.format() != QImage::Format_BGR888) {
        image_ = QImage();  // free the old pixels before asking for new ones
        image_ = QImage(w, h, QImage::Format_BGR888);  // null when memory is short
        if (!image_.isNull()) preferLargePages(image_.bits(), size_t(image_.sizeInBytes()));
    }
    syncView();
    return !image_.isNull();
}

void TBitmap24::clear() {
    image_ = QImage();
    syncView();
}

void TBitmap24::assign(const QImage &img) {
    image_ = img.convertToFormat(QImage::Format_BGR888);
    syncView();
}

uint8_t *TBitmap24::resizeThunk(VelaBitmap *self, int32_t w, int32_t h) {
    auto *bmp = static_cast<TBitmap24 *>(self->owner);
    if (!bmp->resize(w, h)) return nullptr;
    return bmp->vela_.bits;
}
