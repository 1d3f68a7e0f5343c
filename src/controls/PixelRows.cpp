#include "controls/PixelRows.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace PixelRows {

namespace {

void bgrToRgb32Plain(const uint8_t *src, uint32_t *dst, int n) {
    for (int i = 0; i < n; ++i, src += 3)
        dst[i] = 0xFF000000u | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | uint32_t(src[0]);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four pixels per step: twelve bytes spread to sixteen, the fourth of each
// set to 0xFF. A step reads sixteen bytes, so it stops while fewer than that
// are left in the row; the rest go one by one.
__attribute__((target("ssse3"))) void bgrToRgb32Ssse3(const uint8_t *src, uint32_t *dst, int n) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    int i = 0;
    for (; 3 * i + 16 <= 3 * n; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_or_si128(_mm_shuffle_epi8(v, spread), opaque));
    }
    bgrToRgb32Plain(src + 3 * i, dst + i, n - i);
}
#endif

}  // namespace

void BgrToRgb32(const uint8_t *src, uint32_t *dst, int n) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        bgrToRgb32Ssse3(src, dst, n);
        return;
    }
#endif
    bgrToRgb32Plain(src, dst, n);
}

}  // namespace PixelRows
