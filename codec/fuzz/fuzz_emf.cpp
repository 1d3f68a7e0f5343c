// libFuzzer target: the emf decoder (see breadth_fuzz.h).
#include "breadth_fuzz.h"
#include "formats/formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzz::run_named(vela::kEmfDecoder, "emf", data, size);
}

// libemf2svg leaks a few bytes on every conversion (see breadth_helpers.cpp).
extern "C" const char *__lsan_default_suppressions() { return "leak:emf2svg\n"; }
