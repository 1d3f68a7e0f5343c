// MyisHaveJpegExif: a JPEG whose segments before the first scan include an
// APP1 "Exif\0\0" block.
#include <cstdio>

#include "../core/services.h"
#include "orientation.h"

namespace vela {

bool jpeg_has_exif(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rbe");
    if (!f) return false;
    const bool found = jpeg_find_exif(f, nullptr);
    std::fclose(f);
    return found;
}

}  // namespace vela
