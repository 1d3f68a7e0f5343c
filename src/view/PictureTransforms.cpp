#include "view/PictureTransforms.h"

#include <algorithm>
#include <cstring>

#include "imagelib/Bitmap24.h"

namespace PictureTransforms {

namespace {

inline void swapPixel(uchar *a, uchar *b) {
    std::swap(a[0], b[0]);
    std::swap(a[1], b[1]);
    std::swap(a[2], b[2]);
}

void mirrorRow(uchar *row, int w) {
    for (int i = 0, j = w - 1; i < j; ++i, --j) swapPixel(row + 3 * i, row + 3 * j);
}

// new(x, y) = old(sx(x, y), sy(x, y)) into a picture of H x W.
template <typename SourceOf>
bool quarterTurn(TBitmap24 &bmp, SourceOf sourceOf) {
    const int w = bmp.width(), h = bmp.height();
    if (w <= 0 || h <= 0) return false;
    QImage turned(h, w, QImage::Format_BGR888);
    if (turned.isNull()) return false;
    for (int y = 0; y < w; ++y) {
        uchar *dst = turned.scanLine(y);
        for (int x = 0; x < h; ++x) {
            int sx, sy;
            sourceOf(x, y, w, h, sx, sy);
            std::memcpy(dst + 3 * x, bmp.scanLine(sy) + 3 * sx, 3);
        }
    }
    bmp.assign(turned);
    return true;
}

}  // namespace

bool RotateLeft90(TBitmap24 &bmp) {
    return quarterTurn(bmp, [](int x, int y, int w, int, int &sx, int &sy) {
        sx = w - 1 - y;
        sy = x;
    });
}

bool RotateRight90(TBitmap24 &bmp) {
    return quarterTurn(bmp, [](int x, int y, int, int h, int &sx, int &sy) {
        sx = y;
        sy = h - 1 - x;
    });
}

void Rotate180(TBitmap24 &bmp) {
    const int w = bmp.width(), h = bmp.height();
    // Rows swap pairwise from the outside in, each pair mirrored on the way;
    // an odd middle row is mirrored in place.
    for (int top = 0, bottom = h - 1; top <= bottom; ++top, --bottom) {
        uchar *a = bmp.scanLine(top);
        if (top == bottom) {
            mirrorRow(a, w);
            break;
        }
        uchar *b = bmp.scanLine(bottom);
        for (int i = 0; i < w; ++i) swapPixel(a + 3 * i, b + 3 * (w - 1 - i));
    }
}

void FlipHorizontal(TBitmap24 &bmp) {
    for (int y = 0; y < bmp.height(); ++y) mirrorRow(bmp.scanLine(y), bmp.width());
}

void FlipVertical(TBitmap24 &bmp) {
    const qsizetype rowBytes = qsizetype(bmp.width()) * 3;
    for (int top = 0, bottom = bmp.height() - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(bmp.scanLine(top), bmp.scanLine(top) + rowBytes, bmp.scanLine(bottom));
}

bool Apply(TBitmap24 &bmp, int tag) {
    if (bmp.isEmpty()) return false;
    switch (tag) {
    case rtLeft90: return RotateLeft90(bmp);
    case rtRight90: return RotateRight90(bmp);
    case rt180: Rotate180(bmp); return true;
    case rtFlipHorizontal: FlipHorizontal(bmp); return true;
    case rtFlipVertical: FlipVertical(bmp); return true;
    default: return false;
    }
}

}  // namespace PictureTransforms
