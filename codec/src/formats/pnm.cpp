// PLACEHOLDER: the pnm decoder is not written yet; it knows no file.
#include "formats.h"

namespace vela {

static bool probe(Source &) { return false; }
static bool decode(Source &, const DecodeRequest &, Output &, DecodeInfo &) { return false; }

const Decoder kPnmDecoder = {"pnm", probe, decode};

}  // namespace vela
