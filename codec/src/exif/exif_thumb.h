// The EXIF thumbnail of a JPEG: a small JPEG the camera stores in IFD1 of the
// APP1 "Exif" block, drawn instead of the main picture when a small bound asks
// for no more than it holds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "velaimage.h"

namespace vela {

// Where the JPEG thumbnail of IFD1 lies in a TIFF structure (the payload of
// APP1 after "Exif\0\0"): offset and length from the structure's start. False
// when there is none, it is not JPEG-compressed, or any offset, count or
// length leaves the data. Only IFD0's link to IFD1 is followed: no chain of
// directories is walked.
bool tiff_jpeg_thumbnail(const uint8_t *tiff, size_t size, size_t *offset, size_t *length);

// Draws the JPEG file at `path` (UTF-8) from its EXIF thumbnail into `bmp`,
// fitted inside bound_w x bound_h and turned by the main picture's EXIF
// orientation. False, with the bitmap to be filled by a decode of the main
// picture, when the file is no JPEG, has no usable thumbnail, the thumbnail
// is smaller than the fitted size, its aspect differs from the picture's
// (cameras that pad to a fixed size) or it is damaged; a reason may have been
// recorded on the way, which the caller clears before decoding the picture.
bool load_exif_thumbnail(VelaBitmap *bmp, const std::string &path, int bound_w, int bound_h);

}  // namespace vela
