// Internals of the scalers, shared by Resample.cpp and the kernels. Pictures
// are seen as rows of 3-byte (blue, green, red) or 4-byte (blue, green, red,
// unused) pixels; 4-byte results get 0xFF in the unused byte so that they are
// valid Format_RGB32.
#pragma once

#include <QtGlobal>
#include <functional>

namespace resample {

struct SrcRows {
    const uchar *bits = nullptr;
    qsizetype stride = 0;
    int width = 0, height = 0;
    int bpp = 3;  // 3 or 4
    const uchar *row(int y) const { return bits + y * stride; }
};

struct DstRows {
    uchar *bits = nullptr;
    qsizetype stride = 0;
    int width = 0, height = 0;
    int bpp = 3;  // 3 or 4
    uchar *row(int y) const { return bits + y * stride; }
};

// Whether the AVX2 loops may run (on processors that have AVX2). Tests turn
// them off to check the SSE2 loops against them; the results are identical.
bool Avx2Allowed();
void AllowAvx2(bool allow);

// Number of bands for a job of `work` source bytes when the caller asked for
// `threads` (0 = automatic).
int BandCount(qint64 work, int threads, int rows);
// Runs body(first, last) over [0, rows) split into `bands` contiguous bands,
// the first on the calling thread and the others on their own threads.
void RunBands(int rows, int bands, const std::function<void(int, int)> &body);

// 15-bit fixed-point bilinear interpolation of the whole source into dst.
void Bilinear(const DstRows &dst, const SrcRows &src, int threads);
// Area-averaging reduction (also stands in for magnifying filters other than
// the bilinear one). False when its tables cannot be allocated.
bool AreaAverage(const DstRows &dst, const SrcRows &src, int threads);
// Nearest-neighbour stretch of the window (vx, vy, dst size) of src shown at
// dispW x dispH.
void Nearest(const DstRows &dst, const SrcRows &src, int dispW, int dispH, int vx, int vy);

}  // namespace resample
