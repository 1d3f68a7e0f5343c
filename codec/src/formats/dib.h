// The one reader of device-independent bitmaps, behind BMP files, icons and
// the bitmaps inside WMF and EMF records: info headers of every size
// (OS/2 1.x 12 bytes, OS/2 2.x 16..64, Windows 40, 52, 56, 108, 124),
// 1, 4, 8, 16, 24 and 32 bits, palettes, RLE4 and RLE8, bit fields with or
// without an alpha mask, bottom-up and top-down rows. The containers differ
// only in where the parts lie: a BMP file points at its rows, an icon or a
// metafile record packs them after the palette (or gives them separately).
// Every length read from the data is checked before use.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vela {

enum DibCompression : uint32_t { kDibRgb = 0, kDibRle8 = 1, kDibRle4 = 2, kDibBitfields = 3, kDibAlphaBitfields = 6 };

// One channel of a bit-field pixel: where it sits and how to widen it to 8 bits.
struct DibField {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;  // mask >> shift; 0 when the channel is absent
    void set(uint32_t m);
    uint8_t get(uint32_t v, uint8_t absent) const;
};

// What the info header (and the masks after a 40-byte one) says.
struct DibHeader {
    uint32_t size = 0;           // of the info header
    int width = 0, height = 0;   // height as shown: an icon's AND-mask half is not counted
    bool top_down = false;
    int bpp = 0;
    uint32_t compression = kDibRgb;
    DibField r, g, b, a;         // 16 and 32 bits
    bool alpha = false;          // `a` is a channel (its values may still all be zero)
    int palette_entry_size = 4;  // 3 after an OS/2 1.x header
    uint32_t palette_used = 0;   // entries the header declares, at most 1 << bpp; 0 above 8 bits
    size_t tables_at = 0;        // where the palette starts, from the header's start
};

// True for an info-header size this reader knows.
bool dib_known_header(uint32_t size);

// Reads the info header at `p` (`n` bytes available). `icon`: the height
// counts the colour rows and the AND mask below them; 32-bit icons without
// bit fields keep alpha in the fourth byte. False on anything malformed or
// unsupported (JPEG/PNG inside, OS/2 Huffman and RLE24, CMYK), and when the
// size exceeds the pixel budget, or with `streamed` (rows reduced as they
// come) the larger limit of stream_dims_ok.
bool dib_read_header(const uint8_t *p, size_t n, bool icon, DibHeader *h, bool streamed = false);

// A DIB with its parts located, ready to decode.
struct Dib {
    DibHeader h;
    uint8_t palette[256][3] = {};  // blue, green, red
    int palette_count = 0;         // entries present (a palette cut short keeps those it has)
    const uint8_t *bits = nullptr;
    size_t bits_size = 0;
    bool alpha = false;            // h.alpha and some pixel's alpha is not zero
};

// Locates the parts of the DIB whose header starts at `hdr`, `hdr_size`
// bytes available from there (the palette follows the header and its masks).
// The rows are at `bits` (`bits_size` bytes) when given, else right after
// the palette. `icon` as for dib_read_header.
bool dib_open(const uint8_t *hdr, size_t hdr_size, const uint8_t *bits, size_t bits_size, bool icon, Dib *d);

// Decodes the rows in the order the data holds them (bottom-up unless
// h.top_down): `row(y, bgra)` receives row y of the picture (0 the top) as
// width * 4 bytes (alpha 255 unless d.alpha) and answers false to stop. False
// when the rows are truncated, an index lies past the palette, the caller
// stopped or the decode was aborted. RLE pixels the stream skips take palette
// entry 0.
using DibRow = std::function<bool(int y, const uint8_t *bgra)>;
bool dib_rows(const Dib &d, const DibRow &row);

// For a DIB whose rows are read from a file as they are decoded (a BMP file):
// dib_open without the rows, which are `bits_size` bytes at some place of the
// file (d.bits stays null, d.alpha false until dib_any_alpha says).
bool dib_open_header(const uint8_t *hdr, size_t hdr_size, uint64_t bits_size, bool icon, Dib *d,
                     bool streamed = false);
// Whether the rows `r` stands at the start of have an alpha value that is not
// zero (see Dib::alpha). Reads them all when none has.
class FileCursor;
bool dib_any_alpha(const Dib &d, FileCursor &r);
// dib_rows reading the rows from `r`, which stands at their start.
bool dib_rows(const Dib &d, FileCursor &r, const DibRow &row);

struct DibPicture {
    int width = 0, height = 0;
    int depth = 0;                 // bits per pixel as stored
    std::vector<uint8_t> bgra;     // top-down, 4 bytes per pixel
    bool alpha = false;            // bgra's alpha is meaningful
};

// Reads the width, height (for an icon: both halves) and depth of a header.
bool dib_peek(const uint8_t *hdr, size_t size, int *w, int *h, int *depth);

// dib_open and dib_rows into a picture in memory. An icon without alpha
// takes its transparency from the AND mask after the rows (1 = transparent);
// one whose mask was cut off is shown opaque.
bool dib_decode(const uint8_t *hdr, size_t hdr_size, const uint8_t *bits, size_t bits_size, bool icon,
                DibPicture *out);

}  // namespace vela
