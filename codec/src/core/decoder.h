// The one small interface every format family implements.
//
// A decoder answers "is this mine?" from the first bytes of the file, then
// decodes one frame into an Output: it reads the header first, checks the size
// with Output::allocate (which applies the pixel budget), then writes pixels,
// polling should_abort() every band of rows. Pixels are BGR, transparent ones
// already composited over white. The decoder reports the file's EXIF
// orientation through allocate(); the pipeline turns and reduces afterwards.
//
// For a reduced load (bound_w/bound_h > 0, upright) a decoder may write any
// size that still covers the fitted size (DCT scaling, a RAW preview, a JPEG
// 2000 level); the pipeline finishes with an area-averaging reduction.
#pragma once
#include <cstdint>
#include <vector>

#include "image.h"
#include "source.h"

namespace vela {

struct DecodeRequest {
    int frame = 0;                 // wanted frame; out of range means frame 0
    int bound_w = 0, bound_h = 0;  // upright bound; 0 x 0 = full size
    bool reduced() const { return bound_w > 0 || bound_h > 0; }
};

// How the file describes the colours of its pixels, kept as found so that a
// colour step after the decode can turn them into sRGB: an embedded ICC
// profile, or the coded code points of ITU-T H.273 (AVIF/HEIF "nclx", JPEG
// XL's own enumerated description mapped onto them). Neither present means
// the file says nothing and sRGB is assumed.
struct ColourDescription {
    std::vector<uint8_t> icc;
    bool has_cicp = false;
    uint16_t primaries = 2, transfer = 2, matrix = 2;  // 2 = unspecified
    bool full_range = true;
    bool empty() const { return icc.empty() && !has_cicp; }
};

struct DecodeInfo {
    int frame = 0;        // frame decoded
    int frame_count = 1;  // frames in the file
    int width = 0;        // full size of the frame as stored (before orientation)
    int height = 0;
    ColourDescription colour;  // filled by the decoders that read one
};

struct Decoder {
    const char *name;
    // Content check on the first bytes (Source::head) and, to break ties only,
    // the extension.
    bool (*probe)(Source &src);
    bool (*decode)(Source &src, const DecodeRequest &req, Output &out, DecodeInfo &info);
};

// The registration table, in probing order (see registry.cpp for why).
const Decoder *const *decoders();
// The decoder for a source, or nullptr when no decoder knows the content.
const Decoder *find_decoder(Source &src);

}  // namespace vela
