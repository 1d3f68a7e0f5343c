// The library's services beyond decoding, each in its own file; api.cpp wraps
// them in the C entry points. Paths are UTF-8.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "velaimage.h"

namespace vela {

// True when the file is a JPEG with an APP1 "Exif" segment.          (exif/has_exif.cpp)
bool jpeg_has_exif(const std::string &path);

// Writes bmp to target, format by the target's extension; source may be empty. (write/save.cpp)
bool save_picture(const VelaBitmap &bmp, const std::string &target, int quality,
                  const std::string &source);

// Lossless JPEG turn in place; codes 1..5.                           (rotate/rotate.cpp)
bool jpeg_lossless_rotate(const std::string &path, int code);

// EXIF text, lines "name=value" joined by CR LF; false when the file has none.
// gps may be null.                                                    (exif/exif_text.cpp)
bool exif_text(const std::string &path, std::u16string *text, VelaExifGPS *gps);
// The same for a file reached through `path` whose type shows in `name` (a
// camera RAW name lets LibRaw answer when exiv2 can't).
bool exif_text(const std::string &path, const std::string &name, std::u16string *text, VelaExifGPS *gps);

// The lossless turn of a whole JPEG in memory, EXIF settled; false when the
// turn isn't perfect or the data is no JPEG.                         (rotate/rotate.cpp)
bool jpeg_rotated(const std::vector<uint8_t> &src, int code, std::vector<uint8_t> *out);

}  // namespace vela
