// Size arithmetic and the pixel budget shared by every decoder.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vela {

// Largest picture (width * height) any decoder may allocate. 256 megapixels
// unless VELA_MAX_PIXELS says otherwise; read once per process.
uint64_t pixel_budget();

// True when a w x h picture may be allocated: both sides positive, inside the
// budget, and every row of 3 * w bytes fits an int32 stride. A refusal is
// recorded as the call's reason (too large, or damaged for a side of 0).
bool dims_ok(int64_t w, int64_t h);

// A reduced load that is reduced row by row as it decodes keeps only the
// reduced picture and a band of rows, so the whole may exceed the pixel budget
// by this factor (2 gigapixels by default) as long as a row stays modest.
constexpr uint64_t kStreamFactor = 8;
constexpr int64_t kStreamMaxWidth = 1 << 18;

// True when a w x h picture may be decoded row by row into a reduction:
// inside the budget as dims_ok, or else no wider than kStreamMaxWidth and no
// larger than kStreamFactor budgets. A refusal is recorded as dims_ok does.
bool stream_dims_ok(int64_t w, int64_t h);

// a * b into *out without overflow; false when it would overflow size_t.
inline bool mul_ok(size_t a, size_t b, size_t *out) { return !__builtin_mul_overflow(a, b, out); }
inline bool add_ok(size_t a, size_t b, size_t *out) { return !__builtin_add_overflow(a, b, out); }

}  // namespace vela
