// Area-averaging reduction. Every target pixel is the average of the source
// area it covers, each source pixel weighted by the part of it inside that
// area. Done in two passes per target row: the covered source rows are summed
// with their weights into a row of 15-bit intermediates (value * 128), then
// the covered columns of that row are summed with theirs. Weights are in
// 1/16384ths and sum to exactly 16384 on both axes, so a flat picture stays
// exactly flat. Target rows are independent: bands of them run on several
// threads with identical results.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "controls/ResampleKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace resample {

namespace {

constexpr int kWeightBits = 14;
constexpr int kMidBits = 7;  // fraction bits kept between the passes

// For target index i: source indices first .. first + count - 1 with weights
// weight[offset ..]. Source pixel j spans [j * dn, (j + 1) * dn) and target
// pixel i spans [i * sn, (i + 1) * sn) on a common axis; a weight is the
// overlap as a fraction of sn.
struct Taps {
    std::vector<int> first, count, offset;
    std::vector<qint16> weight;
};

bool makeTaps(int sn, int dn, bool padEven, Taps *t) {
    try {
        t->first.resize(dn);
        t->count.resize(dn);
        t->offset.resize(dn);
        t->weight.clear();
        t->weight.reserve(static_cast<size_t>(dn) * (sn / dn + 2));
        const qint64 one = qint64{1} << kWeightBits;
        for (int i = 0; i < dn; ++i) {
            const qint64 lo = static_cast<qint64>(i) * sn, hi = lo + sn;
            const int j0 = static_cast<int>(lo / dn);
            const int j1 = static_cast<int>(std::min<qint64>((hi + dn - 1) / dn, sn));
            t->first[i] = j0;
            t->count[i] = j1 - j0;
            t->offset[i] = static_cast<int>(t->weight.size());
            qint64 sum = 0;
            size_t largest = t->weight.size();
            qint64 largestW = -1;
            for (int j = j0; j < j1; ++j) {
                const qint64 a = std::max<qint64>(static_cast<qint64>(j) * dn, lo);
                const qint64 b = std::min<qint64>(static_cast<qint64>(j + 1) * dn, hi);
                const qint64 w = ((b - a) * one + sn / 2) / sn;
                if (w > largestW) {
                    largestW = w;
                    largest = t->weight.size();
                }
                t->weight.push_back(static_cast<qint16>(w));
                sum += w;
            }
            // Rounding may leave the sum a little off one: the largest weight takes the difference.
            t->weight[largest] = static_cast<qint16>(t->weight[largest] + (one - sum));
            // The paired loop takes two taps at a time: an odd run gets a zero
            // weight on the pixel after it (the row buffer has room for it).
            if (padEven && (j1 - j0) % 2 != 0) t->weight.push_back(0);
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The vertical pass on 32 bytes per step where the processor has AVX2. The
// 256-bit unpacks work within each 128-bit half, and so does the final pack:
// the two halves come out in the order they went in.
__attribute__((target("avx2"))) int verticalPassAvx2(const uchar *const *rows, const qint16 *w, int k, int n,
                                                     qint16 *mid) {
    constexpr int kShift = kWeightBits - kMidBits;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i round = _mm256_set1_epi32(1 << (kShift - 1));
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
        for (int t = 0; t < k; t += 2) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[t] + i));
            const bool pair = t + 1 < k;
            const __m256i b =
                pair ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[t + 1] + i)) : zero;
            const quint32 wb = pair ? static_cast<quint16>(w[t + 1]) : 0u;
            const __m256i wp = _mm256_set1_epi32(static_cast<int>((wb << 16) | static_cast<quint16>(w[t])));
            const __m256i aLo = _mm256_unpacklo_epi8(a, zero), aHi = _mm256_unpackhi_epi8(a, zero);
            const __m256i bLo = _mm256_unpacklo_epi8(b, zero), bHi = _mm256_unpackhi_epi8(b, zero);
            acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi16(aLo, bLo), wp));
            acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpackhi_epi16(aLo, bLo), wp));
            acc2 = _mm256_add_epi32(acc2, _mm256_madd_epi16(_mm256_unpacklo_epi16(aHi, bHi), wp));
            acc3 = _mm256_add_epi32(acc3, _mm256_madd_epi16(_mm256_unpackhi_epi16(aHi, bHi), wp));
        }
        acc0 = _mm256_srai_epi32(_mm256_add_epi32(acc0, round), kShift);
        acc1 = _mm256_srai_epi32(_mm256_add_epi32(acc1, round), kShift);
        acc2 = _mm256_srai_epi32(_mm256_add_epi32(acc2, round), kShift);
        acc3 = _mm256_srai_epi32(_mm256_add_epi32(acc3, round), kShift);
        // Per half: (acc0, acc1) are bytes 0..7 of the half, (acc2, acc3) bytes 8..15.
        const __m256i lo = _mm256_packs_epi32(acc0, acc1);  // half h: values 16h + 0..7
        const __m256i hi = _mm256_packs_epi32(acc2, acc3);  // half h: values 16h + 8..15
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(mid + i), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(mid + i + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    return i;
}

bool haveAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && Avx2Allowed();
}
#endif

// mid[i] = round(sum over taps of w * row[i] / 2^(kWeightBits - kMidBits)), i < n.
void verticalPass(const uchar *const *rows, const qint16 *w, int k, int n, qint16 *mid) {
    constexpr int kShift = kWeightBits - kMidBits;
    int i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (haveAvx2()) i = verticalPassAvx2(rows, w, k, n, mid);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(1 << (kShift - 1));
    for (; i + 16 <= n; i += 16) {
        __m128i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
        int t = 0;
        for (; t < k; t += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[t] + i));
            // An odd last tap pairs with zero samples and a zero weight.
            const bool pair = t + 1 < k;
            const __m128i b =
                pair ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[t + 1] + i)) : zero;
            const quint32 wb = pair ? static_cast<quint16>(w[t + 1]) : 0u;
            const __m128i wp = _mm_set1_epi32(static_cast<int>((wb << 16) | static_cast<quint16>(w[t])));
            const __m128i aLo = _mm_unpacklo_epi8(a, zero), aHi = _mm_unpackhi_epi8(a, zero);
            const __m128i bLo = _mm_unpacklo_epi8(b, zero), bHi = _mm_unpackhi_epi8(b, zero);
            acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi16(aLo, bLo), wp));
            acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi16(aLo, bLo), wp));
            acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi16(aHi, bHi), wp));
            acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi16(aHi, bHi), wp));
        }
        acc0 = _mm_srai_epi32(_mm_add_epi32(acc0, round), kShift);
        acc1 = _mm_srai_epi32(_mm_add_epi32(acc1, round), kShift);
        acc2 = _mm_srai_epi32(_mm_add_epi32(acc2, round), kShift);
        acc3 = _mm_srai_epi32(_mm_add_epi32(acc3, round), kShift);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(mid + i), _mm_packs_epi32(acc0, acc1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(mid + i + 8), _mm_packs_epi32(acc2, acc3));
    }
#endif
    for (; i < n; ++i) {
        qint32 acc = 0;
        for (int t = 0; t < k; ++t) acc += rows[t][i] * w[t];
        mid[i] = static_cast<qint16>((acc + (1 << (kShift - 1))) >> kShift);
    }
}

template <int Bpp, int DstBpp>
void horizontalPass(const qint16 *mid, const Taps &tx, int dw, uchar *out) {
    constexpr int kShift = kWeightBits + kMidBits;
    constexpr qint32 kRound = 1 << (kShift - 1);
#if defined(__SSE2__)
    // Two taps per multiply-add: the pixels' channels interleaved as
    // (b0 b1 g0 g1 r0 r1 . .) times (w0 w1 w0 w1 ...) give the four channel
    // sums at once. Reads 4 values per pixel and the pixel after an odd run:
    // the row buffer is padded for both.
    const __m128i round = _mm_set1_epi32(kRound);
    for (int x = 0; x < dw; ++x) {
        const qint16 *p = mid + tx.first[x] * Bpp;
        const qint16 *w = tx.weight.data() + tx.offset[x];
        const int pairs = (tx.count[x] + 1) / 2;
        __m128i acc = round;
        for (int t = 0; t < pairs; ++t, p += 2 * Bpp, w += 2) {
            const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + Bpp));
            qint32 wp;
            std::memcpy(&wp, w, 4);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), _mm_set1_epi32(wp)));
        }
        acc = _mm_srai_epi32(acc, kShift);
        const __m128i px = _mm_packus_epi16(_mm_packs_epi32(acc, acc), acc);
        const quint32 bgr = static_cast<quint32>(_mm_cvtsi128_si32(px));
        if constexpr (DstBpp == 4) {
            reinterpret_cast<quint32 *>(out)[x] = 0xFF000000u | bgr;
        } else {
            out[3 * x] = static_cast<uchar>(bgr);
            out[3 * x + 1] = static_cast<uchar>(bgr >> 8);
            out[3 * x + 2] = static_cast<uchar>(bgr >> 16);
        }
    }
#else
    for (int x = 0; x < dw; ++x) {
        const qint16 *p = mid + tx.first[x] * Bpp;
        const qint16 *w = tx.weight.data() + tx.offset[x];
        const int n = tx.count[x];
        qint32 b = kRound, g = kRound, r = kRound;
        for (int t = 0; t < n; ++t, p += Bpp) {
            b += p[0] * w[t];
            g += p[1] * w[t];
            r += p[2] * w[t];
        }
        const quint32 blue = static_cast<quint32>(std::clamp(b >> kShift, 0, 255));
        const quint32 green = static_cast<quint32>(std::clamp(g >> kShift, 0, 255));
        const quint32 red = static_cast<quint32>(std::clamp(r >> kShift, 0, 255));
        if constexpr (DstBpp == 4) {
            reinterpret_cast<quint32 *>(out)[x] = 0xFF000000u | (red << 16) | (green << 8) | blue;
        } else {
            out[3 * x] = static_cast<uchar>(blue);
            out[3 * x + 1] = static_cast<uchar>(green);
            out[3 * x + 2] = static_cast<uchar>(red);
        }
    }
#endif
}

template <int Bpp, int DstBpp>
void areaRows(const DstRows &dst, const SrcRows &src, const Taps &tx, const Taps &ty, int y0,
              int y1) {
    const int n = src.width * Bpp;
    // Room past the row for the paired loop's reads (one pixel and 4 values).
    std::vector<qint16> mid(static_cast<size_t>(n) + 2 * 4, 0);
    std::vector<const uchar *> rows;
    for (int y = y0; y < y1; ++y) {
        const int k = ty.count[y];
        rows.resize(static_cast<size_t>(k));
        for (int t = 0; t < k; ++t) rows[t] = src.row(ty.first[y] + t);
        verticalPass(rows.data(), ty.weight.data() + ty.offset[y], k, n, mid.data());
        horizontalPass<Bpp, DstBpp>(mid.data(), tx, dst.width, dst.row(y));
    }
}

}  // namespace

bool AreaAverage(const DstRows &dst, const SrcRows &src, int threads) {
    Taps tx, ty;
    if (!makeTaps(src.width, dst.width, true, &tx) || !makeTaps(src.height, dst.height, false, &ty))
        return false;
    const qint64 work = static_cast<qint64>(src.width) * src.height * src.bpp;
    const int bands = BandCount(work, threads, dst.height);
    std::atomic<bool> ok{true};
    auto body = [&](int y0, int y1) {
        try {
            if (src.bpp == 3) {
                if (dst.bpp == 4) areaRows<3, 4>(dst, src, tx, ty, y0, y1);
                else areaRows<3, 3>(dst, src, tx, ty, y0, y1);
            } else {
                if (dst.bpp == 4) areaRows<4, 4>(dst, src, tx, ty, y0, y1);
                else areaRows<4, 3>(dst, src, tx, ty, y0, y1);
            }
        } catch (const std::bad_alloc &) {
            ok = false;
        }
    };
    RunBands(dst.height, bands, body);
    return ok;
}

}  // namespace resample
