// Paint Shop Pro pictures (own code): the first raster layer, placed on a
// white canvas of the picture's size. Files from version 5 on (format major
// version 3 and later): blocks "~BK\0" with an identifier and a length; from
// major version 4 on, every chunk starts with its own size, so parts this
// reader doesn't know are stepped over. Channels are raw, RLE or zlib
// (LZ77); 24-bit RGB, 8-bit palette or gray, with the layer's transparency
// mask and opacity applied.
//
// Pictures whose first raster layer can't be read this way (16-bit channels,
// 1 and 4 bits, vector-only files) are refused: no composite is guessed.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "../core/limits.h"
#include "byte_reader.h"
#include "formats.h"

namespace vela {

namespace {

const char kSignature[] = "Paint Shop Pro Image File\n\x1a";
constexpr size_t kSignatureLen = sizeof kSignature - 1;
enum : uint16_t { kImageAttributes = 0, kPalette = 2, kLayerBank = 3, kLayer = 4, kChannel = 5 };
enum : uint16_t { kNone = 0, kRle = 1, kLz77 = 2 };

struct Block {
    uint16_t id = 0;
    size_t data = 0;     // first byte after the header
    size_t initial = 0;  // major 3: end of the block's fixed part
    size_t end = 0;
};

bool read_block(ByteReader &r, int major, size_t limit, Block *b) {
    const uint8_t *m = r.take(4);
    if (!m || std::memcmp(m, "~BK\0", 4) != 0) return false;
    b->id = r.le16();
    uint32_t initial = 0;
    if (major <= 3) initial = r.le32();
    const uint32_t total = r.le32();
    if (!r.ok() || total > limit - std::min(limit, r.pos())) return false;
    b->data = r.pos();
    b->end = b->data + total;
    b->initial = major <= 3 ? b->data + std::min<uint32_t>(initial, total) : b->data;
    return true;
}

struct Rect {
    int64_t l = 0, t = 0, r = 0, b = 0;
};

Rect read_rect(ByteReader &r) {
    Rect x;
    x.l = static_cast<int32_t>(r.le32());
    x.t = static_cast<int32_t>(r.le32());
    x.r = static_cast<int32_t>(r.le32());
    x.b = static_cast<int32_t>(r.le32());
    return x;
}

struct Picture {
    int major = 0;
    int64_t w = 0, h = 0;
    int compression = 0, depth = 0;
    bool gray = false;
    std::vector<uint8_t> palette;  // BGRx entries
};

struct Channel {
    int bitmap_type = 0, channel_type = 0;
    const uint8_t *data = nullptr;
    size_t compressed = 0, uncompressed = 0;
};

bool expand(const Picture &pic, const Channel &c, std::vector<uint8_t> *out) {
    try {
        out->assign(c.uncompressed, 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (pic.compression == kNone) {
        if (c.compressed < c.uncompressed) return false;
        std::memcpy(out->data(), c.data, c.uncompressed);
        return true;
    }
    if (pic.compression == kRle) {
        size_t at = 0, done = 0;
        while (done < c.uncompressed) {
            if (at >= c.compressed) return false;
            const unsigned n = c.data[at++];
            if (n > 128) {
                const size_t k = n - 128;
                if (at >= c.compressed || k > c.uncompressed - done) return false;
                std::memset(out->data() + done, c.data[at++], k);
                done += k;
            } else {
                if (n > c.compressed - at || n > c.uncompressed - done) return false;
                std::memcpy(out->data() + done, c.data + at, n);
                at += n;
                done += n;
            }
        }
        return true;
    }
    if (pic.compression == kLz77) {
        uLongf len = static_cast<uLongf>(c.uncompressed);
        return uncompress(out->data(), &len, c.data, static_cast<uLong>(c.compressed)) == Z_OK && len == c.uncompressed;
    }
    return false;
}

bool read_attributes(ByteReader &r, const Block &b, Picture *pic) {
    r.seek(b.data);
    size_t end = b.end;
    if (pic->major >= 4) end = std::min(end, b.data + r.le32());
    pic->w = static_cast<int32_t>(r.le32());
    pic->h = static_cast<int32_t>(r.le32());
    r.skip(8 + 1);  // resolution, metric
    pic->compression = r.le16();
    pic->depth = r.le16();
    r.skip(2 + 4);  // planes, colour count
    pic->gray = r.u8() != 0;
    return r.ok() && r.pos() <= end;
}

bool read_palette(ByteReader &r, const Block &b, Picture *pic) {
    r.seek(b.data);
    size_t at = b.data;
    if (pic->major >= 4) at += r.le32();
    const uint32_t count = r.le32();
    if (pic->major <= 3) at = r.pos();
    if (!r.ok() || count == 0 || count > 256 || at > b.end || uint64_t{count} * 4 > b.end - at) return false;
    pic->palette.assign(r.data() + at, r.data() + at + count * 4);
    return true;
}

// The first raster layer of the layer bank, drawn onto out.
bool draw_first_layer(ByteReader &r, const Block &bank, const Picture &pic, Output &out) {
    r.seek(bank.initial);
    while (r.pos() + 10 <= bank.end) {
        Block layer;
        if (!read_block(r, pic.major, bank.end, &layer)) return false;
        r.seek(layer.end);
        if (layer.id != kLayer) continue;
        ByteReader l(r.data(), layer.end);
        l.seek(layer.data);
        int type = 0;
        Rect image, saved;
        unsigned opacity = 255;
        int channels = 0;
        size_t sub = 0;
        if (pic.major >= 4) {
            const uint32_t info = l.le32();
            const size_t info_end = layer.data + info;
            l.skip(l.le16());  // name
            type = l.u8();
            image = read_rect(l);
            saved = read_rect(l);
            opacity = l.u8();
            if (!l.ok() || info_end > layer.end) return false;
            l.seek(info_end);
            const size_t bitmap_at = l.pos();
            const uint32_t bitmap_info = l.le32();
            l.le16();  // bitmap count
            channels = l.le16();
            sub = bitmap_at + bitmap_info;
        } else {
            l.skip(256);
            type = l.u8();
            image = read_rect(l);
            saved = read_rect(l);
            opacity = l.u8();
            if (layer.initial < layer.data + 4) return false;
            l.seek(layer.initial - 4);
            l.le16();
            channels = l.le16();
            sub = layer.initial;
        }
        if (!l.ok() || sub > layer.end) return false;
        if (type != 1 && type != 2) continue;  // not a raster layer
        (void)image;

        const int64_t sw = saved.r - saved.l, sh = saved.b - saved.t;
        if (sw <= 0 || sh <= 0 || !dims_ok(sw, sh)) return false;
        std::vector<uint8_t> planes[4];  // red, green, blue (or index/gray), mask
        bool have[4] = {false, false, false, false};
        l.seek(sub);
        for (int i = 0; i < channels && l.pos() + 10 <= layer.end; ++i) {
            Block ch;
            if (!read_block(l, pic.major, layer.end, &ch)) return false;
            l.seek(ch.end);
            if (ch.id != kChannel) continue;
            ByteReader c(r.data(), ch.end);
            c.seek(ch.data);
            size_t data_at = 0;
            if (pic.major >= 4) data_at = ch.data + c.le32();
            Channel cd;
            cd.compressed = c.le32();
            cd.uncompressed = c.le32();
            cd.bitmap_type = c.le16();
            cd.channel_type = c.le16();
            if (pic.major <= 3) data_at = ch.initial;
            if (!c.ok() || data_at > ch.end || cd.compressed > ch.end - data_at) return false;
            cd.data = r.data() + data_at;
            int slot = -1;
            if (cd.bitmap_type == 0) slot = cd.channel_type == 0 ? 0 : cd.channel_type <= 3 ? cd.channel_type - 1 : -1;
            else if (cd.bitmap_type == 1) slot = 3;  // transparency mask
            if (slot < 0 || have[slot]) continue;
            // Rows of one byte a pixel, padded to four bytes or not.
            const uint64_t plain = static_cast<uint64_t>(sw) * sh, padded = static_cast<uint64_t>((sw + 3) & ~3) * sh;
            if (cd.uncompressed != plain && cd.uncompressed != padded) return false;
            if (!expand(pic, cd, &planes[slot])) return false;
            have[slot] = true;
        }
        const bool rgb = pic.depth == 24;
        if (rgb ? !(have[0] && have[1] && have[2]) : !have[0]) return false;
        if (!rgb && !pic.gray && pic.palette.empty()) return false;
        for (int64_t y = 0; y < sh; ++y) {
            const int64_t cy = saved.t + y;
            if (cy < 0 || cy >= pic.h) continue;
            if (abort_at_row(static_cast<int>(y), static_cast<int>(sh))) return false;
            uint8_t *d = out.row(static_cast<int>(cy));
            for (int64_t x = 0; x < sw; ++x) {
                const int64_t cx = saved.l + x;
                if (cx < 0 || cx >= pic.w) continue;
                auto at = [&](int s) {
                    const uint64_t stride = planes[s].size() == static_cast<size_t>(sw * sh) ? sw : (sw + 3) & ~3;
                    return planes[s][static_cast<size_t>(y * stride + x)];
                };
                uint8_t bgr[3];
                if (rgb) {
                    bgr[0] = at(2), bgr[1] = at(1), bgr[2] = at(0);
                } else if (pic.gray && pic.palette.empty()) {
                    bgr[0] = bgr[1] = bgr[2] = at(0);
                } else {
                    const size_t i = at(0);
                    if (i * 4 + 3 >= pic.palette.size()) return false;
                    std::memcpy(bgr, &pic.palette[i * 4], 3);
                }
                const uint32_t a = (have[3] ? at(3) : 255u) * opacity / 255u;
                uint8_t *p = d + 3 * cx;
                for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((bgr[k] * a + p[k] * (255 - a) + 127) / 255);
            }
        }
        return true;
    }
    return false;
}

bool probe(Source &src) {
    return src.head_size() >= kSignatureLen + 4 && std::memcmp(src.head(), kSignature, kSignatureLen) == 0;
}

bool decode(Source &src, const DecodeRequest &, Output &out, DecodeInfo &info) {
    const uint8_t *data = nullptr;
    size_t size = 0;
    if (!src.bytes(&data, &size) || size < 36 || std::memcmp(data, kSignature, kSignatureLen) != 0) return false;
    Picture pic;
    pic.major = rd_le16(data + 32);
    if (pic.major < 3 || pic.major > 20) return false;
    ByteReader r(data, size);
    r.seek(36);
    bool have_attributes = false;
    std::vector<Block> banks;
    for (int i = 0; i < 100000 && r.left() >= 10; ++i) {
        Block b;
        if (!read_block(r, pic.major, size, &b)) break;  // trailing bytes: stop reading blocks
        r.seek(b.end);
        if (b.id == kImageAttributes && !have_attributes) {
            ByteReader a(data, b.end);
            if (!read_attributes(a, b, &pic)) return false;
            have_attributes = true;
        } else if (b.id == kPalette) {
            ByteReader p(data, b.end);
            if (!read_palette(p, b, &pic)) return false;
        } else if (b.id == kLayerBank) {
            banks.push_back(b);
        }
    }
    if (!have_attributes || banks.empty() || !dims_ok(pic.w, pic.h)) return false;
    if (pic.depth != 24 && pic.depth != 8) return false;
    if (pic.compression != kNone && pic.compression != kRle && pic.compression != kLz77) return false;
    if (!out.allocate(static_cast<int>(pic.w), static_cast<int>(pic.h))) return false;
    for (int y = 0; y < pic.h; ++y) std::memset(out.row(y), 255, static_cast<size_t>(pic.w) * 3);
    ByteReader all(data, size);
    if (!draw_first_layer(all, banks.front(), pic, out)) return false;
    info.width = static_cast<int>(pic.w);
    info.height = static_cast<int>(pic.h);
    return true;
}

}  // namespace

const Decoder kPspDecoder = {"psp", probe, decode};

}  // namespace vela
