// PLACEHOLDER: not written yet.
#include "../core/services.h"
namespace vela {
bool exif_text(const std::string &, std::u16string *, VelaExifGPS *) { return false; }
}  // namespace vela
