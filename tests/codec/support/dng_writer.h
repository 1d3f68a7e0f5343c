// A small DNG writer for the camera-RAW tests and the benchmark: no Debian
// tool writes DNG, so we build one with libtiff. IFD0 holds the preview (a
// JPEG stream or an 8-bit RGB bitmap), its SubIFD the RGGB sensor mosaic of
// the picture at 16 bits.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dng {

enum class Preview { None, Jpeg, Bitmap };

struct Options {
    int orientation = 1;        // EXIF orientation written in IFD0
    Preview preview = Preview::Jpeg;
    int preview_divisor = 4;    // preview size = picture size / divisor
};

// `rgb` is w x h, 8-bit, rows top-down. False when libtiff fails.
bool write(const std::string &file, int w, int h, const std::vector<uint8_t> &rgb, const Options &opt);

}  // namespace dng
