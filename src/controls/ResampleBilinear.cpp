// The bilinear interpolator in 15-bit fixed point. Source positions advance by
// ((size - 1) << 15) / target size per target pixel; the last target row and
// column mix with the row/column before their base instead of the one after,
// so nothing past the picture is read. Per pixel the four weights are
//   top-second = (wx * iwy) >> 15, top-base = iwy - top-second,
//   bottom-second = (wx * wy) >> 15, bottom-base = wy - bottom-second,
// which sum to exactly 0x8000, and each channel is (sum of weighted samples) >> 15.
#include <vector>

#include "controls/ResampleKernels.h"

namespace resample {

namespace {

struct Column {
    quint32 base;    // byte offset of the base sample in a row
    quint32 second;  // byte offset of the sample it mixes with
    quint32 wx;      // weight of the second column, 0 .. 0x7FFF
};

template <int DstBpp>
void bilinearRows(const DstRows &dst, const SrcRows &src, const std::vector<Column> &cols,
                  quint64 yStep, int y0, int y1) {
    const int dh = dst.height, dw = dst.width;
    for (int y = y0; y < y1; ++y) {
        const quint64 fy = yStep * static_cast<quint64>(y);
        const int base = static_cast<int>(fy >> 15);
        int second = base + 1;
        if (y == dh - 1) second = base > 0 ? base - 1 : base;
        const quint32 wy = static_cast<quint32>(fy & 0x7FFF);
        const quint32 iwy = 0x8000 - wy;
        const uchar *top = src.row(base);
        const uchar *bottom = src.row(second);
        uchar *out = dst.row(y);
        for (int x = 0; x < dw; ++x) {
            const Column &c = cols[x];
            const quint32 ts = (c.wx * iwy) >> 15;
            const quint32 tb = iwy - ts;
            const quint32 bs = (c.wx * wy) >> 15;
            const quint32 bb = wy - bs;
            const uchar *a = top + c.base, *b = top + c.second;
            const uchar *p = bottom + c.base, *q = bottom + c.second;
            const quint32 blue = (a[0] * tb + b[0] * ts + p[0] * bb + q[0] * bs) >> 15;
            const quint32 green = (a[1] * tb + b[1] * ts + p[1] * bb + q[1] * bs) >> 15;
            const quint32 red = (a[2] * tb + b[2] * ts + p[2] * bb + q[2] * bs) >> 15;
            if constexpr (DstBpp == 4) {
                reinterpret_cast<quint32 *>(out)[x] = 0xFF000000u | (red << 16) | (green << 8) | blue;
            } else {
                out[3 * x] = static_cast<uchar>(blue);
                out[3 * x + 1] = static_cast<uchar>(green);
                out[3 * x + 2] = static_cast<uchar>(red);
            }
        }
    }
}

}  // namespace

void Bilinear(const DstRows &dst, const SrcRows &src, int threads) {
    const int dw = dst.width, dh = dst.height;
    // 64-bit steps: (width - 1) << 15 passes 32 bits for pictures wider than
    // 131072 pixels; below that the results are those of 32-bit arithmetic.
    const quint64 xStep = (static_cast<quint64>(src.width - 1) << 15) / static_cast<quint64>(dw);
    const quint64 yStep = (static_cast<quint64>(src.height - 1) << 15) / static_cast<quint64>(dh);
    std::vector<Column> cols(dw);
    for (int x = 0; x < dw; ++x) {
        const quint64 fx = xStep * static_cast<quint64>(x);
        const int base = static_cast<int>(fx >> 15);
        int second = base + 1;
        if (x == dw - 1) second = base > 0 ? base - 1 : base;
        cols[x] = {static_cast<quint32>(base * src.bpp), static_cast<quint32>(second * src.bpp),
                   static_cast<quint32>(fx & 0x7FFF)};
    }
    const qint64 work = static_cast<qint64>(dw) * dh * 4;
    const int bands = BandCount(work, threads, dh);
    auto body = [&](int y0, int y1) {
        if (dst.bpp == 4)
            bilinearRows<4>(dst, src, cols, yStep, y0, y1);
        else
            bilinearRows<3>(dst, src, cols, yStep, y0, y1);
    };
    RunBands(dh, bands, body);
}

}  // namespace resample
