// In-place edits of the TIFF structure inside an EXIF block, for writers and
// the lossless rotation: the block keeps its size, so the JPEG segment that
// holds it keeps its length and every other byte stays where it was.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vela {

// The TurboJPEG transform (TJXOP_*) that turns a picture stored with EXIF
// orientation 1..8 upright.
int upright_op(int orientation);

// The single transform equal to applying `first`, then `second` (both TJXOP_*).
int compose_ops(int first, int second);

// True when the transform exchanges width and height.
bool op_swaps_sides(int op);

// Makes the EXIF block `tiff` (the APP1 payload after "Exif\0\0") describe a
// picture that was turned by `op` (TJXOP_*) and now stands upright at w x h:
// orientation set to 1, the JPEG thumbnail turned the same way (dropped from
// the chain when the turned one doesn't fit in its old place), the pixel size
// tags set to w x h. Malformed parts are left alone. False when the block is
// no TIFF structure.
bool exif_settle(uint8_t *tiff, size_t size, int op, int w, int h);

}  // namespace vela
