// Scaling of whole pictures: the canvas's cache, the slideshow's fitted frames,
// the wallpaper. Two scalers exist: a 15-bit fixed-point bilinear interpolator
// (vrfSharp, used when magnifying) and an area-averaging reduction (every other
// filter). Both work on rows with integer arithmetic and split large pictures
// into bands of rows over several threads; the result never depends on the
// number of threads.
#pragma once

#include <QImage>

#include "controls/ImageCCTypes.h"

class TBitmap24;

// threads: 0 picks the machine's core count for large pictures (one thread for
// small ones); n > 0 uses exactly n bands (tests use this).

// 24-bit result (bytes blue, green, red), as the rest of the program keeps
// pictures. False when dw or dh is not positive or memory is short; dst is then
// empty.
bool ResampleBitmap(TBitmap24 &dst, const TBitmap24 &src, int dw, int dh, TViewResampleFilter filter,
                    int threads = 0);

// Result in QImage::Format_RGB32, the format the canvas blits without any
// conversion. src may be Format_BGR888, Format_RGB32 or Format_ARGB32 (alpha
// ignored); other formats are converted to 24 bits first.
bool ResampleBitmap(QImage &dst, const QImage &src, int dw, int dh, TViewResampleFilter filter,
                    int threads = 0);

// Nearest-neighbour stretch without filtering (pixels become blocks). Writes
// the w x h window whose top-left is (vx, vy) of src stretched to dispW x dispH
// into dst (Format_RGB32, resized to w x h): destination pixel (i, j) takes
// source pixel ((vx + i) * srcW / dispW, (vy + j) * srcH / dispH). src as for
// ResampleBitmap. False when the window is empty or memory is short.
bool StretchNearest(QImage &dst, const QImage &src, int dispW, int dispH, int vx, int vy, int w,
                    int h);
