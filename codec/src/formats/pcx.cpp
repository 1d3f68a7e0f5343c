// ZSoft PCX and DCX (own code). PCX: 1 bit (mono or up to four EGA planes),
// 2 and 4 bits with the header palette, 8 bits with the 256-colour palette at
// the end (gray without one), and 24/32-bit pictures in three or four planes.
// DCX is a list of up to 1023 PCX pages; every page is a frame.
#include <cstring>
#include <new>
#include <vector>

#include "../core/limits.h"
#include "byte_reader.h"
#include "formats.h"

namespace vela {

namespace {

constexpr uint32_t kDcxMagic = 0x3ADE68B1;
constexpr int kMaxPages = 1023;

bool plausible_pcx(const uint8_t *h, size_t n) {
    if (n < 128 || h[0] != 0x0A || h[1] > 5 || h[2] > 1) return false;
    const int bpp = h[3], planes = h[65];
    if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8) return false;
    if (planes < 1 || planes > 4) return false;
    if (bpp == 8 && planes == 2) return false;
    if (bpp > 1 && bpp < 8 && planes != 1) return false;
    return rd_le16(h + 8) >= rd_le16(h + 4) && rd_le16(h + 10) >= rd_le16(h + 6) && rd_le16(h + 66) > 0;
}

// The DCX page offsets; empty when the data isn't a DCX.
std::vector<uint32_t> dcx_pages(const uint8_t *data, size_t size) {
    std::vector<uint32_t> pages;
    if (size < 8 || rd_le32(data) != kDcxMagic) return pages;
    for (int i = 0; i < kMaxPages && 4 + 4 * static_cast<size_t>(i) + 4 <= size; ++i) {
        const uint32_t off = rd_le32(data + 4 + 4 * i);
        if (off == 0) break;
        if (off < 8 || off >= size) continue;
        pages.push_back(off);
    }
    return pages;
}

bool decode_pcx(const uint8_t *data, size_t size, Output &out, DecodeInfo &info) {
    if (!plausible_pcx(data, size)) return false;
    const int bpp = data[3], planes = data[65];
    const bool rle = data[2] == 1;
    const int64_t w = int64_t{rd_le16(data + 8)} - rd_le16(data + 4) + 1;
    const int64_t h = int64_t{rd_le16(data + 10)} - rd_le16(data + 6) + 1;
    const size_t bpl = rd_le16(data + 66);
    if (!dims_ok(w, h) || bpl * 8 < static_cast<uint64_t>(w) * bpp) return false;
    const size_t line = bpl * planes;
    // Raw lines need all their bytes; even RLE needs a byte pair per 63 of them.
    const uint64_t least = rle ? static_cast<uint64_t>(h) * ((line + 62) / 63) * 2 : static_cast<uint64_t>(h) * line;
    if (least > size - 128) return false;

    // Palette: 256 colours after a 0x0C byte at the very end for 8-bit pictures.
    uint8_t pal[256 * 3];
    const bool eight = bpp == 8 && planes == 1;
    if (eight) {
        if (size >= 128 + 769 && data[size - 769] == 0x0C) {
            std::memcpy(pal, data + size - 768, 768);
        } else {
            for (int i = 0; i < 256; ++i) pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = static_cast<uint8_t>(i);
        }
    } else {
        std::memcpy(pal, data + 16, 48);
        if (bpp == 1 && planes == 1) {  // monochrome: black and white, whatever the header says
            std::memset(pal, 0, 3);
            std::memset(pal + 3, 255, 3);
        }
    }
    if (!out.allocate(static_cast<int>(w), static_cast<int>(h))) return false;
    std::vector<uint8_t> buf;
    try {
        buf.resize(line);
    } catch (const std::bad_alloc &) {
        return false;
    }
    ByteReader r(data, size);
    r.seek(128);
    // A run may carry on into the next line (some writers do that); keep it.
    int run = 0;
    uint8_t run_value = 0;
    const size_t end = eight && size >= 128 + 769 && data[size - 769] == 0x0C ? size - 769 : size;
    for (int y = 0; y < h; ++y) {
        if (abort_at_row(y, static_cast<int>(h))) return false;
        for (size_t i = 0; i < line; ++i) {
            if (!rle) {
                if (r.pos() >= end) return false;
                buf[i] = r.u8();
                continue;
            }
            if (run == 0) {
                if (r.pos() >= end) return false;
                const uint8_t b = r.u8();
                if ((b & 0xC0) == 0xC0) {
                    run = b & 0x3F;
                    if (r.pos() >= end) return false;
                    run_value = r.u8();
                    if (run == 0) {  // a zero count writes nothing
                        --i;
                        continue;
                    }
                } else {
                    run = 1;
                    run_value = b;
                }
            }
            buf[i] = run_value;
            --run;
        }
        uint8_t *d = out.row(y);
        for (int64_t x = 0; x < w; ++x, d += 3) {
            if (bpp == 8 && planes >= 3) {
                const uint8_t rr = buf[x], gg = buf[bpl + x], bb = buf[2 * bpl + x];
                const uint32_t a = planes == 4 ? buf[3 * bpl + x] : 255;
                d[0] = over_white(bb, a), d[1] = over_white(gg, a), d[2] = over_white(rr, a);
                continue;
            }
            unsigned idx = 0;
            if (planes == 1) {
                const size_t bit = static_cast<size_t>(x) * bpp;
                idx = (buf[bit >> 3] >> (8 - bpp - (bit & 7))) & ((1u << bpp) - 1);
            } else {  // 1-bit planes: plane p gives bit p of the index
                for (int p = 0; p < planes; ++p) idx |= ((buf[p * bpl + (x >> 3)] >> (7 - (x & 7))) & 1u) << p;
            }
            const uint8_t *c = pal + 3 * idx;
            d[0] = c[2], d[1] = c[1], d[2] = c[0];
        }
    }
    info.width = static_cast<int>(w);
    info.height = static_cast<int>(h);
    return true;
}

bool probe(Source &src) {
    const uint8_t *h = src.head();
    const size_t n = src.head_size();
    if (n >= 8 && rd_le32(h) == kDcxMagic) return true;
    return plausible_pcx(h, n);
}

bool decode(Source &src, const DecodeRequest &req, Output &out, DecodeInfo &info) {
    const uint8_t *data = nullptr;
    size_t size = 0;
    if (!src.bytes(&data, &size)) return false;
    const std::vector<uint32_t> pages = dcx_pages(data, size);
    if (pages.empty()) return (size < 4 || rd_le32(data) != kDcxMagic) && decode_pcx(data, size, out, info);
    const int frame = req.frame >= 0 && req.frame < static_cast<int>(pages.size()) ? req.frame : 0;
    const uint32_t at = pages[static_cast<size_t>(frame)];
    // A page ends where the next one starts (when they are in order), else at the end.
    size_t end = size;
    for (uint32_t p : pages)
        if (p > at && p < end) end = p;
    if (!decode_pcx(data + at, end - at, out, info)) return false;
    info.frame = frame;
    info.frame_count = static_cast<int>(pages.size());
    return true;
}

}  // namespace

const Decoder kPcxDecoder = {"pcx", probe, decode};

}  // namespace vela
