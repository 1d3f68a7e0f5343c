// From a file name to pixels in the caller's bitmap: recognise, decode, turn
// upright, reduce to the bound.
#pragma once
#include <functional>

#include "colour.h"
#include "decoder.h"
#include "velaimage.h"

namespace vela {

struct LoadResult {
    int frame = 0, frame_count = 1;
    int src_w = 0, src_h = 0;  // upright full size
    // What the decoder found about the pixels' colours (an embedded profile,
    // coded code points), for a colour step after the decode.
    ColourDescription colour;
};

// bound 0 x 0 = full size.
bool load_picture(VelaBitmap *bmp, const char16_t *file, const DecodeRequest &req, LoadResult *res);

// The same from an open source with a chosen decoder: decode, turn upright,
// reduce. For fuzz targets and tests that aim at one decoder.
bool load_with(const Decoder &dec, Source &src, VelaBitmap *bmp, const DecodeRequest &req, LoadResult *res);

// What the colour step makes of a newer format's description: its ICC profile,
// or primaries and a curve from H.273 code points; empty when nothing is to do.
ColourInfo colour_of(const ColourDescription &d);

// The same for pixels that come from somewhere other than a decoder reading
// its file (an embedded thumbnail): `decode` fills `out` and `info` as a
// decoder would; `name` names the data in the failure reason.
using DecodeFn = std::function<bool(const DecodeRequest &req, Output &out, DecodeInfo &info)>;
bool load_decoded(const char *name, const DecodeFn &decode, VelaBitmap *bmp, const DecodeRequest &req,
                  LoadResult *res);

}  // namespace vela
