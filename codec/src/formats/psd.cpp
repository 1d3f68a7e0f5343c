// Photoshop PSD/PDD and large-document PSB (own code): the flattened
// composite that Photoshop stores after the layers ("maximise compatibility"),
// raw or PackBits, 1/8/16/32 bits, bitmap, gray, duotone (its gray plate),
// indexed, RGB, CMYK, multichannel (first channel) and Lab.
//
// The first extra channel is transparency only when the layer section says
// so (a negative layer count); otherwise extra channels are spot or saved
// selections and are ignored. Every length read from the file is checked
// before use; rows are found through the PackBits byte-count table and each
// must unpack to exactly one row. The composite is stored plane after plane;
// each row is put together from its pieces in every plane as it is read, so
// a reduced load holds neither the file nor a plane nor the whole picture.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "../core/colour.h"
#include "../core/limits.h"
#include "byte_reader.h"
#include "file_cursor.h"
#include "formats.h"

namespace vela {

namespace {

enum Mode { kBitmap = 0, kGray = 1, kIndexed = 2, kRgb = 3, kCmyk = 4, kMulti = 7, kDuotone = 8, kLab = 9 };

struct Header {
    int version;  // 1 PSD, 2 PSB
    int channels;
    uint32_t w, h;
    int depth, mode;
};

bool parse(const uint8_t *p, size_t n, Header *h) {
    if (n < 26 || std::memcmp(p, "8BPS", 4) != 0) return false;
    h->version = rd_be16(p + 4);
    h->channels = rd_be16(p + 12);
    h->h = rd_be32(p + 14);
    h->w = rd_be32(p + 18);
    h->depth = rd_be16(p + 22);
    h->mode = rd_be16(p + 24);
    if (h->version != 1 && h->version != 2) return false;
    if (h->channels < 1 || h->channels > 56) return false;
    if (h->depth != 1 && h->depth != 8 && h->depth != 16 && h->depth != 32) return false;
    if (h->depth == 1 && h->mode != kBitmap) return false;
    switch (h->mode) {
    case kBitmap: return h->depth == 1;
    case kGray: case kDuotone: case kMulti: case kIndexed: return h->channels >= 1 && (h->mode != kIndexed || h->depth == 8);
    case kRgb: case kLab: return h->channels >= 3;
    case kCmyk: return h->channels >= 4;
    default: return false;
    }
}

// One PackBits row of `n` bytes at the cursor into exactly `want` bytes;
// bytes of the row past what it needs are left unread.
bool unpack_bits(FileCursor &r, uint64_t n, uint8_t *dst, size_t want) {
    uint64_t at = 0;
    size_t done = 0;
    while (done < want) {
        if (at >= n) return false;
        const int8_t c = static_cast<int8_t>(r.u8());
        ++at;
        if (c >= 0) {
            const size_t k = static_cast<size_t>(c) + 1;
            if (k > n - at || k > want - done) return false;
            const uint8_t *p = r.take(k);
            if (!p) return false;
            std::memcpy(dst + done, p, k);
            at += k;
            done += k;
        } else if (c != -128) {
            const size_t k = static_cast<size_t>(1 - c);
            if (at >= n || k > want - done) return false;
            std::memset(dst + done, r.u8(), k);
            ++at;
            done += k;
        }
    }
    return r.ok();
}

inline uint8_t linear_to_srgb(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    const float s = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
    return static_cast<uint8_t>(s * 255 + 0.5f);
}

void lab_to_bgr(uint8_t L8, uint8_t a8, uint8_t b8, uint8_t *d) {
    const double L = L8 * 100.0 / 255, a = a8 - 128.0, b = b8 - 128.0;
    double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    auto inv = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
    const double X = 0.95047 * inv(fx), Y = inv(fy), Z = 1.08883 * inv(fz);
    const double r = 3.2406 * X - 1.5372 * Y - 0.4986 * Z;
    const double g = -0.9689 * X + 1.8758 * Y + 0.0415 * Z;
    const double bl = 0.0557 * X - 0.2040 * Y + 1.0570 * Z;
    d[0] = linear_to_srgb(static_cast<float>(bl));
    d[1] = linear_to_srgb(static_cast<float>(g));
    d[2] = linear_to_srgb(static_cast<float>(r));
}

bool probe(Source &src) {
    Header h;
    return parse(src.head(), src.head_size(), &h);
}

// The ICC profile among the image resources (id 0x040F), which end at
// `end`; false when there is none. Each resource: "8BIM", id, a Pascal name
// padded to an even length, a size and the data padded to an even length.
bool find_icc(FileCursor &r, uint64_t end, std::vector<uint8_t> *icc) {
    while (r.ok() && r.pos() <= end && end - r.pos() >= 12) {
        const uint8_t *sig = r.take(4);
        if (!sig || std::memcmp(sig, "8BIM", 4) != 0) return false;
        const uint16_t id = r.be16();
        const uint8_t name_len = r.u8();
        r.skip((name_len + 1u) % 2 ? name_len + 1u : name_len);
        const uint32_t n = r.be32();
        if (!r.ok() || r.pos() > end || n > end - r.pos()) return false;
        if (id == 0x040F && n > 0) {
            const uint8_t *d = r.take(n);
            if (!d) return false;
            icc->assign(d, d + n);
            return true;
        }
        r.skip(uint64_t{n} + n % 2);
    }
    return false;
}

// Where the next row of one channel plane is: its PackBits byte count in the
// table (`counts`) and its bytes (`data`), each read by its own cursor so that
// the planes of a row are read without holding a plane.
struct Plane {
    Plane(const FileInput &in, uint64_t counts_at, uint64_t data_at)
        : counts(in, counts_at, 4096), data(in, data_at) {}
    FileCursor counts, data;
};

bool decode(Source &src, const DecodeRequest &, Output &out, DecodeInfo &info) {
    FileInput in;
    Header hd;
    if (!parse(src.head(), src.head_size(), &hd) || !in.open(src.path())) return false;
    if (!out.size_ok(hd.w, hd.h, true)) return false;
    const bool psb = hd.version == 2;
    const uint64_t size = in.size();
    FileCursor r(in, 26);
    // Colour mode data: the palette of indexed pictures.
    const uint32_t cm_len = r.be32();
    if (!r.ok() || cm_len > r.left() || (hd.mode == kIndexed && cm_len < 768)) return false;
    uint8_t pal[768] = {};
    if (hd.mode == kIndexed) {
        const uint8_t *m = r.take(768);
        if (!m) return false;
        std::memcpy(pal, m, 768);
    }
    r.seek(26 + 4 + uint64_t{cm_len});
    const uint32_t res_len = r.be32();
    if (!r.ok() || res_len > r.left()) return false;
    const uint64_t res_end = r.pos() + res_len;
    // RGB composites are converted through their profile by the pipeline.
    if (colour_management() && hd.mode == kRgb) {
        FileCursor res(in, r.pos());
        find_icc(res, res_end, &out.colour().icc);
    }
    r.seek(res_end);
    // Layer and mask information: only the sign of the layer count matters.
    const uint64_t lm_len = psb ? (uint64_t{r.be32()} << 32 | r.be32()) : r.be32();
    if (!r.ok() || lm_len > r.left()) return false;
    const uint64_t lm_at = r.pos();
    bool merged_alpha = false;
    if (lm_len >= (psb ? 10u : 6u)) {
        const uint64_t li_len = psb ? (uint64_t{r.be32()} << 32 | r.be32()) : r.be32();
        if (li_len >= 2) merged_alpha = static_cast<int16_t>(r.be16()) < 0;
    }
    r.seek(lm_at + lm_len);
    const int compression = r.be16();
    if (!r.ok() || compression > 1) return false;

    const int base = hd.mode == kRgb || hd.mode == kLab ? 3 : hd.mode == kCmyk ? 4 : 1;
    const bool alpha = merged_alpha && hd.channels > base;
    const int used = base + (alpha ? 1 : 0);
    const int bps = hd.depth == 1 ? 0 : hd.depth / 8;
    const uint64_t row_bytes = hd.depth == 1 ? (uint64_t{hd.w} + 7) / 8 : uint64_t{hd.w} * bps;
    const uint64_t rows = uint64_t{hd.h} * hd.channels;

    // Where each plane used starts: its first byte count and its first row.
    const int count_size = psb ? 4 : 2;
    uint64_t counts_at[5] = {}, data_at[5] = {};
    if (compression == 0) {
        if (row_bytes * rows > r.left()) return false;
        for (int c = 0; c < used; ++c) data_at[c] = r.pos() + row_bytes * hd.h * c;
    } else {
        const uint64_t table = rows * count_size;
        if (table > r.left()) return false;
        // Every row of every channel must lie inside the file: one pass over the table.
        uint64_t pos = r.pos() + table;
        FileCursor counts(in, r.pos());
        for (uint64_t i = 0; i < rows; ++i) {
            if ((i & 0xFFFFF) == 0 && should_abort(0, hd.h)) return false;
            if (i % hd.h == 0 && i / hd.h < static_cast<uint64_t>(used)) {
                const int c = static_cast<int>(i / hd.h);
                counts_at[c] = counts.pos();
                data_at[c] = pos;
            }
            pos += psb ? counts.be32() : counts.be16();
            if (!counts.ok() || pos > size) return false;
        }
    }
    std::vector<Plane> planes;
    std::vector<uint8_t> buf;
    try {
        planes.reserve(static_cast<size_t>(used));
        for (int c = 0; c < used; ++c) planes.emplace_back(in, counts_at[c], data_at[c]);
        buf.resize(static_cast<size_t>(row_bytes) * used);
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (!out.allocate_rows(static_cast<int>(hd.w), static_cast<int>(hd.h), 1, 1)) return false;
    for (uint32_t y = 0; y < hd.h; ++y) {
        if (abort_at_row(static_cast<int>(y), static_cast<int>(hd.h))) return false;
        for (int c = 0; c < used; ++c) {
            uint8_t *dst = buf.data() + row_bytes * c;
            Plane &p = planes[static_cast<size_t>(c)];
            if (compression == 0) {
                const uint8_t *s = p.data.take(row_bytes);
                if (!s) return false;
                std::memcpy(dst, s, static_cast<size_t>(row_bytes));
            } else {
                const uint64_t n = psb ? p.counts.be32() : p.counts.be16();
                const uint64_t next = p.data.pos() + n;
                if (!p.counts.ok() || !unpack_bits(p.data, n, dst, static_cast<size_t>(row_bytes)) ||
                    !p.data.seek(next))
                    return false;
            }
        }
        // Every channel value of this row as 8 bits.
        auto v8 = [&](int c, uint32_t x) -> uint8_t {
            const uint8_t *p = buf.data() + row_bytes * c;
            switch (hd.depth) {
            case 1: return ((p[x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 255;  // 1 is black
            case 8: return p[x];
            case 16: return static_cast<uint8_t>((rd_be16(p + 2 * x) * 255u + 32767u) / 65535u);
            default: {
                const uint32_t bits = rd_be32(p + 4 * x);
                float f;
                std::memcpy(&f, &bits, 4);
                return hd.mode == kLab ? static_cast<uint8_t>(std::clamp(f, 0.0f, 1.0f) * 255 + 0.5f) : linear_to_srgb(f);
            }
            }
        };
        uint8_t *d = out.row(static_cast<int>(y));
        for (uint32_t x = 0; x < hd.w; ++x, d += 3) {
            uint8_t bgr[3];
            switch (hd.mode) {
            case kRgb: bgr[0] = v8(2, x), bgr[1] = v8(1, x), bgr[2] = v8(0, x); break;
            case kCmyk: {
                // Stored inverted: 255 is no ink.
                const unsigned k = v8(3, x);
                bgr[0] = static_cast<uint8_t>(v8(2, x) * k / 255);
                bgr[1] = static_cast<uint8_t>(v8(1, x) * k / 255);
                bgr[2] = static_cast<uint8_t>(v8(0, x) * k / 255);
                break;
            }
            case kIndexed: {
                const uint8_t i = v8(0, x);
                bgr[0] = pal[512 + i], bgr[1] = pal[256 + i], bgr[2] = pal[i];
                break;
            }
            case kLab: lab_to_bgr(v8(0, x), v8(1, x), v8(2, x), bgr); break;
            default: bgr[0] = bgr[1] = bgr[2] = v8(0, x); break;
            }
            const uint32_t a = alpha ? v8(base, x) : 255;
            d[0] = over_white(bgr[0], a), d[1] = over_white(bgr[1], a), d[2] = over_white(bgr[2], a);
        }
        out.rows_done(static_cast<int>(y) + 1);
    }
    info.width = static_cast<int>(hd.w);
    info.height = static_cast<int>(hd.h);
    return true;
}

}  // namespace

const Decoder kPsdDecoder = {"psd", probe, decode};

}  // namespace vela
