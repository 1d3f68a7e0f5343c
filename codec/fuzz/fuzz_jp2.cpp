// libFuzzer target: the jp2 decoder (see breadth_fuzz.h).
#include "breadth_fuzz.h"
#include "formats/formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzz::run_named(vela::kJp2Decoder, "jp2", data, size);
}
