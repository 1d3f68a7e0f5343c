#include "controls/Resample.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "controls/ResampleKernels.h"
#include "imagelib/Bitmap24.h"

namespace resample {

namespace {
std::atomic<bool> g_allowAvx2{true};
}

bool Avx2Allowed() { return g_allowAvx2.load(std::memory_order_relaxed); }
void AllowAvx2(bool allow) { g_allowAvx2 = allow; }

int BandCount(qint64 work, int threads, int rows) {
    if (rows <= 1) return 1;
    int n = threads;
    if (n <= 0) {
        // Below about a megabyte the thread start costs more than it saves.
        n = work < (qint64{1} << 20) ? 1 : std::max(1, QThread::idealThreadCount());
    }
    return std::clamp(n, 1, rows);
}

void RunBands(int rows, int bands, const std::function<void(int, int)> &body) {
    if (bands <= 1) {
        body(0, rows);
        return;
    }
    auto bandStart = [&](int b) { return static_cast<int>(static_cast<qint64>(rows) * b / bands); };
    std::vector<std::thread> workers;
    workers.reserve(bands - 1);
    for (int b = 1; b < bands; ++b) {
        const int y0 = bandStart(b), y1 = bandStart(b + 1);
        try {
            workers.emplace_back(body, y0, y1);
        } catch (const std::system_error &) {
            body(y0, y1);  // no thread to be had: do the band here
        }
    }
    body(0, bandStart(1));
    for (auto &t : workers) t.join();
}

void Nearest(const DstRows &dst, const SrcRows &src, int dispW, int dispH, int vx, int vy) {
    std::vector<int> xs(dst.width);
    for (int i = 0; i < dst.width; ++i) {
        const qint64 sx = static_cast<qint64>(vx + i) * src.width / dispW;
        xs[i] = static_cast<int>(std::clamp<qint64>(sx, 0, src.width - 1)) * src.bpp;
    }
    const uchar *prevSrc = nullptr;
    const uchar *prevDst = nullptr;
    for (int j = 0; j < dst.height; ++j) {
        const qint64 sy = static_cast<qint64>(vy + j) * src.height / dispH;
        const uchar *s = src.row(static_cast<int>(std::clamp<qint64>(sy, 0, src.height - 1)));
        uchar *d = dst.row(j);
        if (s == prevSrc) {
            // Magnified rows repeat: copy the row made last.
            std::memcpy(d, prevDst, static_cast<size_t>(dst.width) * dst.bpp);
            continue;
        }
        if (dst.bpp == 4) {
            quint32 *d32 = reinterpret_cast<quint32 *>(d);
            for (int i = 0; i < dst.width; ++i) {
                const uchar *p = s + xs[i];
                d32[i] = 0xFF000000u | (quint32{p[2]} << 16) | (quint32{p[1]} << 8) | p[0];
            }
        } else {
            for (int i = 0; i < dst.width; ++i) {
                const uchar *p = s + xs[i];
                d[3 * i] = p[0];
                d[3 * i + 1] = p[1];
                d[3 * i + 2] = p[2];
            }
        }
        prevSrc = s;
        prevDst = d;
    }
}

}  // namespace resample

namespace {

using resample::DstRows;
using resample::SrcRows;

// The source as rows of 3- or 4-byte pixels; other formats go through a 24-bit copy.
SrcRows viewOf(const QImage &img, QImage *holder) {
    const QImage *p = &img;
    switch (img.format()) {
    case QImage::Format_BGR888:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        break;
    default:
        *holder = img.convertToFormat(QImage::Format_BGR888);
        p = holder;
        break;
    }
    SrcRows s;
    if (p->isNull()) return s;
    s.bits = p->constBits();
    s.stride = p->bytesPerLine();
    s.width = p->width();
    s.height = p->height();
    s.bpp = p->format() == QImage::Format_BGR888 ? 3 : 4;
    return s;
}

DstRows viewOf(QImage &img) {
    DstRows d;
    d.bits = img.bits();
    d.stride = img.bytesPerLine();
    d.width = img.width();
    d.height = img.height();
    d.bpp = img.format() == QImage::Format_BGR888 ? 3 : 4;
    return d;
}

bool resampleInto(QImage &dst, QImage::Format format, const QImage &srcImg, int dw, int dh,
                  TViewResampleFilter filter, int threads) {
    if (dw <= 0 || dh <= 0) {
        dst = QImage();
        return false;
    }
    QImage holder;
    const SrcRows src = viewOf(srcImg, &holder);
    if (src.bits == nullptr) {
        dst = QImage();
        return false;
    }
    if (dst.width() != dw || dst.height() != dh || dst.format() != format) {
        dst = QImage();
        dst = QImage(dw, dh, format);
        if (dst.isNull()) return false;
    } else {
        dst.detach();
    }
    const DstRows out = viewOf(dst);
    bool ok = true;
    if (src.width < 3 || src.height < 3 || dw < 3 || dh < 3 || (dw == src.width && dh == src.height)) {
        // Tiny pictures and 1:1 are drawn plainly (unscaled when the sizes match).
        resample::Nearest(out, src, dw, dh, 0, 0);
    } else if (filter == vrfSharp) {
        resample::Bilinear(out, src, threads);
    } else {
        ok = resample::AreaAverage(out, src, threads);
    }
    if (!ok) dst = QImage();
    return ok;
}

}  // namespace

bool ResampleBitmap(QImage &dst, const QImage &src, int dw, int dh, TViewResampleFilter filter,
                    int threads) {
    return resampleInto(dst, QImage::Format_RGB32, src, dw, dh, filter, threads);
}

bool ResampleBitmap(TBitmap24 &dst, const TBitmap24 &src, int dw, int dh, TViewResampleFilter filter,
                    int threads) {
    if (&dst == &src) return false;  // the source would be freed while being read
    if (!dst.resize(dw, dh)) return false;
    QImage &img = dst.image();
    if (!resampleInto(img, QImage::Format_BGR888, src.image(), dw, dh, filter, threads)) {
        dst.clear();
        return false;
    }
    return true;
}

bool StretchNearest(QImage &dst, const QImage &srcImg, int dispW, int dispH, int vx, int vy, int w,
                    int h) {
    if (w <= 0 || h <= 0 || dispW <= 0 || dispH <= 0) return false;
    QImage holder;
    const SrcRows src = viewOf(srcImg, &holder);
    if (src.bits == nullptr) return false;
    if (dst.width() != w || dst.height() != h || dst.format() != QImage::Format_RGB32) {
        dst = QImage(w, h, QImage::Format_RGB32);
        if (dst.isNull()) return false;
    }
    resample::Nearest(viewOf(dst), src, dispW, dispH, vx, vy);
    return true;
}
