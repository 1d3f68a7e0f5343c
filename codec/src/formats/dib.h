// Device-independent bitmaps as icons and metafiles embed them: an info
// header (BITMAPINFOHEADER or the old BITMAPCOREHEADER), a palette, then the
// rows, bottom-up unless the height is negative.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vela {

struct DibPicture {
    int width = 0, height = 0;
    int depth = 0;                 // bits per pixel as stored
    std::vector<uint8_t> bgra;     // top-down, 4 bytes per pixel
    bool alpha = false;            // bgra's alpha is meaningful
};

// Reads the width, height and depth from an info header without decoding.
bool dib_peek(const uint8_t *hdr, size_t size, int *w, int *h, int *depth);

// Decodes the DIB whose info header starts at `hdr` (`hdr_size` bytes
// available). The rows start at `bits` when given, else right after the
// palette. `icon`: the header height counts the colour rows and an AND mask
// that follows them (1 = transparent); 32-bit icons use their alpha when any
// is non-zero. Every length is checked; false on anything malformed or
// unsupported (compressed rows other than bit fields).
bool dib_decode(const uint8_t *hdr, size_t hdr_size, const uint8_t *bits, size_t bits_size, bool icon,
                DibPicture *out);

}  // namespace vela
