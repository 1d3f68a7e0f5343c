// BMP files: a 14-byte file header, then a DIB read by the shared reader
// (dib.h) with its rows where the file header points. Pixels with alpha are
// shown over white.
#include <cstring>

#include "../core/limits.h"
#include "byte_reader.h"
#include "dib.h"
#include "formats.h"

namespace vela {

namespace {

constexpr size_t kFileHeader = 14;

bool probe(Source &src) {
    const uint8_t *p = src.head();
    return src.head_size() >= 18 && p[0] == 'B' && p[1] == 'M' && dib_known_header(rd_le32(p + 14));
}

bool decode(Source &src, const DecodeRequest &, Output &out, DecodeInfo &info) {
    const uint8_t *data = nullptr;
    size_t size = 0;
    if (!src.bytes(&data, &size) || size < kFileHeader + 12 || data[0] != 'B' || data[1] != 'M') return false;
    // The rows start where the file header says, after the info header, inside the file.
    const uint32_t off = rd_le32(data + 10);
    if (off < kFileHeader + static_cast<uint64_t>(rd_le32(data + kFileHeader)) || off >= size) return false;
    Dib dib;
    if (!dib_open(data + kFileHeader, size - kFileHeader, data + off, size - off, false, &dib)) return false;
    info.width = dib.h.width;
    info.height = dib.h.height;
    if (!out.allocate(dib.h.width, dib.h.height)) return false;
    const bool alpha = dib.alpha;
    const int w = dib.h.width;
    return dib_rows(dib, [&](int y, const uint8_t *s) {
        uint8_t *d = out.row(y);
        if (alpha) {
            for (int x = 0; x < w; ++x, s += 4, d += 3)
                d[0] = over_white(s[0], s[3]), d[1] = over_white(s[1], s[3]), d[2] = over_white(s[2], s[3]);
        } else {
            for (int x = 0; x < w; ++x, s += 4, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
        }
        return true;
    });
}

}  // namespace

const Decoder kBmpDecoder = {"bmp", probe, decode};

}  // namespace vela
