// Replacing a file without ever leaving it half written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vela {

// Writes `size` bytes to a temporary file in the target's folder, flushes it to
// disk, gives it the permissions of the file it replaces (or the usual ones for
// a new file, umask applied) and renames it over `target`. On any failure the
// temporary file is removed and an existing target is left exactly as it was.
bool replace_file(const std::string &target, const uint8_t *data, size_t size);

}  // namespace vela
