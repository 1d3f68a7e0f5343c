// PLACEHOLDER: not written yet.
#include "../core/services.h"
namespace vela {
bool save_picture(const VelaBitmap &, const std::string &, int, const std::string &) { return false; }
}  // namespace vela
