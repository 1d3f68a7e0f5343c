// Shared by the viewer's fuzz targets: a check that holds in every build
// (the replay programs run without assertions), and a view of the fuzzer's
// buffer that copies nothing, so a read one byte past the input is seen by
// the address sanitizer instead of landing in a QByteArray's spare capacity.
#pragma once
#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                                   \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

namespace fuzz {

inline QByteArray view(const uint8_t *data, size_t size) {
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A small deterministic generator for choices taken from the input's own bytes.
struct Picker {
    uint64_t state;
    explicit Picker(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {
        if (state == 0) state = 1;  // xorshift stays at zero
    }
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return uint32_t(state >> 32);
    }
    // 0 .. n-1 (n > 0).
    uint32_t below(uint32_t n) { return next() % n; }
};

}  // namespace fuzz
