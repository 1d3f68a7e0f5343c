// UTF-16 file names from the C interface to the bytes the file system takes.
#pragma once
#include <string>

namespace vela {

// Converts a NUL-terminated UTF-16 file name to its bytes: UTF-8, except that
// a lone U+DC80..U+DCFF is the raw byte 0x80..0xFF of a name that is not
// UTF-8 (how the viewer keeps such names). False on NULL, an empty name or any
// other unpaired surrogate, which no file name produces.
bool utf16_to_utf8(const char16_t *in, std::string *out);
std::u16string utf8_to_utf16(const std::string &in);

}  // namespace vela
