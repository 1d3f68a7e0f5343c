// WMF and EMF holding the picture as one device-independent bitmap drawn at
// its own size (a StretchDIB record), which is what other programs expect of a
// raster saved as a metafile.
#include "encoders.h"

namespace vela {

namespace {

constexpr uint32_t kSrcCopy = 0x00CC0020;

}  // namespace

bool encode_wmf(const Pixels &px, Bytes *out) {
    // Coordinates are signed 16-bit; record sizes are counted in 16-bit words.
    const uint32_t rows = dib_rows_size(px);
    if (px.width > 0x7FFF || px.height > 0x7FFF || rows == 0 || rows > 0x7FFF0000u) return false;
    out->clear();
    out->reserve(64 + 40 + rows);

    // Placeable header: bounding box in logical units, 96 units per inch = pixels.
    put32(out, 0x9AC6CDD7);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(px.width));
    put16(out, static_cast<uint32_t>(px.height));
    put16(out, 96);
    put32(out, 0);
    uint16_t sum = 0;
    for (int i = 0; i < 10; ++i) sum ^= static_cast<uint16_t>((*out)[2 * i] | (*out)[2 * i + 1] << 8);
    put16(out, sum);

    const size_t header_at = out->size();
    put16(out, 1);       // memory metafile
    put16(out, 9);       // header size in words
    put16(out, 0x0300);  // version
    put32(out, 0);       // file size in words, set below
    put16(out, 0);       // objects
    put32(out, 0);       // largest record in words, set below
    put16(out, 0);

    // SETWINDOWORG (0, 0) and SETWINDOWEXT (width, height); parameters are y, x.
    put32(out, 5);
    put16(out, 0x020B);
    put16(out, 0);
    put16(out, 0);
    put32(out, 5);
    put16(out, 0x020C);
    put16(out, static_cast<uint32_t>(px.height));
    put16(out, static_cast<uint32_t>(px.width));

    const uint32_t dib_words = (40 + rows) / 2;
    const uint32_t record_words = 3 + 2 + 1 + 8 + dib_words;
    put32(out, record_words);
    put16(out, 0x0F43);  // META_STRETCHDIB
    put32(out, kSrcCopy);
    put16(out, 0);  // DIB_RGB_COLORS
    put16(out, static_cast<uint32_t>(px.height));  // source height, width, y, x
    put16(out, static_cast<uint32_t>(px.width));
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(px.height));  // destination height, width, y, x
    put16(out, static_cast<uint32_t>(px.width));
    put16(out, 0);
    put16(out, 0);
    append_dib_header(px, out);
    append_dib_rows(px, out);

    put32(out, 3);  // META_EOF
    put16(out, 0);

    const uint32_t words = static_cast<uint32_t>((out->size() - header_at) / 2);
    set32(out, header_at + 6, words);
    set32(out, header_at + 12, record_words);
    return true;
}

bool encode_emf(const Pixels &px, Bytes *out) {
    const uint32_t rows = dib_rows_size(px);
    if (rows == 0 || rows > 0xFFFFFFFFu - 1024) return false;
    out->clear();
    out->reserve(108 + 80 + 40 + rows + 20);
    const uint32_t w = static_cast<uint32_t>(px.width), h = static_cast<uint32_t>(px.height);

    // EMR_HEADER with both extensions (108 bytes). The reference device is a
    // 96-dpi screen, so the frame (0.01 mm) maps back to one pixel per unit.
    put32(out, 1);
    put32(out, 108);
    put32(out, 0), put32(out, 0), put32(out, w - 1), put32(out, h - 1);  // bounds, inclusive
    put32(out, 0), put32(out, 0);
    put32(out, static_cast<uint32_t>((uint64_t{w} * 2540 + 48) / 96));  // frame, inclusive-ish
    put32(out, static_cast<uint32_t>((uint64_t{h} * 2540 + 48) / 96));
    put32(out, 0x464D4520);  // " EMF"
    put32(out, 0x10000);
    put32(out, 0);  // file size, set below
    put32(out, 3);  // records
    put16(out, 1);  // handles (index 0 is reserved)
    put16(out, 0);
    put32(out, 0), put32(out, 0);          // no description
    put32(out, 0);                         // palette entries
    put32(out, 1920), put32(out, 1080);    // reference device in pixels
    put32(out, 508), put32(out, 286);      // ... and in millimetres (96 dpi)
    put32(out, 0), put32(out, 0), put32(out, 0);  // no pixel format, not OpenGL
    put32(out, 508000), put32(out, 285750);       // micrometres

    // EMR_STRETCHDIBITS: fixed part 80 bytes, then the BITMAPINFOHEADER, then the rows.
    put32(out, 81);
    put32(out, 80 + 40 + rows);
    put32(out, 0), put32(out, 0), put32(out, w - 1), put32(out, h - 1);
    put32(out, 0), put32(out, 0);  // destination x, y
    put32(out, 0), put32(out, 0);  // source x, y
    put32(out, w), put32(out, h);  // source size
    put32(out, 80), put32(out, 40);         // bitmap info: offset, size
    put32(out, 120), put32(out, rows);      // bits: offset, size
    put32(out, 0);                          // DIB_RGB_COLORS
    put32(out, kSrcCopy);
    put32(out, w), put32(out, h);  // destination size
    append_dib_header(px, out);
    append_dib_rows(px, out);

    put32(out, 14);  // EMR_EOF
    put32(out, 20);
    put32(out, 0);
    put32(out, 16);
    put32(out, 20);
    set32(out, 48, static_cast<uint32_t>(out->size()));
    return true;
}

}  // namespace vela
