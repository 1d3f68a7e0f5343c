// Helpers of the tests for the breadth formats, writers, rotation and EXIF:
// comparison measures that fit lossy or re-rendered pictures, and builders of
// small files that no tool makes (hand-written records, odd variants).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.h"

namespace breadth {

using fixtures::Pixels;

// Mean absolute channel difference; -1 when the sizes differ.
double mean_diff(const Pixels &a, const Pixels &b);

// Pearson correlation of the two pictures' luma, each shrunk to 8 x 8 blocks;
// a turned or mirrored picture scores far lower than the right one.
double layout_correlation(const Pixels &a, const Pixels &b);

// The picture turned by an EXIF orientation (1..8) to stand upright.
Pixels oriented(const Pixels &p, int orientation);

// The colour at (x, y).
struct Rgb {
    int r, g, b;
};
Rgb at(const Pixels &p, int x, int y);

// Little-endian byte building.
struct Buf {
    std::vector<uint8_t> b;
    Buf &u8(unsigned v);
    Buf &u16(unsigned v);
    Buf &u32(uint32_t v);
    Buf &i16(int v) { return u16(static_cast<uint16_t>(v)); }
    Buf &i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Buf &bytes(const void *p, size_t n);
    Buf &str(const char *s);
    size_t size() const { return b.size(); }
};

// An EMF of w x h pixels: a red rectangle on the left half and a blue
// ellipse on the right half, drawn with solid brushes (vector records only).
std::vector<uint8_t> vector_emf(int w, int h);
// The same drawing as a placeable WMF (96 units per inch).
std::vector<uint8_t> vector_wmf(int w, int h);

// A 16 x 16 4-bit icon: left half palette colour 1 (red), right half colour 2
// (green), the top four rows masked out by the AND mask.
std::vector<uint8_t> icon_4bit_masked(bool cursor);

// A 32-bit TGA of the picture whose descriptor announces 8 alpha bits while
// every alpha byte is zero (what many writers produce); bottom-up or not.
std::vector<uint8_t> tga_32_zero_alpha(const Pixels &p, bool top_down);

// A Paint Shop Pro file as its format description lays it out (no tool on the
// machine writes or reads one): general attributes, then a layer bank whose
// first layer is a raster layer holding the picture in three channels, with
// a transparency mask making the left quarter transparent. `major` 3 is the
// PSP 5 layout (fixed parts, no chunk sizes), 4 and up the later one;
// `compression` 0 raw, 1 RLE, 2 zlib. A vector layer comes first when asked.
std::vector<uint8_t> psp_raster(const Pixels &p, int major, int compression, bool vector_layer_first);

}  // namespace breadth
