#include "orientation.h"

#include <cstring>

namespace vela {

namespace {

struct Reader {
    const uint8_t *p;
    size_t n;
    bool le;
    // Each read checks the whole field against the size: offsets come from the file.
    bool u16(size_t at, uint32_t *v) const {
        if (at > n || n - at < 2) return false;
        *v = le ? (p[at] | p[at + 1] << 8) : (p[at] << 8 | p[at + 1]);
        return true;
    }
    bool u32(size_t at, uint32_t *v) const {
        if (at > n || n - at < 4) return false;
        const uint32_t b0 = p[at], b1 = p[at + 1], b2 = p[at + 2], b3 = p[at + 3];
        *v = le ? (b0 | b1 << 8 | b2 << 16 | b3 << 24) : (b0 << 24 | b1 << 16 | b2 << 8 | b3);
        return true;
    }
};

constexpr int kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kApp1 = 0xE1;

bool read_exact(FILE *f, uint8_t *dst, size_t n) { return std::fread(dst, 1, n, f) == n; }

}  // namespace

int tiff_orientation(const uint8_t *data, size_t size) {
    if (!data || size < 8) return 1;
    Reader r{data, size, false};
    if (data[0] == 'I' && data[1] == 'I') r.le = true;
    else if (!(data[0] == 'M' && data[1] == 'M')) return 1;
    uint32_t magic = 0, ifd = 0, count = 0;
    if (!r.u16(2, &magic) || magic != 42 || !r.u32(4, &ifd) || !r.u16(ifd, &count)) return 1;
    for (uint32_t i = 0; i < count; ++i) {
        // 64-bit arithmetic: ifd + 2 + 12 * i can't wrap even for ifd near 4 GiB.
        const uint64_t at = static_cast<uint64_t>(ifd) + 2 + 12ull * i;
        if (at + 12 > size) return 1;
        uint32_t tag = 0, type = 0, value = 0;
        r.u16(static_cast<size_t>(at), &tag);
        if (tag != 0x0112) continue;
        r.u16(static_cast<size_t>(at + 2), &type);
        if (type == 3) r.u16(static_cast<size_t>(at + 8), &value);       // SHORT, the normal case
        else if (type == 4) r.u32(static_cast<size_t>(at + 8), &value);  // LONG, seen in odd writers
        else return 1;
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

bool jpeg_find_exif(FILE *f, std::vector<uint8_t> *tiff) {
    uint8_t b[2];
    if (!f || std::fseek(f, 0, SEEK_SET) != 0 || !read_exact(f, b, 2) || b[0] != 0xFF || b[1] != kSoi)
        return false;
    // Each segment moves us forward at least four bytes, so the file bounds the
    // walk; the count bounds it too for files full of tiny segments.
    for (int segments = 0; segments < 4096; ++segments) {
        int c = std::fgetc(f);
        if (c != 0xFF) return false;
        int marker;
        do {
            marker = std::fgetc(f);  // fill bytes: any number of 0xFF before the marker
        } while (marker == 0xFF);
        if (marker == EOF || marker == kSos || marker == kEoi) return false;
        if (marker == kSoi || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (!read_exact(f, b, 2)) return false;
        const size_t len = static_cast<size_t>(b[0] << 8 | b[1]);
        if (len < 2) return false;
        size_t body = len - 2;
        if (marker == kApp1 && body >= 6) {
            uint8_t id[6];
            if (!read_exact(f, id, 6)) return false;
            body -= 6;
            if (std::memcmp(id, "Exif\0\0", 6) == 0) {
                if (!tiff) return true;
                tiff->resize(body);
                return body == 0 || read_exact(f, tiff->data(), body);
            }
        }
        if (std::fseek(f, static_cast<long>(body), SEEK_CUR) != 0) return false;
    }
    return false;
}

int jpeg_orientation(FILE *f) {
    std::vector<uint8_t> tiff;
    const int o = jpeg_find_exif(f, &tiff) ? tiff_orientation(tiff.data(), tiff.size()) : 1;
    std::rewind(f);
    return o;
}

}  // namespace vela
