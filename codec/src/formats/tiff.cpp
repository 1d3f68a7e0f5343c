// TIFF through libtiff. Every page is a frame. Pixels come from libtiff's
// RGBA interface, which knows every photometric layout and bit depth libtiff
// reads (gray, palette, RGB, CMYK, YCbCr, 1..16 bits, strips or tiles, any
// compression built into libtiff); it is asked for one band of strips or
// tiles at a time so the abort callback is polled between bands and the
// buffer stays small; on a reduced load the Output reduces each band as it
// comes, so the whole picture is never held. The Orientation tag is reported to the pipeline, which
// turns the picture, instead of letting libtiff flip rows. A strip or tile
// that can't be read (a file cut short) ends the picture there: the rows
// above it are kept and the rest is grey.
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "../core/colour.h"
#include "../core/limits.h"
#include "../core/progress.h"
#include "../core/reason.h"
#include "../core/transform.h"
#include "formats.h"

namespace vela {

namespace {

struct Mem {
    const uint8_t *data;
    uint64_t size, pos;
};

tmsize_t mem_read(thandle_t h, void *buf, tmsize_t n) {
    Mem *m = static_cast<Mem *>(h);
    if (n <= 0 || m->pos >= m->size) return 0;
    uint64_t k = static_cast<uint64_t>(n);
    if (k > m->size - m->pos) k = m->size - m->pos;
    std::memcpy(buf, m->data + m->pos, k);
    m->pos += k;
    return static_cast<tmsize_t>(k);
}
tmsize_t mem_write(thandle_t, void *, tmsize_t) { return -1; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    Mem *m = static_cast<Mem *>(h);
    uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
    // Offsets come from the file: refuse what would wrap, allow past the end
    // (a read there returns nothing).
    if (off > UINT64_MAX - base) return static_cast<toff_t>(-1);
    m->pos = base + off;
    return m->pos;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<Mem *>(h)->size; }
// Lets libtiff read strips straight from our buffer instead of copying them.
int mem_map(thandle_t h, void **base, toff_t *size) {
    Mem *m = static_cast<Mem *>(h);
    *base = const_cast<uint8_t *>(m->data);
    *size = m->size;
    return 1;
}
void mem_unmap(thandle_t, void *, toff_t) {}

// libtiff's messages: kept per handle (the handler answers "handled", so the
// process-wide one is not called), and the process-wide ones are silenced
// once too, for messages that come before a handle exists. The first error is
// the one a failure reports.
struct Messages {
    char first_error[160];
};
int keep_error(TIFF *, void *user, const char *, const char *fmt, va_list ap) {
    Messages *m = static_cast<Messages *>(user);
    if (!m->first_error[0]) {
        std::memcpy(m->first_error, "TIFF: ", 7);
        std::vsnprintf(m->first_error + 6, sizeof m->first_error - 6, fmt, ap);
    }
    return 1;
}
int quiet(TIFF *, void *, const char *, const char *, va_list) { return 1; }

void silence_globals() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

struct TiffCloser {
    void operator()(TIFF *t) const { TIFFClose(t); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions *o) const { TIFFOpenOptionsFree(o); }
};

// Directories read up to this many; a longer chain is cut there.
constexpr int kMaxDirs = 65536;

struct Dir {
    tdir_t index;
    uint32_t w, h;
    bool reduced;  // a lower-resolution copy of the page before it (pyramid level)
};

// Every directory's size and kind, from the first (current after opening).
std::vector<Dir> list_dirs(TIFF *t) {
    std::vector<Dir> dirs;
    do {
        Dir d{TIFFCurrentDirectory(t), 0, 0, false};
        uint32_t kind = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &d.w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &d.h);
        if (TIFFGetField(t, TIFFTAG_SUBFILETYPE, &kind)) d.reduced = (kind & FILETYPE_REDUCEDIMAGE) != 0;
        if (dirs.empty()) d.reduced = false;  // the first directory is always a page
        dirs.push_back(d);
    } while (static_cast<int>(dirs.size()) < kMaxDirs && TIFFReadDirectory(t));
    return dirs;
}

// For a reduced load: the smallest pyramid level after the page that still
// covers the fitted size and has the page's proportions, else the page itself.
size_t pick_level(const std::vector<Dir> &dirs, size_t page, Size fit) {
    const Dir &p = dirs[page];
    size_t best = page;
    for (size_t i = page + 1; i < dirs.size() && dirs[i].reduced; ++i) {
        const Dir &l = dirs[i];
        if (l.w < static_cast<uint32_t>(fit.w) || l.h < static_cast<uint32_t>(fit.h)) continue;
        // Same shape within a pixel of rounding: a differently cropped
        // thumbnail is not a level of this page.
        const uint64_t a = uint64_t{l.w} * p.h, b = uint64_t{l.h} * p.w, slack = std::max(p.w, p.h);
        if ((a > b ? a - b : b - a) > slack) continue;
        if (uint64_t{l.w} * l.h < uint64_t{dirs[best].w} * dirs[best].h) best = i;
    }
    return best;
}

// 16-bit CMYK, which libtiff's RGBA interface leaves out; plain ink values,
// the same simple conversion libtiff uses for 8-bit CMYK.
bool read_cmyk16(TIFF *t, uint32_t w, uint32_t h, uint16_t spp, int orientation, Output &out,
                 const Messages &msg) {
    const tmsize_t line = TIFFScanlineSize(t);
    if (line <= 0 || static_cast<uint64_t>(line) < static_cast<uint64_t>(w) * spp * 2) return false;
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[static_cast<size_t>(line)]);
    if (!buf || !out.allocate(static_cast<int>(w), static_cast<int>(h), orientation)) return false;
    for (uint32_t y = 0; y < h; ++y) {
        if (y % 32 == 0 && should_abort(y, h)) return false;
        if (TIFFReadScanline(t, buf.get(), y, 0) < 0) return out.keep_partial(static_cast<int>(y), msg.first_error);
        const uint16_t *s = reinterpret_cast<const uint16_t *>(buf.get());  // host order after libtiff
        uint8_t *d = out.row(static_cast<int>(y));
        for (uint32_t x = 0; x < w; ++x, s += spp, d += 3) {
            const uint32_t k = 255 - (s[3] >> 8);
            d[0] = static_cast<uint8_t>((255 - (s[2] >> 8)) * k / 255);
            d[1] = static_cast<uint8_t>((255 - (s[1] >> 8)) * k / 255);
            d[2] = static_cast<uint8_t>((255 - (s[0] >> 8)) * k / 255);
        }
    }
    return true;
}

// Pixels of `rows` rows of an RGBA raster to the Output from row y.
void put_rows(const uint32_t *raster, uint32_t w, uint32_t y, uint32_t rows, Output &out, bool alpha) {
    for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t *s = raster + static_cast<size_t>(r) * w;
        uint8_t *d = out.row(static_cast<int>(y + r));
        if (!alpha) {
            // Every pixel opaque: the bytes as they are (a third of a large decode otherwise).
            for (uint32_t x = 0; x < w; ++x, d += 3) {
                const uint32_t p = s[x];
                d[0] = static_cast<uint8_t>(TIFFGetB(p));
                d[1] = static_cast<uint8_t>(TIFFGetG(p));
                d[2] = static_cast<uint8_t>(TIFFGetR(p));
            }
            out.rows_done(static_cast<int>(y + r + 1));  // reduced while the row is in the cache
            continue;
        }
        for (uint32_t x = 0; x < w; ++x, d += 3) {
            // Premultiplied alpha: over white is colour + (255 - alpha).
            const uint32_t p = s[x], a = TIFFGetA(p), lift = 255 - a;
            const uint32_t b = TIFFGetB(p) + lift, g = TIFFGetG(p) + lift, rr = TIFFGetR(p) + lift;
            d[0] = static_cast<uint8_t>(b > 255 ? 255 : b);
            d[1] = static_cast<uint8_t>(g > 255 ? 255 : g);
            d[2] = static_cast<uint8_t>(rr > 255 ? 255 : rr);
        }
        out.rows_done(static_cast<int>(y + r + 1));
    }
}

bool get_rows(TIFFRGBAImage &img, uint32_t *raster, uint32_t w, uint32_t y, uint32_t rows) {
    img.row_offset = static_cast<int>(y);
    img.col_offset = 0;
    return TIFFRGBAImageGet(&img, raster, w, rows) != 0;
}

// Decodes the current directory; `orientation` is its page's tag.
bool read_page(TIFF *t, int orientation, Output &out, const Messages &msg, const DecodeInfo &page) {
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h)) return false;

    uint16_t photometric = 0, bits = 0, spp = 1, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    if (photometric == PHOTOMETRIC_SEPARATED && bits == 16 && spp >= 4 && planar == PLANARCONFIG_CONTIG &&
        !TIFFIsTiled(t))
        return dims_ok(w, h) && read_cmyk16(t, w, h, spp, orientation, out, msg);
    // Bands of rows in order: a reduced load reduces them as they come.
    if (!out.size_ok(w, h, true)) return false;

    char emsg[1024] = "";
    if (!TIFFRGBAImageOK(t, emsg)) {
        fail_reason(VELA_REASON_UNSUPPORTED, "TIFF: %s", emsg);
        return false;
    }
    TIFFRGBAImage img;
    // Stop on error: a strip that fails to read ends the picture there, it
    // doesn't turn into a grey band between good ones.
    if (!TIFFRGBAImageBegin(&img, t, 1, emsg)) {
        fail_reason(VELA_REASON_DAMAGED, "TIFF: %s", emsg);
        return false;
    }
    struct End {
        TIFFRGBAImage *i;
        ~End() { TIFFRGBAImageEnd(i); }
    } end{&img};
    // Rows in stored order, top first: the pipeline applies the orientation.
    img.req_orientation = ORIENTATION_TOPLEFT;
    img.orientation = ORIENTATION_TOPLEFT;

    // A band is a whole number of strips or tile rows, so each is decoded once.
    uint32_t unit = 0;
    if (TIFFIsTiled(t)) TIFFGetField(t, TIFFTAG_TILELENGTH, &unit);
    else TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &unit);
    if (unit == 0 || unit > h) unit = h;
    uint32_t band = unit;
    while (band < 64 && band < h) band += unit;
    if (band > h) band = h;
    size_t cells = 0;
    if (!mul_ok(static_cast<size_t>(w), band, &cells)) return false;
    std::unique_ptr<uint32_t[]> raster(new (std::nothrow) uint32_t[cells]);
    if (!raster) {
        fail_reason(VELA_REASON_NO_MEMORY, "out of memory");
        return false;
    }
    // put_rows hands over each row as it is written: a ring of one row.
    if (!out.allocate_rows(static_cast<int>(w), static_cast<int>(h), orientation, 1, page.width, page.height))
        return false;

    for (uint32_t y = 0; y < h; y += band) {
        if (should_abort(y, h)) return false;
        const uint32_t rows = h - y < band ? h - y : band;
        if (!get_rows(img, raster.get(), w, y, rows)) {
            // Which strips of the band still read: those are kept.
            uint32_t good = y;
            for (uint32_t u = y; u < y + rows; u += unit) {
                const uint32_t n = std::min(unit, y + rows - u);
                if (!get_rows(img, raster.get() + static_cast<size_t>(u - y) * w, w, u, n)) break;
                good = u + n;
            }
            put_rows(raster.get(), w, y, good - y, out, img.alpha != 0);
            return out.keep_partial(static_cast<int>(good), msg.first_error);
        }
        put_rows(raster.get(), w, y, rows, out, img.alpha != 0);
    }
    return true;
}

bool probe(Source &src) {
    const uint8_t *p = src.head();
    if (src.head_size() < 4) return false;
    return (p[0] == 'I' && p[1] == 'I' && (p[2] == 42 || p[2] == 43) && p[3] == 0) ||
           (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && (p[3] == 42 || p[3] == 43));
}

bool decode(Source &src, const DecodeRequest &req, Output &out, DecodeInfo &info) {
    silence_globals();
    Messages msg{};
    Mem mem{nullptr, 0, 0};
    size_t size = 0;
    if (!src.bytes(&mem.data, &size)) return false;
    mem.size = size;
    std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
    if (!opts) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), keep_error, &msg);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), quiet, nullptr);
    // No single allocation beyond what the largest allowed picture needs:
    // a hostile strip size can't ask for more.
    const uint64_t cap = pixel_budget() * 8 + (64u << 20);
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), static_cast<tmsize_t>(cap > INT64_MAX / 2 ? INT64_MAX / 2 : cap));
    std::unique_ptr<TIFF, TiffCloser> t(TIFFClientOpenExt(src.path().c_str(), "r", &mem, mem_read, mem_write,
                                                          mem_seek, mem_close, mem_size, mem_map, mem_unmap,
                                                          opts.get()));
    if (!t) {
        fail_reason(VELA_REASON_DAMAGED, "%s", msg.first_error[0] ? msg.first_error : "TIFF: no readable directory");
        return false;
    }
    // Pages are the frames; pyramid levels belong to the page before them.
    const std::vector<Dir> dirs = list_dirs(t.get());
    std::vector<size_t> pages;
    for (size_t i = 0; i < dirs.size(); ++i)
        if (!dirs[i].reduced) pages.push_back(i);
    const int frame = req.frame > 0 && static_cast<size_t>(req.frame) < pages.size() ? req.frame : 0;
    const size_t page = pages[static_cast<size_t>(frame)];
    if (!TIFFSetDirectory(t.get(), dirs[page].index)) return false;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_ORIENTATION, &orientation);
    // The page's profile (a reduced level read below may not repeat it). The
    // pipeline applies it to RGB pages only; CMYK goes through libtiff's formula.
    uint32_t icc_size = 0;
    const uint8_t *icc = nullptr;
    if (colour_management() && TIFFGetField(t.get(), TIFFTAG_ICCPROFILE, &icc_size, &icc) && icc &&
        icc_size > 0 && icc_size <= (64u << 20))
        out.colour().icc.assign(icc, icc + icc_size);
    info.width = static_cast<int>(dirs[page].w);
    info.height = static_cast<int>(dirs[page].h);
    info.frame = frame;
    info.frame_count = static_cast<int>(pages.size());
    size_t level = page;
    if (req.reduced() && out.size_ok(info.width, info.height, true)) {
        const Size b = stored_bound(req.bound_w, req.bound_h, orientation);
        level = pick_level(dirs, page, fit_size(info.width, info.height, b.w, b.h));
    }
    if (level != page && !TIFFSetDirectory(t.get(), dirs[level].index)) return false;
    // From here on the errors are about this page's pixels: a later
    // directory that was cut off says nothing about them.
    msg.first_error[0] = 0;
    if (read_page(t.get(), orientation, out, msg, info)) return true;
    if (msg.first_error[0]) fail_reason(VELA_REASON_DAMAGED, "%s", msg.first_error);
    return false;
}

}  // namespace

const Decoder kTiffDecoder = {"tiff", probe, decode};

}  // namespace vela
