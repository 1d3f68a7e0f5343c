// The EXIF text comes from a module of its own, libVelaImageExif.so beside
// this library: it is what links exiv2, which costs every program that loads
// the library a few milliseconds and nearly 2 MB of memory, while only the
// EXIF panel needs it. The module is loaded on the first EXIF text, from the
// same descriptor its digest was checked on (the value this build stored), so
// a file swapped in beside the library is never run.
#pragma once

#include <string>

#include "velaimage.h"

namespace vela {

// The reading itself (exif_text.cpp, the module's one source; also linked
// straight into the fuzz target).
bool exif_text_direct(const std::string &path, const std::string &name, std::u16string *out, VelaExifGPS *gps);

// The module's entry, as the loader finds it.
using ExifModuleText = bool (*)(const std::string &path, const std::string &name, std::u16string *out,
                                VelaExifGPS *gps);
inline constexpr char kExifModuleFile[] = "libVelaImageExif.so";
inline constexpr char kExifModuleEntry[] = "vela_exif_module_text";

// The stored value of the module file this build produced (generated source).
extern const char kExifModuleDigest[];

}  // namespace vela
