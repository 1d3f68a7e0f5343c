// PLACEHOLDER: the jp2 decoder is not written yet; it knows no file.
#include "formats.h"

namespace vela {

static bool probe(Source &) { return false; }
static bool decode(Source &, const DecodeRequest &, Output &, DecodeInfo &) { return false; }

const Decoder kJp2Decoder = {"jp2", probe, decode};

}  // namespace vela
