// libFuzzer target: the jxl decoder (see fuzz_decoder.h).
#include "formats/formats.h"
#include "fuzz_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzz::run(vela::kJxlDecoder, data, size);
}
