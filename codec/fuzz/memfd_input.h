// The fuzz input as a file: one in-memory file (memfd) per process, reached
// through its /proc path, so nothing is written to disk and nothing outlives
// the process, however it ends.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The input as the contents of one in-memory file per process; the path that
// opens it, or "" on failure.
inline std::string memfd_path(const uint8_t *data, size_t size) {
    static const int fd = memfd_create("vela-fuzz", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0) return {};
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) return {};
        done += static_cast<size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace fuzz
