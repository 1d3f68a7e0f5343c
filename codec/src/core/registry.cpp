// The registration table. Decoders are asked in this order; the first whose
// probe answers yes decodes the file.
#include "../formats/formats.h"

namespace vela {

static const Decoder *const kDecoders[] = {
    // Formats with an unambiguous signature in the first bytes come first.
    &kJpegDecoder,
    &kPngDecoder,
    &kGifDecoder,
    &kBmpDecoder,
    &kWebpDecoder,
    &kJxlDecoder,
    // AVIF before HEIF: both are HEIF containers and AVIF files often list
    // the generic HEIF brands ("mif1", "msf1") as well.
    &kAvifDecoder,
    &kHeifDecoder,
    // Camera RAW before TIFF: many RAW files (NEF, CR2, DNG, ARW...) are TIFF
    // containers whose main image is the sensor data, not a viewable picture.
    &kRawDecoder,
    &kTiffDecoder,
    &kJp2Decoder,
    &kPsdDecoder,
    &kPspDecoder,
    &kPcxDecoder,
    &kSgiDecoder,
    &kIcoDecoder,
    &kPcdDecoder,
    &kEmfDecoder,
    &kWmfDecoder,
    &kPnmDecoder,
    // No signature at all: recognised by extension plus a plausible header, so
    // they are asked last and can't steal a file another decoder knows.
    &kTgaDecoder,
    &kWbmpDecoder,
    nullptr,
};

const Decoder *const *decoders() { return kDecoders; }

}  // namespace vela
