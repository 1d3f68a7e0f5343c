#include "dib.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "../core/limits.h"
#include "byte_reader.h"
#include "file_cursor.h"

namespace vela {

void DibField::set(uint32_t m) {
    mask = m;
    // countr_zero, not a loop shifting 1 upwards: a mask may be all 32 bits.
    shift = m ? std::countr_zero(m) : 0;
    max = m >> shift;
}

uint8_t DibField::get(uint32_t v, uint8_t absent) const {
    if (!max) return absent;
    const uint32_t x = (v & mask) >> shift;
    // 64-bit: a 32-bit field times 255 would overflow.
    return static_cast<uint8_t>((static_cast<uint64_t>(x) * 255 + max / 2) / max);
}

bool dib_known_header(uint32_t size) {
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124 ||
           (size >= 16 && size <= 64);  // OS/2 2.x headers may be cut anywhere after 16 bytes
}

namespace {

bool windows_header(uint32_t size) { return size == 40 || size == 52 || size == 56 || size == 108 || size == 124; }

// Reads the size fields only; *h is the height as stored (an icon's both halves).
bool read_size(const uint8_t *p, size_t n, int64_t *w, int64_t *h, uint32_t *planes, int *bpp) {
    if (n < 12) return false;
    // Every known size is at least 12, and 16 unless it is 12: the fields read lie inside.
    const uint32_t size = rd_le32(p);
    if (!dib_known_header(size) || size > n) return false;
    if (size == 12) {  // OS/2 1.x: unsigned 16-bit sides
        *w = rd_le16(p + 4);
        *h = rd_le16(p + 6);
        *planes = rd_le16(p + 8);
        *bpp = rd_le16(p + 10);
    } else {
        *w = static_cast<int32_t>(rd_le32(p + 4));
        *h = static_cast<int32_t>(rd_le32(p + 8));
        *planes = rd_le16(p + 12);
        *bpp = rd_le16(p + 14);
    }
    return true;
}

}  // namespace

bool dib_read_header(const uint8_t *p, size_t n, bool icon, DibHeader *h, bool streamed) {
    int64_t w = 0, hh = 0;
    uint32_t planes = 0;
    if (!read_size(p, n, &w, &hh, &planes, &h->bpp)) return false;
    const uint32_t hsize = h->size = rd_le32(p);
    if (planes != 1 || w <= 0 || hh == 0 || hh == INT32_MIN) return false;
    h->top_down = hh < 0;
    if (hh < 0) hh = -hh;
    if (icon) {
        // Icons are stored bottom-up with the AND mask below the colours.
        if (h->top_down || hh % 2) return false;
        hh /= 2;
    }
    if (!(streamed ? stream_dims_ok(w, hh) : dims_ok(w, hh))) return false;
    h->width = static_cast<int>(w);
    h->height = static_cast<int>(hh);
    h->compression = hsize >= 20 ? rd_le32(p + 16) : uint32_t{kDibRgb};
    h->palette_entry_size = hsize == 12 ? 3 : 4;

    const int bpp = h->bpp;
    switch (h->compression) {
    case kDibRgb:
        if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
        break;
    case kDibRle8:
        if (bpp != 8) return false;
        break;
    case kDibRle4:
        if (bpp != 4) return false;
        break;
    case kDibBitfields:
    case kDibAlphaBitfields:
        // After an OS/2 2.x header, 3 is Huffman 1D (fax), which we don't read.
        if (hsize == 12 || !windows_header(hsize) || (bpp != 16 && bpp != 32)) return false;
        break;
    default:
        return false;  // JPEG/PNG inside, OS/2 RLE24, CMYK variants
    }

    // Masks: in the header from 52 bytes on, else right after a 40-byte header.
    h->tables_at = hsize;
    const bool fields = h->compression == kDibBitfields || h->compression == kDibAlphaBitfields;
    if (fields) {
        const uint8_t *m = p + 40;
        // The masks in the header (three from 52 bytes on, four from 56), the
        // rest right after it: after a 40-byte header, or a 52-byte one's alpha mask.
        const size_t count = h->compression == kDibAlphaBitfields ? 4 : 3;
        const size_t inside = hsize >= 56 ? 4 : hsize >= 52 ? 3 : 0;
        const size_t after = count > inside ? 4 * (count - inside) : 0;
        if (n - hsize < after) return false;
        h->tables_at += after;
        h->r.set(rd_le32(m));
        h->g.set(rd_le32(m + 4));
        h->b.set(rd_le32(m + 8));
        if (h->compression == kDibAlphaBitfields || hsize >= 56) h->a.set(rd_le32(m + 12));
    } else if (bpp == 16) {
        h->r.set(0x7C00);
        h->g.set(0x03E0);
        h->b.set(0x001F);
    } else if (bpp == 32) {
        h->r.set(0x00FF0000);
        h->g.set(0x0000FF00);
        h->b.set(0x000000FF);
        // Plain 32-bit rows carry a fourth byte: alpha when a V4/V5 header
        // says so, and in icons by convention; unused elsewhere.
        if (hsize >= 108) h->a.set(rd_le32(p + 52));
        else if (icon) h->a.set(0xFF000000);
    }
    h->alpha = h->a.max != 0;

    h->palette_used = 0;
    if (bpp <= 8) {
        uint32_t used = hsize >= 36 ? rd_le32(p + 32) : 0;
        const uint32_t most = 1u << bpp;
        if (used == 0 || used > most) used = most;
        h->palette_used = used;
    }
    return true;
}

namespace {

size_t stride_of(const DibHeader &h) { return ((static_cast<size_t>(h.width) * h.bpp + 31) / 32) * 4; }

// Many writers put 32-bit pixels with an alpha mask in a file but leave every
// alpha value zero: such a picture is opaque, not invisible. Reads the rows
// from `r` at their start.
template <class Reader>
bool any_alpha(const Dib &d, Reader &r) {
    const DibHeader &h = d.h;
    if (h.compression != kDibRgb && h.compression != kDibBitfields && h.compression != kDibAlphaBitfields)
        return false;
    const size_t bytes = static_cast<size_t>(h.bpp / 8);
    const size_t stride = stride_of(h), used = static_cast<size_t>(h.width) * bytes;
    for (int y = 0; y < h.height && r.left(); ++y) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(stride, r.left()));
        const uint8_t *s = r.take(n);
        if (!s) return false;
        const size_t m = std::min(used, n);
        for (size_t i = 0; i + bytes <= m; i += bytes)
            if (h.a.get(bytes == 2 ? rd_le16(s + i) : rd_le32(s + i), 0)) return true;
    }
    return false;
}

// One stored row of an uncompressed picture to BGRA.
bool convert_row(const Dib &d, const uint8_t *s, uint8_t *o) {
    const DibHeader &h = d.h;
    const int w = h.width;
    switch (h.bpp) {
    case 1:
    case 4:
    case 8: {
        const int per_byte = 8 / h.bpp;
        const int mask = (1 << h.bpp) - 1;
        for (int x = 0; x < w; ++x, o += 4) {
            const int shift = 8 - h.bpp * (x % per_byte + 1);
            const int i = (s[x / per_byte] >> shift) & mask;
            if (i >= d.palette_count) return false;
            std::memcpy(o, d.palette[i], 3);
            o[3] = 255;
        }
        return true;
    }
    case 24:
        for (int x = 0; x < w; ++x, s += 3, o += 4) o[0] = s[0], o[1] = s[1], o[2] = s[2], o[3] = 255;
        return true;
    default: {  // 16 and 32 through the fields
        const int bytes = h.bpp / 8;
        for (int x = 0; x < w; ++x, s += bytes, o += 4) {
            const uint32_t v = bytes == 2 ? rd_le16(s) : rd_le32(s);
            o[0] = h.b.get(v, 0);
            o[1] = h.g.get(v, 0);
            o[2] = h.r.get(v, 0);
            o[3] = d.alpha ? h.a.get(v, 255) : 255;
        }
        return true;
    }
    }
}

bool plain_rows_present(const DibHeader &h, uint64_t bits_size) {
    // The last row needs only its pixels, not its padding: some writers drop it.
    const size_t last = (static_cast<size_t>(h.width) * h.bpp + 7) / 8;
    return static_cast<uint64_t>(stride_of(h)) * (h.height - 1) + last <= bits_size;
}

// The row of the picture (top-down) that the s-th stored row is.
int shown_row(const DibHeader &h, int s) { return h.top_down ? s : h.height - 1 - s; }

template <class Reader>
bool plain_rows(const Dib &d, Reader &r, uint8_t *buf, const DibRow &row) {
    const DibHeader &h = d.h;
    const size_t stride = stride_of(h);
    const size_t last = (static_cast<size_t>(h.width) * h.bpp + 7) / 8;
    if (!plain_rows_present(h, r.left())) return false;  // truncated
    for (int s = 0; s < h.height; ++s) {
        if (abort_at_row(s, h.height)) return false;
        const uint8_t *p = r.take(s + 1 < h.height ? stride : last);
        if (!p || !convert_row(d, p, buf) || !row(shown_row(h, s), buf)) return false;
    }
    return true;
}

// RLE4/RLE8, a row of palette indexes at a time: the stream only moves
// forwards, so a row is complete once the stream has left it (rows a delta
// or the end of the picture jumps over stay at index 0). Every code consumes
// at least two bytes of the stream, so its length bounds the loop.
template <class Reader>
bool rle_rows(const Dib &d, Reader &r, uint8_t *buf, const DibRow &row) {
    const DibHeader &h = d.h;
    const int w = h.width, ht = h.height;
    const bool four = h.compression == kDibRle4;
    std::unique_ptr<uint8_t[]> idx(new (std::nothrow) uint8_t[static_cast<size_t>(w)]);
    if (!idx) return false;
    std::memset(idx.get(), 0, static_cast<size_t>(w));

    int x = 0, y = 0;   // y counts stored rows: bottom-up unless top-down
    int emitted = 0;    // stored rows handed over
    // Hands over the stored rows before `end`: the current one with its
    // indexes, any jumped over as index 0.
    auto emit = [&](int end) {
        if (end > ht) end = ht;
        for (; emitted < end; ++emitted) {
            if (abort_at_row(emitted, ht)) return false;
            uint8_t *o = buf;
            for (int i = 0; i < w; ++i, o += 4) {
                if (idx[i] >= d.palette_count) return false;
                std::memcpy(o, d.palette[idx[i]], 3);
                o[3] = 255;
            }
            if (!row(shown_row(h, emitted), buf)) return false;
            std::memset(idx.get(), 0, static_cast<size_t>(w));
        }
        return true;
    };
    auto put = [&](int v) {
        if (x < w && y < ht) idx[x] = static_cast<uint8_t>(v);
        ++x;
    };
    int polled = 0;
    bool done = false;
    while (!done && y < ht) {
        if (y >= polled) {
            if (should_abort(y, ht)) return false;
            polled = y + 32;
        }
        const uint8_t *b = r.take(2);
        if (!b) return false;  // truncated before the end-of-picture code
        const int n = b[0], c = b[1];
        if (n > 0) {
            // Past the row end the run is dropped: the writer's bug, not ours to crash on.
            const int run = x + n > w ? (x < w ? w - x : 0) : n;
            for (int i = 0; i < run; ++i) put(four ? (i & 1 ? c & 15 : c >> 4) : c);
            x += n - run;
        } else if (c == 0) {  // end of line
            x = 0;
            ++y;
            if (!emit(y)) return false;
        } else if (c == 1) {  // end of picture
            done = true;
        } else if (c == 2) {  // delta
            const uint8_t *m = r.take(2);
            if (!m) return false;
            x += m[0];
            y += m[1];
            if (!emit(y)) return false;
        } else {  // absolute run of c pixels, padded to 16 bits
            const size_t bytes = four ? (static_cast<size_t>(c) + 1) / 2 : static_cast<size_t>(c);
            const size_t padded = (bytes + 1) & ~size_t{1};
            const uint8_t *p = r.take(padded);
            if (!p) return false;
            for (int i = 0; i < c; ++i) put(four ? (i & 1 ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i]);
        }
        // Past the row end nothing is written; keep x from growing without
        // bound through a long stream of deltas.
        if (x > w) x = w;
    }
    return emit(ht);
}

template <class Reader>
bool rows_from(const Dib &d, Reader &r, const DibRow &row) {
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[static_cast<size_t>(d.h.width) * 4]);
    if (!buf) return false;
    const bool rle = d.h.compression == kDibRle4 || d.h.compression == kDibRle8;
    return rle ? rle_rows(d, r, buf.get(), row) : plain_rows(d, r, buf.get(), row);
}

}  // namespace

bool dib_open_header(const uint8_t *hdr, size_t hdr_size, uint64_t bits_size, bool icon, Dib *d, bool streamed) {
    if (!dib_read_header(hdr, hdr_size, icon, &d->h, streamed)) return false;
    const DibHeader &h = d->h;
    const size_t at = h.tables_at;  // <= hdr_size: dib_read_header checked the masks
    if (h.bpp <= 8) {
        // A palette cut short by the end of the data keeps the entries it has.
        const size_t fit = (hdr_size - at) / static_cast<size_t>(h.palette_entry_size);
        d->palette_count = static_cast<int>(h.palette_used < fit ? h.palette_used : fit);
        if (d->palette_count == 0) return false;
        for (int i = 0; i < d->palette_count; ++i)
            std::memcpy(d->palette[i], hdr + at + static_cast<size_t>(i) * h.palette_entry_size, 3);
    }
    // Uncompressed rows must all be there (the last one's padding aside)
    // before anyone allocates a picture of the size the header claims.
    return h.compression == kDibRle4 || h.compression == kDibRle8 || plain_rows_present(h, bits_size);
}

bool dib_open(const uint8_t *hdr, size_t hdr_size, const uint8_t *bits, size_t bits_size, bool icon, Dib *d) {
    if (!bits) {
        // The rows follow the palette: only the header tells where.
        if (!dib_read_header(hdr, hdr_size, icon, &d->h)) return false;
        const size_t at = d->h.tables_at;
        const uint64_t palette_bytes = uint64_t{d->h.palette_used} * d->h.palette_entry_size;
        if (palette_bytes > hdr_size - at) return false;
        bits = hdr + at + palette_bytes;
        bits_size = hdr_size - at - static_cast<size_t>(palette_bytes);
    }
    if (!dib_open_header(hdr, hdr_size, bits_size, icon, d)) return false;
    d->bits = bits;
    d->bits_size = bits_size;
    ByteReader r(bits, bits_size);
    d->alpha = d->h.alpha && any_alpha(*d, r);
    return true;
}

bool dib_any_alpha(const Dib &d, FileCursor &r) { return d.h.alpha && any_alpha(d, r); }

bool dib_rows(const Dib &d, const DibRow &row) {
    ByteReader r(d.bits, d.bits_size);
    return rows_from(d, r, row);
}

bool dib_rows(const Dib &d, FileCursor &r, const DibRow &row) { return rows_from(d, r, row); }

bool dib_peek(const uint8_t *hdr, size_t size, int *w, int *h, int *depth) {
    int64_t ww = 0, hh = 0;
    uint32_t planes = 0;
    if (!read_size(hdr, size, &ww, &hh, &planes, depth) || ww <= 0 || ww > INT32_MAX || hh == INT32_MIN)
        return false;
    *w = static_cast<int>(ww);
    *h = static_cast<int>(hh < 0 ? -hh : hh);
    return true;
}

bool dib_decode(const uint8_t *hdr, size_t hdr_size, const uint8_t *bits, size_t bits_size, bool icon,
                DibPicture *out) {
    Dib dib;
    Dib *d = &dib;
    if (!dib_open(hdr, hdr_size, bits, bits_size, icon, d)) return false;
    const int w = d->h.width, h = d->h.height;
    try {
        out->bgra.resize(static_cast<size_t>(w) * h * 4);
    } catch (const std::bad_alloc &) {
        return false;
    }
    out->width = w;
    out->height = h;
    out->depth = d->h.bpp;
    out->alpha = d->alpha;
    const size_t row_bytes = static_cast<size_t>(w) * 4;
    if (!dib_rows(*d, [&](int y, const uint8_t *bgra) {
            std::memcpy(out->bgra.data() + row_bytes * y, bgra, row_bytes);
            return true;
        }))
        return false;
    if (!icon || d->alpha || d->h.compression == kDibRle4 || d->h.compression == kDibRle8) return true;
    // The AND mask: one bit per pixel, rows padded to 32 bits, after the colour rows.
    const uint64_t colour = static_cast<uint64_t>(stride_of(d->h)) * h;
    const uint64_t mask_row = ((uint64_t{static_cast<uint32_t>(w)} + 31) / 32) * 4;
    if (colour > d->bits_size || mask_row * h > d->bits_size - colour) return true;  // cut off: opaque
    const uint8_t *mask = d->bits + colour;
    for (int y = 0; y < h; ++y) {
        const uint8_t *m = mask + mask_row * (h - 1 - y);
        uint8_t *o = out->bgra.data() + row_bytes * y;
        for (int x = 0; x < w; ++x)
            if ((m[x >> 3] >> (7 - (x & 7))) & 1) o[4 * x + 3] = 0;
    }
    out->alpha = true;
    return true;
}

}  // namespace vela
