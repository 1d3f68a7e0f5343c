// EXIF orientation: a small, bounds-checked reader of our own for the one tag
// every decode needs, and the JPEG segment scan that finds the EXIF block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace vela {

// The Orientation tag (0x0112) of IFD0 of a TIFF structure (a whole TIFF file,
// or the payload of a JPEG APP1 "Exif\0\0" segment after those six bytes).
// 1..8; 1 when the tag is absent, out of range or the structure is malformed.
int tiff_orientation(const uint8_t *data, size_t size);

// Walks the segments of the JPEG open in `f` from its start up to the first
// SOS and finds the first APP1 segment beginning "Exif\0\0". When `tiff` is
// given, it receives that segment's payload after the six bytes. Every length
// is checked against the file; the walk is bounded. The file position is left
// anywhere. False when the file is no JPEG or carries no EXIF block.
bool jpeg_find_exif(FILE *f, std::vector<uint8_t> *tiff);

// The EXIF orientation of the JPEG open in `f` (1 when none); rewinds `f`.
int jpeg_orientation(FILE *f);

}  // namespace vela
