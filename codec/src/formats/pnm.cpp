// Netpbm P1..P6 (own code): plain and raw bitmaps, graymaps and pixmaps,
// maxval up to 65535 (two bytes per sample, most significant first, above
// 255), every sample scaled from its maxval to 0..255. A sample above the
// maxval makes the file invalid. Rows are read from the file as they are
// handed over, so a reduced load holds neither the file nor the whole picture.
#include <new>
#include <vector>

#include "../core/limits.h"
#include "byte_reader.h"
#include "file_cursor.h"
#include "formats.h"

namespace vela {

namespace {

bool space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips blanks and comments, then reads a decimal number (at most 9 digits).
bool number(FileCursor &r, uint32_t *v) {
    for (;;) {
        const int c = r.peek();
        if (c < 0) return false;
        if (space(static_cast<uint8_t>(c))) {
            r.u8();
        } else if (c == '#') {
            for (int k = r.peek(); k >= 0 && k != '\n' && k != '\r'; k = r.peek()) r.u8();
        } else {
            break;
        }
    }
    uint32_t x = 0;
    int digits = 0;
    for (int c = r.peek(); c >= '0' && c <= '9'; c = r.peek()) {
        if (++digits > 9) return false;
        x = x * 10 + (r.u8() - '0');
    }
    *v = x;
    return digits > 0;
}

bool probe(Source &src) {
    const uint8_t *h = src.head();
    return src.head_size() >= 3 && h[0] == 'P' && h[1] >= '1' && h[1] <= '6' && space(h[2]);
}

bool decode(Source &src, const DecodeRequest &, Output &out, DecodeInfo &info) {
    FileInput in;
    if (src.head_size() < 3 || !in.open(src.path())) return false;
    FileCursor r(in);
    if (!r.skip(2)) return false;
    const int kind = src.head()[1] - '0';
    const bool plain = kind <= 3;
    const bool bits = kind == 1 || kind == 4;
    const int channels = (kind == 3 || kind == 6) ? 3 : 1;
    uint32_t w = 0, h = 0, maxval = 1;
    if (!number(r, &w) || !number(r, &h)) return false;
    if (!bits && (!number(r, &maxval) || maxval == 0 || maxval > 65535)) return false;
    if (!out.size_ok(w, h, true)) return false;
    if (!plain) {
        // Exactly one blank between the header and the raster.
        if (!r.left() || !space(r.u8())) return false;
        const uint64_t bytes_per = maxval > 255 ? 2 : 1;
        const uint64_t row = bits ? (uint64_t{w} + 7) / 8 : uint64_t{w} * channels * bytes_per;
        if (row * h > r.left()) return false;
    } else if (uint64_t{w} * h * channels > r.left()) {
        return false;  // a plain sample takes at least one character
    }
    if (!out.allocate_rows(static_cast<int>(w), static_cast<int>(h), 1, 1)) return false;

    // maxval -> 255 table for the common sizes; 16-bit samples are computed.
    std::vector<uint8_t> scale;
    if (!bits) {
        try {
            scale.resize(maxval + 1);
        } catch (const std::bad_alloc &) {
            return false;
        }
        for (uint32_t v = 0; v <= maxval; ++v) scale[v] = static_cast<uint8_t>((v * 255u + maxval / 2) / maxval);
    }
    for (uint32_t y = 0; y < h; ++y) {
        if (abort_at_row(static_cast<int>(y), static_cast<int>(h))) return false;
        uint8_t *d = out.row(static_cast<int>(y));
        if (bits) {
            uint8_t byte = 0;
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t v = 0;
                if (plain) {
                    // Plain bitmaps need no blanks between the digits.
                    uint8_t c = 0;
                    for (;;) {
                        if (!r.left()) return false;
                        c = r.u8();
                        if (c == '#') {
                            while (r.left() && c != '\n') c = r.u8();
                        } else if (!space(c)) {
                            break;
                        }
                    }
                    if (c != '0' && c != '1') return false;
                    v = c - '0';
                } else {
                    if ((x & 7) == 0) byte = r.u8();
                    v = (byte >> (7 - (x & 7))) & 1;
                }
                const uint8_t g = v ? 0 : 255;  // 1 is black
                d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = g;
            }
            if (!r.ok()) return false;
            out.rows_done(static_cast<int>(y) + 1);
            continue;
        }
        if (!plain) {
            // A raw row at once: the samples of a huge picture cost a table look-up each.
            const size_t bytes_per = maxval > 255 ? 2 : 1;
            const uint8_t *p = r.take(static_cast<uint64_t>(w) * channels * bytes_per);
            if (!p) return false;
            if (channels == 3 && bytes_per == 1) {
                for (uint32_t x = 0; x < w; ++x, p += 3, d += 3) {
                    if (p[0] > maxval || p[1] > maxval || p[2] > maxval) return false;
                    d[0] = scale[p[2]], d[1] = scale[p[1]], d[2] = scale[p[0]];
                }
            } else {
                for (uint32_t x = 0; x < w; ++x, d += 3) {
                    uint8_t s[3];
                    for (int c = 0; c < channels; ++c, p += bytes_per) {
                        const uint32_t v = bytes_per == 2 ? rd_be16(p) : p[0];
                        if (v > maxval) return false;
                        s[c] = scale[v];
                    }
                    if (channels == 1) s[1] = s[2] = s[0];
                    d[0] = s[2], d[1] = s[1], d[2] = s[0];
                }
            }
            out.rows_done(static_cast<int>(y) + 1);
            continue;
        }
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t s[3];
            for (int c = 0; c < channels; ++c) {
                uint32_t v = 0;
                if (!number(r, &v) || v > maxval) return false;
                s[c] = scale[v];
            }
            if (channels == 1) s[1] = s[2] = s[0];
            d[3 * x] = s[2], d[3 * x + 1] = s[1], d[3 * x + 2] = s[0];
        }
        if (!r.ok()) return false;
        out.rows_done(static_cast<int>(y) + 1);
    }
    info.width = static_cast<int>(w);
    info.height = static_cast<int>(h);
    return true;
}

}  // namespace

const Decoder kPnmDecoder = {"pnm", probe, decode};

}  // namespace vela
