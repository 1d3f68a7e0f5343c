// TIFF through libtiff: one 8-bit RGB page. The quality value picks the
// compression (documented in velaimage.h):
//   0 none, 1 JPEG at quality 50, 2 JPEG at quality 75, 3 PackBits,
//   4 LZW with horizontal prediction, 5 Deflate with horizontal prediction;
//   any other value LZW.
#include <tiffio.h>

#include <cstring>
#include <new>
#include <vector>

#include "encoders.h"

namespace vela {

namespace {

// libtiff writes through these callbacks into memory; save.cpp then replaces
// the target atomically like every other format.
struct MemFile {
    Bytes *buf;
    uint64_t pos = 0;
};

tsize_t mem_read(thandle_t h, tdata_t dst, tsize_t n) {
    auto *m = static_cast<MemFile *>(h);
    if (n < 0 || m->pos >= m->buf->size()) return 0;
    size_t take = static_cast<size_t>(n);
    if (take > m->buf->size() - m->pos) take = m->buf->size() - static_cast<size_t>(m->pos);
    std::memcpy(dst, m->buf->data() + m->pos, take);
    m->pos += take;
    return static_cast<tsize_t>(take);
}

tsize_t mem_write(thandle_t h, tdata_t src, tsize_t n) {
    auto *m = static_cast<MemFile *>(h);
    if (n < 0) return -1;
    const uint64_t end = m->pos + static_cast<uint64_t>(n);
    if (end > 0xFFFFFFF0u) return -1;  // classic TIFF offsets are 32 bits
    try {
        if (end > m->buf->size()) m->buf->resize(static_cast<size_t>(end));
    } catch (const std::bad_alloc &) {
        return -1;
    }
    std::memcpy(m->buf->data() + m->pos, src, static_cast<size_t>(n));
    m->pos = end;
    return n;
}

toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto *m = static_cast<MemFile *>(h);
    uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->buf->size() : 0;
    m->pos = base + off;
    return m->pos;
}

int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemFile *>(h)->buf->size(); }
int mem_map(thandle_t, tdata_t *, toff_t *) { return 0; }
void mem_unmap(thandle_t, tdata_t, toff_t) {}

// Per-handle message handlers: answering 1 keeps libtiff from printing (a
// failed write is reported by the result), with no process-wide setting.
int quiet(TIFF *, void *, const char *, const char *, va_list) { return 1; }

}  // namespace

bool encode_tiff(const Pixels &px, int quality, Bytes *out) {
    out->clear();
    MemFile mem{out};
    TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
    if (!opts) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, quiet, nullptr);
    TIFF *tif = TIFFClientOpenExt("memory", "w", &mem, mem_read, mem_write, mem_seek, mem_close, mem_size,
                                  mem_map, mem_unmap, opts);
    TIFFOpenOptionsFree(opts);
    if (!tif) return false;
    uint16_t compression = COMPRESSION_LZW;
    int jpeg_quality = 0;
    switch (quality) {
    case 0: compression = COMPRESSION_NONE; break;
    case 1: compression = COMPRESSION_JPEG, jpeg_quality = 50; break;
    case 2: compression = COMPRESSION_JPEG, jpeg_quality = 75; break;
    case 3: compression = COMPRESSION_PACKBITS; break;
    case 5: compression = COMPRESSION_ADOBE_DEFLATE; break;
    default: break;
    }
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(px.width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(px.height)) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    uint32_t rows_per_strip = 64;
    if (ok && compression == COMPRESSION_JPEG) {
        // YCbCr 4:2:0 inside, RGB at the interface: the usual JPEG-in-TIFF.
        ok = TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR) &&
             TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 2) &&
             TIFFSetField(tif, TIFFTAG_JPEGQUALITY, jpeg_quality) &&
             TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    } else if (ok) {
        ok = TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        if (ok && (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE))
            ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        rows_per_strip = TIFFDefaultStripSize(tif, 0);
    }
    ok = ok && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    std::vector<uint8_t> rgb;
    try {
        rgb.resize(static_cast<size_t>(px.width) * 3);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    for (int y = 0; ok && y < px.height; ++y) {
        const uint8_t *r = px.row(y);
        for (int x = 0; x < px.width; ++x) {
            rgb[3 * x] = r[3 * x + 2];
            rgb[3 * x + 1] = r[3 * x + 1];
            rgb[3 * x + 2] = r[3 * x];
        }
        ok = TIFFWriteScanline(tif, rgb.data(), static_cast<uint32_t>(y), 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    return ok;
}

}  // namespace vela
