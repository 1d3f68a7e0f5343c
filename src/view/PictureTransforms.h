// The turns and mirrors of the rotation commands, on the 24-bit picture.
// Source size W x H, pixel (x, y) counted from the top row:
//   RotateLeft90   new H x W, new(x, y) = old(W - 1 - y, x)
//   RotateRight90  new H x W, new(x, y) = old(y, H - 1 - x)
//   Rotate180      (x, y) -> (W - 1 - x, H - 1 - y)
//   FlipHorizontal (x, y) -> (W - 1 - x, y)
//   FlipVertical   (x, y) -> (x, H - 1 - y)
// Quarter turns need a second picture; when its memory can't be had they
// return false and leave the picture as it was. The others work in place.
#pragma once

class TBitmap24;

namespace PictureTransforms {

// The rotation tags of the commands (also the codec's lossless codes).
enum TRotateTag : int {
    rtLeft90 = 1,
    rt180 = 2,
    rtRight90 = 3,
    rtFlipHorizontal = 4,
    rtFlipVertical = 5,
};

bool RotateLeft90(TBitmap24 &bmp);
bool RotateRight90(TBitmap24 &bmp);
void Rotate180(TBitmap24 &bmp);
void FlipHorizontal(TBitmap24 &bmp);
void FlipVertical(TBitmap24 &bmp);

// The transform of a tag; false for an unknown tag or a failed quarter turn.
bool Apply(TBitmap24 &bmp, int tag);
inline bool IsQuarterTurn(int tag) { return tag == rtLeft90 || tag == rtRight90; }

}  // namespace PictureTransforms
