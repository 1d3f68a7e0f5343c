// ICO and CUR (own code): every image of the directory is a frame, ordered
// largest first and, at equal size, deepest first, so frame 0 is the best
// picture. Entries are DIBs with an AND mask (1, 4, 8, 16, 24, 32 bits) or
// PNG streams (decoded with libpng's memory reader). The sizes come from the
// entry data itself: directory fields are often wrong (0 for 256, depth 0).
#include <png.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "../core/limits.h"
#include "byte_reader.h"
#include "dib.h"
#include "formats.h"

namespace vela {

namespace {

constexpr uint8_t kPngSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kMaxEntries = 1024;

struct Entry {
    size_t offset = 0, size = 0;
    int w = 0, h = 0, depth = 0;
    bool png = false;
};

bool is_png(const uint8_t *p, size_t n) { return n >= 8 && std::memcmp(p, kPngSig, 8) == 0; }

bool read_entries(const uint8_t *data, size_t size, std::vector<Entry> *out) {
    if (size < 6 || rd_le16(data) != 0) return false;
    const int type = rd_le16(data + 2);
    const int count = rd_le16(data + 4);
    if ((type != 1 && type != 2) || count < 1 || count > kMaxEntries) return false;
    if (6 + 16ull * count > size) return false;
    for (int i = 0; i < count; ++i) {
        const uint8_t *e = data + 6 + 16 * i;
        Entry en;
        en.size = rd_le32(e + 8);
        en.offset = rd_le32(e + 12);
        if (en.offset > size || en.size > size - en.offset || en.size < 12) continue;  // skip a broken entry
        const uint8_t *p = data + en.offset;
        if (is_png(p, en.size)) {
            if (en.size < 33 || std::memcmp(p + 12, "IHDR", 4) != 0) continue;
            en.png = true;
            en.w = static_cast<int>(std::min<uint32_t>(rd_be32(p + 16), INT32_MAX));
            en.h = static_cast<int>(std::min<uint32_t>(rd_be32(p + 20), INT32_MAX));
            const int bit_depth = p[24], colour = p[25];
            const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
            en.depth = bit_depth * channels;
        } else {
            int h2 = 0;
            if (!dib_peek(p, en.size, &en.w, &h2, &en.depth)) continue;
            en.h = h2 / 2;
        }
        if (en.w <= 0 || en.h <= 0) continue;
        out->push_back(en);
    }
    if (out->empty()) return false;
    std::stable_sort(out->begin(), out->end(), [](const Entry &a, const Entry &b) {
        const int64_t pa = int64_t{a.w} * a.h, pb = int64_t{b.w} * b.h;
        return pa != pb ? pa > pb : a.depth > b.depth;
    });
    return true;
}

bool decode_png(const uint8_t *p, size_t n, DibPicture *pic) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, p, n)) return false;
    if (!dims_ok(img.width, img.height)) {
        png_image_free(&img);
        return false;
    }
    img.format = PNG_FORMAT_BGRA;
    try {
        pic->bgra.resize(PNG_IMAGE_SIZE(img));
    } catch (const std::bad_alloc &) {
        png_image_free(&img);
        return false;
    }
    if (!png_image_finish_read(&img, nullptr, pic->bgra.data(), 0, nullptr)) {
        png_image_free(&img);
        return false;
    }
    pic->width = static_cast<int>(img.width);
    pic->height = static_cast<int>(img.height);
    pic->alpha = true;
    return true;
}

bool probe(Source &src) {
    const uint8_t *h = src.head();
    const size_t n = src.head_size();
    if (n < 22 || rd_le16(h) != 0 || (rd_le16(h + 2) != 1 && rd_le16(h + 2) != 2)) return false;
    const int count = rd_le16(h + 4);
    if (count < 1 || count > kMaxEntries) return false;
    // The first entry must look sane: reserved byte 0 and data beyond the directory.
    const uint32_t size = rd_le32(h + 6 + 8), off = rd_le32(h + 6 + 12);
    return h[6 + 3] == 0 && size >= 12 && off >= 6 + 16u * count && off < src.file_size() &&
           size <= src.file_size() - off;
}

bool decode(Source &src, const DecodeRequest &req, Output &out, DecodeInfo &info) {
    const uint8_t *data = nullptr;
    size_t size = 0;
    std::vector<Entry> entries;
    if (!src.bytes(&data, &size) || !read_entries(data, size, &entries)) return false;
    const int frame = req.frame >= 0 && req.frame < static_cast<int>(entries.size()) ? req.frame : 0;
    const Entry &e = entries[static_cast<size_t>(frame)];
    DibPicture pic;
    const bool ok = e.png ? decode_png(data + e.offset, e.size, &pic)
                          : dib_decode(data + e.offset, e.size, nullptr, 0, true, &pic);
    if (!ok || !out.allocate(pic.width, pic.height)) return false;
    for (int y = 0; y < pic.height; ++y) {
        const uint8_t *s = pic.bgra.data() + static_cast<size_t>(y) * pic.width * 4;
        uint8_t *d = out.row(y);
        for (int x = 0; x < pic.width; ++x, s += 4, d += 3) {
            const uint32_t a = pic.alpha ? s[3] : 255;
            d[0] = over_white(s[0], a), d[1] = over_white(s[1], a), d[2] = over_white(s[2], a);
        }
    }
    info.frame = frame;
    info.frame_count = static_cast<int>(entries.size());
    info.width = pic.width;
    info.height = pic.height;
    return true;
}

}  // namespace

const Decoder kIcoDecoder = {"ico", probe, decode};

}  // namespace vela
