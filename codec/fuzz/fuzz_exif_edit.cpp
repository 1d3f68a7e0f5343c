// libFuzzer target: the EXIF rewrites. The input is a JPEG file; it is the
// source of a save (its EXIF, XMP and ICC segments are carried into a new
// JPEG with the orientation settled) and, when the first byte picks a turn
// (1..5; 0 = none), the lossless rotation of the rest in memory.
#include <cstdint>
#include <vector>

#include "core/services.h"
#include "memfd_input.h"
#include "write/encoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const int code = data[0] % 6;
    const std::vector<uint8_t> jpeg(data + 1, data + size);
    const std::string path = fuzz::memfd_path(jpeg.data(), jpeg.size());
    if (path.empty()) return 0;
    static volatile size_t sink;

    uint8_t grey[8 * 8 * 3];
    for (size_t i = 0; i < sizeof grey; ++i) grey[i] = static_cast<uint8_t>(i);
    vela::Bytes saved;
    if (vela::encode_jpeg(vela::Pixels{8, 8, 8 * 3, grey}, 90, path, &saved)) sink = sink + saved.size();

    std::vector<uint8_t> turned;
    if (code && vela::jpeg_rotated(jpeg, code, &turned)) sink = sink + turned.size();
    return 0;
}
