#include "exif_thumb.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "../core/colour.h"
#include "../core/pipeline.h"
#include "../core/transform.h"
#include "../formats/formats.h"
#include "jpeg_segments.h"
#include "orientation.h"

namespace vela {

namespace {

// The header is read up to the first scan; a file whose header is larger
// (extended XMP, a huge profile) is decoded as usual instead.
constexpr size_t kHeaderLimit = 2u << 20;
// How far the thumbnail's aspect may stray from the picture's: rounding to
// whole pixels in a 160-pixel thumbnail moves it by under 1%; a 4:3 pad of a
// 3:2 picture moves it by 11%.
constexpr double kAspectSlack = 0.03;

struct Tiff {
    const uint8_t *p;
    size_t n;
    bool le;
    bool u16(uint64_t at, uint32_t *v) const {
        if (at > n || n - at < 2) return false;
        *v = le ? (p[at] | p[at + 1] << 8) : (p[at] << 8 | p[at + 1]);
        return true;
    }
    bool u32(uint64_t at, uint32_t *v) const {
        if (at > n || n - at < 4) return false;
        const uint32_t b0 = p[at], b1 = p[at + 1], b2 = p[at + 2], b3 = p[at + 3];
        *v = le ? (b0 | b1 << 8 | b2 << 16 | b3 << 24) : (b0 << 24 | b1 << 16 | b2 << 8 | b3);
        return true;
    }
    // The value of a one-value SHORT or LONG entry.
    bool value(uint64_t entry, uint32_t *v) const {
        uint32_t type = 0, count = 0;
        if (!u16(entry + 2, &type) || !u32(entry + 4, &count) || count != 1) return false;
        if (type == 3) return u16(entry + 8, v);
        if (type == 4) return u32(entry + 8, v);
        return false;
    }
};

// SOFn markers: every C0..CF but DHT (C4), JPG (C8) and DAC (CC).
bool is_sof(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// The ICC profile of APP2 "ICC_PROFILE\0" chunks, put together in their
// numbered order; empty when a chunk is missing or numbered twice.
std::vector<uint8_t> icc_of(const std::vector<uint8_t> &head, const std::vector<JpegSegment> &segs) {
    static const char kId[] = "ICC_PROFILE";  // with its terminating zero: 12 bytes
    std::vector<const JpegSegment *> chunks;
    int count = 0;
    for (const JpegSegment &s : segs) {
        if (!segment_is(head.data(), s, 0xE2, kId, sizeof kId) || s.payload_size < sizeof kId + 2) continue;
        const int seq = head[s.payload + sizeof kId], total = head[s.payload + sizeof kId + 1];
        if (total == 0 || seq == 0 || seq > total || (count && total != count)) return {};
        count = total;
        chunks.resize(static_cast<size_t>(count), nullptr);
        if (chunks[static_cast<size_t>(seq - 1)]) return {};
        chunks[static_cast<size_t>(seq - 1)] = &s;
    }
    std::vector<uint8_t> icc;
    for (const JpegSegment *s : chunks) {
        if (!s) return {};
        const size_t from = s->payload + sizeof kId + 2;
        icc.insert(icc.end(), head.begin() + static_cast<ptrdiff_t>(from),
                   head.begin() + static_cast<ptrdiff_t>(s->payload + s->payload_size));
    }
    return icc;
}

// The thumbnail's aspect against the picture's, both as stored.
bool same_aspect(int tw, int th, int w, int h) {
    const double a = static_cast<double>(tw) / th, b = static_cast<double>(w) / h;
    return std::abs(a - b) <= kAspectSlack * b;
}

}  // namespace

bool tiff_jpeg_thumbnail(const uint8_t *tiff, size_t size, size_t *offset, size_t *length) {
    if (!tiff || size < 8) return false;
    Tiff t{tiff, size, false};
    if (tiff[0] == 'I' && tiff[1] == 'I') t.le = true;
    else if (!(tiff[0] == 'M' && tiff[1] == 'M')) return false;
    uint32_t magic = 0, ifd0 = 0, count0 = 0, ifd1 = 0, count1 = 0;
    if (!t.u16(2, &magic) || magic != 42 || !t.u32(4, &ifd0) || !t.u16(ifd0, &count0)) return false;
    // 64-bit sums: an offset near 4 GiB plus twelve bytes an entry can't wrap.
    if (!t.u32(uint64_t{ifd0} + 2 + 12ull * count0, &ifd1) || ifd1 == 0 || ifd1 == ifd0) return false;
    if (!t.u16(ifd1, &count1) || uint64_t{ifd1} + 2 + 12ull * count1 > size) return false;
    uint32_t at = 0, len = 0, compression = 6;
    bool have_at = false, have_len = false;
    for (uint32_t i = 0; i < count1; ++i) {
        const uint64_t e = uint64_t{ifd1} + 2 + 12ull * i;
        uint32_t tag = 0;
        t.u16(e, &tag);
        if (tag == 0x0103) {
            if (!t.value(e, &compression)) return false;
        } else if (tag == 0x0201) {
            have_at = t.value(e, &at);
        } else if (tag == 0x0202) {
            have_len = t.value(e, &len);
        }
    }
    // 6 is the old-style JPEG a thumbnail uses; 7 is what some writers put there.
    if (!have_at || !have_len || (compression != 6 && compression != 7)) return false;
    if (len < 4 || at > size || size - at < len) return false;
    if (tiff[at] != 0xFF || tiff[at + 1] != 0xD8) return false;
    *offset = at;
    *length = len;
    return true;
}

bool load_exif_thumbnail(VelaBitmap *bmp, const std::string &path, int bound_w, int bound_h) {
    if (!bmp || !bmp->resize || bound_w <= 0 || bound_h <= 0) return false;
    std::vector<uint8_t> head;
    std::vector<JpegSegment> segs;
    if (!jpeg_read_header(path, &head, kHeaderLimit) || !jpeg_header_segments(head.data(), head.size(), &segs))
        return false;
    const JpegSegment *exif = nullptr;
    int w = 0, h = 0;
    for (const JpegSegment &s : segs) {
        if (!exif && segment_is(head.data(), s, 0xE1, "Exif\0\0", 6)) exif = &s;
        if (is_sof(s.marker) && s.payload_size >= 6 && w == 0) {
            h = head[s.payload + 1] << 8 | head[s.payload + 2];
            w = head[s.payload + 3] << 8 | head[s.payload + 4];
        }
    }
    // A height of 0 (given later by a DNL marker) leaves the aspect unknown.
    if (!exif || w <= 0 || h <= 0) return false;
    const uint8_t *tiff = head.data() + exif->payload + 6;
    const size_t tiff_size = exif->payload_size - 6;
    size_t at = 0, len = 0;
    if (!tiff_jpeg_thumbnail(tiff, tiff_size, &at, &len)) return false;
    const uint8_t *jpeg = tiff + at;
    const int orientation = tiff_orientation(tiff, tiff_size);

    // The thumbnail is stored as the picture is: both turn by the same tag.
    const Size stored = stored_bound(bound_w, bound_h, orientation);
    const Size want = fit_size(w, h, stored.w, stored.h);
    int tw = 0, th = 0;
    if (!jpeg_memory_size(jpeg, len, &tw, &th) || tw < want.w || th < want.h || !same_aspect(tw, th, w, h)) return false;

    ColourDescription colour;
    if (colour_management()) colour.icc = icc_of(head, segs);
    DecodeRequest req;
    req.bound_w = bound_w;
    req.bound_h = bound_h;
    LoadResult res;
    const auto decode = [&](const DecodeRequest &, Output &out, DecodeInfo &info) {
        if (!decode_jpeg_in_memory(jpeg, len, want, orientation, out)) return false;
        // The picture's own size, so that the pipeline fits that, not the thumbnail's.
        info.width = w;
        info.height = h;
        info.colour = std::move(colour);
        return true;
    };
    return load_decoded("EXIF thumbnail", decode, bmp, req, &res);
}

}  // namespace vela
