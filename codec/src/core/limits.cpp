#include "limits.h"

#include <cstdlib>
#include <cerrno>

#include "reason.h"

namespace vela {

static uint64_t read_budget() {
    const uint64_t fallback = 256ull * 1000 * 1000;
    const char *env = std::getenv("VELA_MAX_PIXELS");
    if (!env || !*env) return fallback;
    errno = 0;
    char *end = nullptr;
    unsigned long long v = std::strtoull(env, &end, 10);
    if (errno || *end || v == 0) return fallback;
    return v;
}

uint64_t pixel_budget() {
    static const uint64_t budget = read_budget();  // thread-safe static init
    return budget;
}

bool dims_ok(int64_t w, int64_t h) {
    const long long lw = w, lh = h;
    if (w <= 0 || h <= 0) {
        fail_reason(VELA_REASON_DAMAGED, "impossible picture size %lldx%lld", lw, lh);
        return false;
    }
    // Rows are addressed with an int32 stride of 3 bytes per pixel, 4-byte aligned.
    // w and h are below 2^31 after the first test, so the product can't overflow 64 bits.
    if (w > (INT32_MAX - 3) / 3 || h > INT32_MAX ||
        static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > pixel_budget()) {
        fail_reason(VELA_REASON_TOO_LARGE, "%lldx%lld pixels exceed the budget of %llu", lw, lh,
                    static_cast<unsigned long long>(pixel_budget()));
        return false;
    }
    return true;
}

bool stream_dims_ok(int64_t w, int64_t h) {
    if (w <= 0 || h <= 0 || w > kStreamMaxWidth || h > INT32_MAX ||
        static_cast<uint64_t>(w) * static_cast<uint64_t>(h) <= pixel_budget())
        return dims_ok(w, h);
    if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) / kStreamFactor > pixel_budget()) {
        fail_reason(VELA_REASON_TOO_LARGE, "%lldx%lld pixels exceed %llu times the budget of %llu even row by row",
                    static_cast<long long>(w), static_cast<long long>(h),
                    static_cast<unsigned long long>(kStreamFactor), static_cast<unsigned long long>(pixel_budget()));
        return false;
    }
    return true;
}

}  // namespace vela
