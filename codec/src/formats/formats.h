// Every format family's decoder, one file each in this folder.
#pragma once
#include <cstddef>
#include <cstdint>

#include "../core/animator.h"
#include "../core/decoder.h"
#include "../core/transform.h"

namespace vela {

extern const Decoder kJpegDecoder;  // jpeg.cpp  (TurboJPEG)
extern const Decoder kPngDecoder;   // png.cpp   (libpng)
extern const Decoder kGifDecoder;   // gif.cpp   (giflib)
extern const Decoder kBmpDecoder;   // bmp.cpp   (own code)
extern const Decoder kRawDecoder;   // raw.cpp   (LibRaw)
extern const Decoder kTiffDecoder;  // tiff.cpp  (libtiff)
extern const Decoder kJp2Decoder;   // jp2.cpp   (OpenJPEG)
extern const Decoder kPsdDecoder;   // psd.cpp   (own code)
extern const Decoder kPspDecoder;   // psp.cpp   (own code)
extern const Decoder kPcxDecoder;   // pcx.cpp   (PCX and DCX)
extern const Decoder kPnmDecoder;   // pnm.cpp   (P1..P6)
extern const Decoder kSgiDecoder;   // sgi.cpp
extern const Decoder kIcoDecoder;   // ico.cpp   (ICO and CUR)
extern const Decoder kPcdDecoder;   // pcd.cpp
extern const Decoder kEmfDecoder;   // emf.cpp
extern const Decoder kWmfDecoder;   // wmf.cpp
extern const Decoder kTgaDecoder;   // tga.cpp
extern const Decoder kWbmpDecoder;  // wbmp.cpp
extern const Decoder kWebpDecoder;  // webp.cpp  (libwebp)
extern const Decoder kAvifDecoder;  // avif.cpp  (libavif)
extern const Decoder kHeifDecoder;  // heif.cpp  (libheif)
extern const Decoder kJxlDecoder;   // jxl.cpp   (libjxl)

// Animated formats played frame by frame (VelaAnim*).
extern const AnimatorFormat kGifAnimator;   // gif.cpp
extern const AnimatorFormat kWebpAnimator;  // webp.cpp (animated WebP)
extern const AnimatorFormat kAvifAnimator;  // avif.cpp (AVIF sequences)
extern const AnimatorFormat kJxlAnimator;   // jxl.cpp  (animated JPEG XL)

// A whole JPEG in memory into `out` at the smallest DCT scale whose size still
// covers `want` (stored orientation), reporting `orientation`. False on any
// damage, a warning included (jpeg_memory.cpp).
bool decode_jpeg_in_memory(const uint8_t *jpeg, size_t size, Size want, int orientation, Output &out);
// Its size from the frame header alone; false when that can't be read.
bool jpeg_memory_size(const uint8_t *jpeg, size_t size, int *w, int *h);

// True unless a JPEG 2000 header claims more tiles than its codestream can
// hold or more tile components than any real picture has (jp2.cpp).
bool jp2_tiles_fit(const uint8_t *data, size_t size);

}  // namespace vela
