// The bilinear interpolator in 15-bit fixed point. Target pixel i samples the
// source at the position of its centre, (i + 1/2) * source size / target size
// - 1/2, clamped to 0 .. size - 1: the first and last target rows and columns
// of an enlargement are then the edge pixels themselves, the picture's four
// edges stay equally visible, and nothing outside the picture is read (a
// sample at the last row or column mixes that row or column with itself).
// Positions are computed exactly per row and column rather than accumulated
// from a rounded step, so they do not drift across a wide picture. Per pixel
// the four weights are
//   top-second = (wx * iwy) >> 15, top-base = iwy - top-second,
//   bottom-second = (wx * wy) >> 15, bottom-base = wy - bottom-second,
// which sum to exactly 0x8000, and each channel is (sum of weighted samples) >> 15.
//
// The vector loops compute the same integers in another order: since the
// weights sum to 0x8000, a*tb + b*ts + p*bb + q*bs equals
// (a << 15) + (b - a)*ts + (p - a)*bb + (q - a)*bs, whose weights all stay
// below 0x8000 and so fit the signed 16-bit multiply-add.
#include <algorithm>
#include <cstring>
#include <vector>

#include "controls/ResampleKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELA_HAVE_AVX2_PATH 1
#endif

namespace resample {

namespace {

// Sample position of target pixel i (of d) in a source of n pixels, in 1/32768
// pixel: floor(((2i + 1) * n - d) * 32768 / (2d)), clamped to 0 .. (n - 1) << 15.
// Split into quotient and remainder so that no product passes 64 bits.
quint64 samplePos(int i, int n, int d) {
    const quint64 num = (2 * static_cast<quint64>(i) + 1) * static_cast<quint64>(n);
    if (num <= static_cast<quint64>(d)) return 0;
    const quint64 a = num - static_cast<quint64>(d), den = 2 * static_cast<quint64>(d);
    const quint64 p = ((a / den) << 15) + ((a % den) << 15) / den;
    return std::min(p, static_cast<quint64>(n - 1) << 15);
}

struct Columns {
    std::vector<qint32> base;    // byte offset of the base sample in a row
    std::vector<qint32> second;  // byte offset of the sample it mixes with
    std::vector<quint32> wx;     // weight of the second column, 0 .. 0x7FFF
    int simdEnd = 0;             // vector loops stay below this column (4-byte reads)
};

// Weights of one target row for every column, for the vector loops.
struct RowWeights {
    std::vector<quint32> tsbb;  // top-second | bottom-base << 16
    std::vector<quint32> bs;    // bottom-second
};

inline void mixPixel(const uchar *a, const uchar *b, const uchar *p, const uchar *q, quint32 wx,
                     quint32 wy, quint32 iwy, quint32 *blue, quint32 *green, quint32 *red) {
    const quint32 ts = (wx * iwy) >> 15;
    const quint32 tb = iwy - ts;
    const quint32 bs = (wx * wy) >> 15;
    const quint32 bb = wy - bs;
    *blue = (a[0] * tb + b[0] * ts + p[0] * bb + q[0] * bs) >> 15;
    *green = (a[1] * tb + b[1] * ts + p[1] * bb + q[1] * bs) >> 15;
    *red = (a[2] * tb + b[2] * ts + p[2] * bb + q[2] * bs) >> 15;
}

template <int DstBpp>
inline void storePixel(uchar *out, int x, quint32 blue, quint32 green, quint32 red) {
    if constexpr (DstBpp == 4) {
        reinterpret_cast<quint32 *>(out)[x] = 0xFF000000u | (red << 16) | (green << 8) | blue;
    } else {
        out[3 * x] = static_cast<uchar>(blue);
        out[3 * x + 1] = static_cast<uchar>(green);
        out[3 * x + 2] = static_cast<uchar>(red);
    }
}

void rowWeights(const Columns &cols, int n, quint32 wy, quint32 iwy, RowWeights *w) {
    for (int x = 0; x < n; ++x) {
        const quint32 ts = (cols.wx[x] * iwy) >> 15;
        const quint32 bs = (cols.wx[x] * wy) >> 15;
        w->tsbb[x] = ts | ((wy - bs) << 16);
        w->bs[x] = bs;
    }
}

#if defined(__SSE2__)
inline __m128i load4(const uchar *p) {
    qint32 v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

// Two target pixels per step, one in each half of the registers.
template <int DstBpp>
int mixSse2(const uchar *top, const uchar *bottom, const Columns &cols, const RowWeights &w, uchar *out) {
    const __m128i zero = _mm_setzero_si128();
    const qint32 *cb = cols.base.data(), *cs = cols.second.data();
    int x = 0;
    for (; x + 2 <= cols.simdEnd; x += 2) {
        const __m128i a = _mm_unpacklo_epi8(_mm_unpacklo_epi32(load4(top + cb[x]), load4(top + cb[x + 1])), zero);
        const __m128i b = _mm_unpacklo_epi8(_mm_unpacklo_epi32(load4(top + cs[x]), load4(top + cs[x + 1])), zero);
        const __m128i p = _mm_unpacklo_epi8(_mm_unpacklo_epi32(load4(bottom + cb[x]), load4(bottom + cb[x + 1])), zero);
        const __m128i q = _mm_unpacklo_epi8(_mm_unpacklo_epi32(load4(bottom + cs[x]), load4(bottom + cs[x + 1])), zero);
        const __m128i db = _mm_sub_epi16(b, a), dp = _mm_sub_epi16(p, a), dq = _mm_sub_epi16(q, a);
        const __m128i w0 = _mm_set1_epi32(static_cast<int>(w.tsbb[x]));
        const __m128i w1 = _mm_set1_epi32(static_cast<int>(w.tsbb[x + 1]));
        const __m128i v0 = _mm_set1_epi32(static_cast<int>(w.bs[x]));
        const __m128i v1 = _mm_set1_epi32(static_cast<int>(w.bs[x + 1]));
        __m128i s0 = _mm_madd_epi16(_mm_unpacklo_epi16(db, dp), w0);
        __m128i s1 = _mm_madd_epi16(_mm_unpackhi_epi16(db, dp), w1);
        s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi16(dq, zero), v0));
        s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi16(dq, zero), v1));
        s0 = _mm_srli_epi32(_mm_add_epi32(s0, _mm_slli_epi32(_mm_unpacklo_epi16(a, zero), 15)), 15);
        s1 = _mm_srli_epi32(_mm_add_epi32(s1, _mm_slli_epi32(_mm_unpackhi_epi16(a, zero), 15)), 15);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(s0, s1), zero);
        if constexpr (DstBpp == 4) {
            const __m128i px = _mm_or_si128(bytes, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 4 * x), px);
        } else {
            alignas(16) uchar tmp[16];
            _mm_store_si128(reinterpret_cast<__m128i *>(tmp), bytes);
            uchar *o = out + 3 * x;
            o[0] = tmp[0];
            o[1] = tmp[1];
            o[2] = tmp[2];
            o[3] = tmp[4];
            o[4] = tmp[5];
            o[5] = tmp[6];
        }
    }
    return x;
}
#endif

#if defined(VELA_HAVE_AVX2_PATH)
// Eight target pixels per step (32-bit results only). The gathers read each
// sample as 4 bytes; the unpacks leave pixels 0,1,4,5 / 2,3,6,7 in the two
// halves, and the final packs put them back in order.
__attribute__((target("avx2"))) int mixAvx2(const uchar *top, const uchar *bottom, const Columns &cols,
                                              const RowWeights &w, uchar *out) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i sel0 = _mm256_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4);
    const __m256i sel1 = _mm256_setr_epi32(1, 1, 1, 1, 5, 5, 5, 5);
    const __m256i sel2 = _mm256_setr_epi32(2, 2, 2, 2, 6, 6, 6, 6);
    const __m256i sel3 = _mm256_setr_epi32(3, 3, 3, 3, 7, 7, 7, 7);
    const int *t = reinterpret_cast<const int *>(top);
    const int *u = reinterpret_cast<const int *>(bottom);
    int x = 0;
    for (; x + 8 <= cols.simdEnd; x += 8) {
        const __m256i ib = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cols.base.data() + x));
        const __m256i is = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cols.second.data() + x));
        const __m256i a = _mm256_i32gather_epi32(t, ib, 1);
        const __m256i b = _mm256_i32gather_epi32(t, is, 1);
        const __m256i p = _mm256_i32gather_epi32(u, ib, 1);
        const __m256i q = _mm256_i32gather_epi32(u, is, 1);
        const __m256i wtb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w.tsbb.data() + x));
        const __m256i wbs = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w.bs.data() + x));
        __m256i s[4];
        const __m256i *sels[4] = {&sel0, &sel1, &sel2, &sel3};
        for (int h = 0; h < 2; ++h) {
            const __m256i a16 = h == 0 ? _mm256_unpacklo_epi8(a, zero) : _mm256_unpackhi_epi8(a, zero);
            const __m256i b16 = h == 0 ? _mm256_unpacklo_epi8(b, zero) : _mm256_unpackhi_epi8(b, zero);
            const __m256i p16 = h == 0 ? _mm256_unpacklo_epi8(p, zero) : _mm256_unpackhi_epi8(p, zero);
            const __m256i q16 = h == 0 ? _mm256_unpacklo_epi8(q, zero) : _mm256_unpackhi_epi8(q, zero);
            const __m256i db = _mm256_sub_epi16(b16, a16), dp = _mm256_sub_epi16(p16, a16);
            const __m256i dq = _mm256_sub_epi16(q16, a16);
            for (int k = 0; k < 2; ++k) {
                const __m256i sel = *sels[2 * h + k];
                const __m256i bp = k == 0 ? _mm256_unpacklo_epi16(db, dp) : _mm256_unpackhi_epi16(db, dp);
                const __m256i q0 = k == 0 ? _mm256_unpacklo_epi16(dq, zero) : _mm256_unpackhi_epi16(dq, zero);
                const __m256i a32 = k == 0 ? _mm256_unpacklo_epi16(a16, zero) : _mm256_unpackhi_epi16(a16, zero);
                __m256i sum = _mm256_madd_epi16(bp, _mm256_permutevar8x32_epi32(wtb, sel));
                sum = _mm256_add_epi32(sum, _mm256_madd_epi16(q0, _mm256_permutevar8x32_epi32(wbs, sel)));
                sum = _mm256_add_epi32(sum, _mm256_slli_epi32(a32, 15));
                s[2 * h + k] = _mm256_srli_epi32(sum, 15);
            }
        }
        // s[0..3] hold pixels (0|4), (1|5), (2|6), (3|7).
        const __m256i lo = _mm256_packs_epi32(s[0], s[1]);
        const __m256i hi = _mm256_packs_epi32(s[2], s[3]);
        const __m256i px = _mm256_or_si256(_mm256_packus_epi16(lo, hi), alpha);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * x), px);
    }
    return x;
}

bool haveAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && Avx2Allowed();
}
#endif

template <int DstBpp>
void bilinearRows(const DstRows &dst, const SrcRows &src, const Columns &cols, int y0, int y1) {
    const int dh = dst.height, dw = dst.width;
    RowWeights w;
    w.tsbb.resize(static_cast<size_t>(cols.simdEnd));
    w.bs.resize(static_cast<size_t>(cols.simdEnd));
    for (int y = y0; y < y1; ++y) {
        const quint64 fy = samplePos(y, src.height, dh);
        const int base = static_cast<int>(fy >> 15);
        const int second = std::min(base + 1, src.height - 1);
        const quint32 wy = static_cast<quint32>(fy & 0x7FFF);
        const quint32 iwy = 0x8000 - wy;
        const uchar *top = src.row(base);
        const uchar *bottom = src.row(second);
        uchar *out = dst.row(y);
        int x = 0;
#if defined(__SSE2__)
        rowWeights(cols, cols.simdEnd, wy, iwy, &w);
#if defined(VELA_HAVE_AVX2_PATH)
        if constexpr (DstBpp == 4) {
            if (haveAvx2()) x = mixAvx2(top, bottom, cols, w, out);
        }
#endif
        if (x == 0) x = mixSse2<DstBpp>(top, bottom, cols, w, out);
#endif
        for (; x < dw; ++x) {
            quint32 blue, green, red;
            mixPixel(top + cols.base[x], top + cols.second[x], bottom + cols.base[x],
                     bottom + cols.second[x], cols.wx[x], wy, iwy, &blue, &green, &red);
            storePixel<DstBpp>(out, x, blue, green, red);
        }
    }
}

}  // namespace

void Bilinear(const DstRows &dst, const SrcRows &src, int threads) {
    const int dw = dst.width, dh = dst.height;
    Columns cols;
    cols.base.resize(dw);
    cols.second.resize(dw);
    cols.wx.resize(dw);
    for (int x = 0; x < dw; ++x) {
        const quint64 fx = samplePos(x, src.width, dw);
        const int base = static_cast<int>(fx >> 15);
        const int second = std::min(base + 1, src.width - 1);
        cols.base[x] = base * src.bpp;
        cols.second[x] = second * src.bpp;
        cols.wx[x] = static_cast<quint32>(fx & 0x7FFF);
    }
    // The vector loops read every sample as 4 bytes: with 3-byte pixels they
    // stop before the columns whose read would pass the last pixel of a row.
    cols.simdEnd = dw;
    if (src.bpp == 3) {
        const qint32 lastSafe = (src.width - 1) * 3;
        cols.simdEnd = 0;
        while (cols.simdEnd < dw && cols.base[cols.simdEnd] < lastSafe && cols.second[cols.simdEnd] < lastSafe)
            ++cols.simdEnd;
    }
    const qint64 work = static_cast<qint64>(dw) * dh * 4;
    const int bands = BandCount(work, threads, dh);
    auto body = [&](int y0, int y1) {
        if (dst.bpp == 4)
            bilinearRows<4>(dst, src, cols, y0, y1);
        else
            bilinearRows<3>(dst, src, cols, y0, y1);
    };
    RunBands(dh, bands, body);
}

}  // namespace resample
