// BMP files: a 14-byte file header, then a DIB read by the shared reader
// (dib.h) with its rows where the file header points. Pixels with alpha are
// shown over white. The rows are read from the file as they are handed over,
// in the order it stores them (mostly bottom-up): a reduced load holds
// neither the file nor the whole picture.
#include <cstring>

#include "../core/limits.h"
#include "../core/reason.h"
#include "byte_reader.h"
#include "dib.h"
#include "file_cursor.h"
#include "formats.h"

namespace vela {

namespace {

constexpr size_t kFileHeader = 14;

bool probe(Source &src) {
    const uint8_t *p = src.head();
    return src.head_size() >= 18 && p[0] == 'B' && p[1] == 'M' && dib_known_header(rd_le32(p + 14));
}

bool decode(Source &src, const DecodeRequest &req, Output &out, DecodeInfo &info) {
    // The info header and palette (at most 1164 bytes) lie in the file's first bytes.
    const uint8_t *data = src.head();
    const size_t head = src.head_size();
    FileInput in;
    if (head < kFileHeader + 12 || data[0] != 'B' || data[1] != 'M' || !in.open(src.path())) return false;
    const uint64_t size = in.size();
    // The rows start where the file header says, after the info header, inside the file.
    const uint32_t off = rd_le32(data + 10);
    if (off < kFileHeader + static_cast<uint64_t>(rd_le32(data + kFileHeader)) || off >= size) return false;
    Dib dib;
    const bool reduced = req.bound_w > 0 || req.bound_h > 0;
    if (!dib_open_header(data + kFileHeader, head - kFileHeader, size - off, false, &dib, reduced)) return false;
    const uint64_t pixels = uint64_t(dib.h.width) * static_cast<uint64_t>(dib.h.height);
    const bool rle = dib.h.compression == kDibRle4 || dib.h.compression == kDibRle8;
    if (rle && pixels > pixel_budget() && (pixels + 254) / 255 * 2 > size - off) {
        // Over the budget only a reduction row by row opens the picture. Run
        // codes may end it at once (the rest takes palette entry 0), so a few
        // bytes could cost the time of billions of pixels: such a picture
        // needs at least the data of its pixels at the best ratio (255 in a
        // run of two bytes).
        fail_reason(VELA_REASON_DAMAGED, "%dx%d pixels in %llu bytes of run-length data", dib.h.width,
                    dib.h.height, static_cast<unsigned long long>(size - off));
        return false;
    }
    if (dib.h.alpha) {
        FileCursor scan(in, off);
        dib.alpha = dib_any_alpha(dib, scan);
    }
    info.width = dib.h.width;
    info.height = dib.h.height;
    if (!out.allocate_rows(dib.h.width, dib.h.height, 1, 1, 0, 0, !dib.h.top_down)) return false;
    const bool alpha = dib.alpha;
    const int w = dib.h.width;
    int rows = 0;
    FileCursor r(in, off);
    return dib_rows(dib, r, [&](int y, const uint8_t *s) {
        uint8_t *d = out.row(y);
        if (alpha) {
            for (int x = 0; x < w; ++x, s += 4, d += 3)
                d[0] = over_white(s[0], s[3]), d[1] = over_white(s[1], s[3]), d[2] = over_white(s[2], s[3]);
        } else {
            for (int x = 0; x < w; ++x, s += 4, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
        }
        out.rows_done(++rows);
        return true;
    });
}

}  // namespace

const Decoder kBmpDecoder = {"bmp", probe, decode};

}  // namespace vela
