// The program's in-memory 24-bit bitmap: a QImage in Format_BGR888 (bytes blue,
// green, red; rows top-down, 4-byte aligned) that the codec library fills
// directly through the VelaBitmap it exposes.
#pragma once

#include <QImage>

#include <thread>

#include "velaimage.h"

class TBitmap24 {
public:
    TBitmap24();
    ~TBitmap24();
    TBitmap24(const TBitmap24 &) = delete;
    TBitmap24 &operator=(const TBitmap24 &) = delete;

    // The view handed to the codec library. Its resize callback reallocates
    // this bitmap; the pointer stays valid for the bitmap's life.
    VelaBitmap *vela() { return &vela_; }
    const VelaBitmap *vela() const { return &vela_; }

    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    bool isEmpty() const { return image_.isNull(); }

    // Sets the size; contents undefined. False (and empty) when the memory can't be had.
    bool resize(int w, int h);
    void clear();
    // Replaces the contents with a copy of img converted to 24 bits.
    void assign(const QImage &img);
    // Exchanges the pixels of the two bitmaps (no copy); each keeps its own
    // VelaBitmap view, which then describes the other's former pixels.
    void swap(TBitmap24 &other);

    const QImage &image() const { return image_; }
    QImage &image() { return image_; }
    uchar *scanLine(int y) { return image_.scanLine(y); }
    const uchar *scanLine(int y) const { return image_.constScanLine(y); }
    qsizetype bytesPerLine() const { return image_.bytesPerLine(); }

private:
    static uint8_t *resizeThunk(VelaBitmap *self, int32_t w, int32_t h);
    // Maps the pages of a large new picture ahead of the decoder (see .cpp);
    // finished before the pixels are let go.
    void startPopulating(uint8_t *bits, size_t bytes);
    void finishPopulating();
    void syncView();

    QImage image_;
    VelaBitmap vela_;
    std::thread populate_;
};
