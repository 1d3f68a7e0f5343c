// PLACEHOLDER: not written yet.
#include "../core/services.h"
namespace vela {
bool jpeg_has_exif(const std::string &) { return false; }
}  // namespace vela
