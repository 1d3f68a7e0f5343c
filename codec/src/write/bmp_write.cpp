// BMP: a 24-bit BI_RGB DIB, bottom-up, the form every reader takes.
#include "encoders.h"

namespace vela {

uint32_t dib_rows_size(const Pixels &px) {
    const uint64_t row = (static_cast<uint64_t>(px.width) * 3 + 3) & ~uint64_t{3};
    const uint64_t all = row * static_cast<uint64_t>(px.height);
    return all > 0xFFFF0000u ? 0 : static_cast<uint32_t>(all);  // 0 = too big for the format
}

void append_dib_header(const Pixels &px, Bytes *out) {
    put32(out, 40);
    put32(out, static_cast<uint32_t>(px.width));
    put32(out, static_cast<uint32_t>(px.height));  // positive: bottom-up
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);  // BI_RGB
    put32(out, dib_rows_size(px));
    put32(out, 2835);  // 72 dpi
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
}

void append_dib_rows(const Pixels &px, Bytes *out) {
    const size_t row = static_cast<size_t>(px.width) * 3;
    const size_t pad = (4 - row % 4) % 4;
    for (int y = px.height - 1; y >= 0; --y) {
        const uint8_t *r = px.row(y);
        out->insert(out->end(), r, r + row);
        out->insert(out->end(), pad, 0);
    }
}

bool encode_bmp(const Pixels &px, Bytes *out) {
    const uint32_t rows = dib_rows_size(px);
    if (rows == 0 || rows > 0xFFFFFFFFu - 54) return false;
    out->clear();
    out->reserve(54 + rows);
    out->push_back('B');
    out->push_back('M');
    put32(out, 54 + rows);
    put32(out, 0);
    put32(out, 54);
    append_dib_header(px, out);
    append_dib_rows(px, out);
    return true;
}

}  // namespace vela
