// Rows of the program's 24-bit pixels (blue, green, red bytes) made ready for
// the window: 32-bit pixels (0xffRRGGBB) that the painter copies as they are.
#pragma once

#include <cstdint>

namespace PixelRows {

// Converts n pixels from src (3 bytes each) to dst (4 bytes each). Reads no
// byte past src + 3 n.
void BgrToRgb32(const uint8_t *src, uint32_t *dst, int n);

}  // namespace PixelRows
