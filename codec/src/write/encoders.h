// One encoder per format family, each in its own file in this folder. An
// encoder turns the caller's 24-bit bitmap into the bytes of a file; save.cpp
// picks the encoder by the target's extension and writes the bytes atomically.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "velaimage.h"

namespace vela {

using Bytes = std::vector<uint8_t>;

// A read-only view of the caller's bitmap (BGR, rows top-down), checked once.
struct Pixels {
    int width = 0, height = 0;
    ptrdiff_t stride = 0;
    const uint8_t *bits = nullptr;
    const uint8_t *row(int y) const { return bits + static_cast<ptrdiff_t>(y) * stride; }
};

bool encode_bmp(const Pixels &px, Bytes *out);                  // bmp_write.cpp
bool encode_gif(const Pixels &px, Bytes *out);                  // gif_write.cpp
// quality 1..100; `source` (may be empty) is a JPEG whose EXIF/XMP/ICC carry over.
bool encode_jpeg(const Pixels &px, int quality, const std::string &source, Bytes *out);  // jpeg_write.cpp
bool encode_png(const Pixels &px, int level, Bytes *out);       // png_write.cpp
bool encode_tga(const Pixels &px, Bytes *out);                  // tga_write.cpp
bool encode_pcx(const Pixels &px, Bytes *out);                  // pcx_write.cpp
bool encode_tiff(const Pixels &px, int quality, Bytes *out);    // tiff_write.cpp
enum class PnmKind { Bitmap, Gray, Color };                      // .pbm .pgm .ppm
bool encode_pnm(const Pixels &px, PnmKind kind, Bytes *out);    // pnm_write.cpp
bool encode_wmf(const Pixels &px, Bytes *out);                  // metafile_write.cpp
bool encode_emf(const Pixels &px, Bytes *out);                  // metafile_write.cpp
bool encode_ico(const Pixels &px, Bytes *out);                  // ico_write.cpp
// quality 1..99 lossy at that libwebp quality, 100 and above lossless.
bool encode_webp(const Pixels &px, int quality, Bytes *out);    // webp_write.cpp

// The bottom-up 24-bit DIB rows (padded to 4 bytes) that BMP, WMF and EMF
// share, appended to out.                                       (bmp_write.cpp)
void append_dib_rows(const Pixels &px, Bytes *out);
// The 40-byte BITMAPINFOHEADER of such a DIB.
void append_dib_header(const Pixels &px, Bytes *out);
uint32_t dib_rows_size(const Pixels &px);

// Little-endian helpers for the writers of Windows formats.
inline void put16(Bytes *b, uint32_t v) {
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(Bytes *b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
inline void set32(Bytes *b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace vela
