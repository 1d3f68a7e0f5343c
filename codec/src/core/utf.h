// UTF-16 file names from the C interface to the UTF-8 the file system takes.
#pragma once
#include <string>

namespace vela {

// Converts a NUL-terminated UTF-16 string; false on NULL, an empty name or an
// unpaired surrogate.
bool utf16_to_utf8(const char16_t *in, std::string *out);
std::u16string utf8_to_utf16(const std::string &in);

}  // namespace vela
