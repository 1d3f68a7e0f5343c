// PLACEHOLDER: not written yet.
#include "../core/services.h"
namespace vela {
bool jpeg_lossless_rotate(const std::string &, int) { return false; }
}  // namespace vela
