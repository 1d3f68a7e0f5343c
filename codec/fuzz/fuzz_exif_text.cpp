// libFuzzer target: the EXIF panel's text (exiv2, and LibRaw's own parse when
// exiv2 finds nothing in a file named as a camera RAW). The first byte picks
// the name the rest is read under.
#include <cstdint>
#include <string>

#include "exif/exif_module.h"
#include "memfd_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *const kNames[] = {"input.jpg", "input.tif", "input.png", "input.nef", "input.dng"};
    if (size < 1) return 0;
    const char *name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
    const std::string path = fuzz::memfd_path(data + 1, size - 1);
    if (path.empty()) return 0;
    std::u16string text;
    VelaExifGPS gps{};
    static volatile size_t sink;
    if (vela::exif_text_direct(path, name, &text, &gps)) {
        for (char16_t c : text) sink = sink + c;
        if (gps.valid) sink = sink + gps.latitude[0] + gps.longitude[0];
    }
    return 0;
}
