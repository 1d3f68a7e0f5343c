// libFuzzer target: the orientation reader. The input is read as a JPEG
// through a FILE (the segment walk to the EXIF block, then its IFD0) and as a
// bare TIFF structure; the answer is always 1..8.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/services.h"
#include "exif/orientation.h"
#include "memfd_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int bare = vela::tiff_orientation(data, size);
    if (bare < 1 || bare > 8) std::abort();

    const std::string path = fuzz::memfd_path(data, size);
    if (path.empty()) return 0;
    std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return 0;
    const int o = vela::jpeg_orientation(f.get());
    if (o < 1 || o > 8) std::abort();
    const bool has = vela::jpeg_find_exif(f.get(), nullptr);
    if (has != vela::jpeg_has_exif(path)) std::abort();
    return 0;
}
