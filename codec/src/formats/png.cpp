// PNG through libpng, row by row into the Output (whole-picture buffer only
// for Adam7 interlace), which on a reduced load reduces the rows as they come. Palette pictures are expanded here rather than by
// libpng so that an index past the palette is caught: libpng would quietly
// paint it black. When the data breaks off (a file cut short, a bad CRC, a
// bad index) the rows decoded so far are kept and the rest is grey; an
// interlaced file is read in libpng's "rectangle" mode, so that after its
// first pass every row holds a coarse copy of the picture.
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <png.h>

#include "../core/colour.h"
#include "../core/limits.h"
#include "../core/progress.h"
#include "../core/reason.h"
#include "formats.h"

namespace vela {

namespace {

constexpr int kBand = 16;

struct Palette {
    int count;
    uint8_t bgra[256][4];
};

// Plain C members only: libpng leaves through longjmp. cleanup() is safe twice.
struct Job {
    png_structp png;
    png_infop info;
    FILE *file;
    uint8_t *row;   // one row as libpng delivers it
    uint8_t *full;  // the whole picture, interlaced files only
    // What decode() needs to keep the rows of a decode that broke off.
    Palette pal;
    int channels;
    size_t rowbytes;
    bool reading;  // the Output is allocated and rows are being read
    bool aborted;  // stopped by the caller: nothing is kept
    bool pixels;   // every row decoded
    int pass;      // interlace pass being read
    int rows;      // rows complete (in the current pass when interlaced)
    char error[96];
    void cleanup() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        png = nullptr;
        info = nullptr;
        if (file) std::fclose(file);
        file = nullptr;
        std::free(row);
        std::free(full);
        row = full = nullptr;
    }
};

[[noreturn]] void on_error(png_structp png, png_const_charp msg) {
    Job *job = static_cast<Job *>(png_get_error_ptr(png));
    if (job->file && std::feof(job->file))
        std::snprintf(job->error, sizeof job->error, "PNG: the file ends early");
    else
        std::snprintf(job->error, sizeof job->error, "PNG: %s", msg ? msg : "error");
    png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// One delivered row to BGR. `channels` is 1 (palette index), 3 (BGR) or 4 (BGRA).
bool convert_row(const uint8_t *s, uint8_t *d, int w, int channels, const Palette &pal) {
    if (channels == 3) {
        std::memcpy(d, s, static_cast<size_t>(w) * 3);
    } else if (channels == 4) {
        for (int x = 0; x < w; ++x, s += 4, d += 3) {
            const uint32_t a = s[3];
            d[0] = over_white(s[0], a);
            d[1] = over_white(s[1], a);
            d[2] = over_white(s[2], a);
        }
    } else {
        for (int x = 0; x < w; ++x, d += 3) {
            const int i = s[x];
            if (i >= pal.count) return false;
            const uint8_t *c = pal.bgra[i];
            d[0] = over_white(c[0], c[3]);
            d[1] = over_white(c[1], c[3]);
            d[2] = over_white(c[2], c[3]);
        }
    }
    return true;
}

// What the file says about its colour space: sRGB, an ICC profile, or
// chromaticities and gamma. A lone gAMA of 1/2.2 (written by many encoders
// for plain sRGB) or lone sRGB primaries change nothing.
void read_colour_chunks(png_structp png, png_infop pi, ColourInfo &c) {
    int intent = 0;
    if (png_get_sRGB(png, pi, &intent)) {
        c.srgb = true;
        return;
    }
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 size = 0;
    if (png_get_iCCP(png, pi, &name, &compression, &profile, &size) && profile && size > 0) {
        c.icc.assign(profile, profile + size);
        return;
    }
    double gamma = 0;
    const bool has_gamma = png_get_gAMA(png, pi, &gamma) && gamma > 0.01 && gamma < 100;
    double wx = 0, wy = 0, rx = 0, ry = 0, gx = 0, gy = 0, bx = 0, by = 0;
    const bool has_chrm = png_get_cHRM(png, pi, &wx, &wy, &rx, &ry, &gx, &gy, &bx, &by) &&
                          wx > 0 && wy > 0 && rx > 0 && ry > 0 && gx > 0 && gy > 0 && bx > 0 && by > 0 &&
                          wx < 1 && wy < 1 && rx < 1 && ry < 1 && gx < 1 && gy < 1 && bx < 1 && by < 1;
    auto near = [](double a, double b) { return std::fabs(a - b) < 0.0005; };
    const bool srgb_gamma = !has_gamma || near(gamma, 1 / 2.2);
    const bool srgb_chrm = !has_chrm || (near(wx, 0.3127) && near(wy, 0.329) && near(rx, 0.64) && near(ry, 0.33) &&
                                         near(gx, 0.3) && near(gy, 0.6) && near(bx, 0.15) && near(by, 0.06));
    if (srgb_gamma && srgb_chrm) return;
    if (has_gamma) c.gamma = gamma;
    if (has_chrm) {
        c.white[0] = wx, c.white[1] = wy;
        c.red[0] = rx, c.red[1] = ry;
        c.green[0] = gx, c.green[1] = gy;
        c.blue[0] = bx, c.blue[1] = by;
    }
}

// The decode proper; no C++ object with a destructor lives in this frame.
bool run(Job &job, Output &out, DecodeInfo &info) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_structp png = job.png;
    png_infop pi = job.info;
    // libpng's own limits, before it reads a byte: the size is checked again
    // against the pixel budget below, and no ancillary chunk may hog memory.
    png_set_user_limits(png, 0x7fffffffu / 4, 0x7fffffffu / 4);
    png_set_chunk_cache_max(png, 1000);
    png_set_chunk_malloc_max(png, 8u << 20);
    // Compressed data is read this many bytes at a time, and a read the file
    // can't fill is lost whole: small reads keep a cut file's last rows
    // (libpng's own 8 KiB would lose most of a small picture).
    png_set_compression_buffer_size(png, 1024);
    // Every chunk's CRC already guards the compressed bytes; zlib's second
    // checksum over the inflated data costs a sixth of a large decode.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_init_io(png, job.file);
    png_read_info(png, pi);
    if (colour_management()) read_colour_chunks(png, pi, out.colour());

    png_uint_32 w32 = 0, h32 = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, pi, &w32, &h32, &depth, &type, &interlace, nullptr, nullptr);
    // Rows in order (not interlaced) can be reduced as they come: the budget
    // then is the reduced picture's (see Output::allocate_rows).
    if (!out.size_ok(w32, h32, interlace == PNG_INTERLACE_NONE)) return false;
    const int w = static_cast<int>(w32), h = static_cast<int>(h32);
    info.width = w;
    info.height = h;

    Palette &pal = job.pal;
    const bool indexed = type == PNG_COLOR_TYPE_PALETTE;
    if (indexed) {
        png_colorp colors = nullptr;
        int n = 0;
        if (!png_get_PLTE(png, pi, &colors, &n) || n <= 0 || n > 256) return false;
        png_bytep trns = nullptr;
        int nt = 0;
        png_get_tRNS(png, pi, &trns, &nt, nullptr);
        pal.count = n;
        for (int i = 0; i < n; ++i) {
            pal.bgra[i][0] = colors[i].blue;
            pal.bgra[i][1] = colors[i].green;
            pal.bgra[i][2] = colors[i].red;
            pal.bgra[i][3] = trns && i < nt ? trns[i] : 255;
        }
        png_set_packing(png);  // 1, 2 and 4-bit indexes to one byte each
    } else {
        png_set_expand(png);  // low-bit gray to 8 bits, tRNS to an alpha channel
        png_set_scale_16(png);
        png_set_gray_to_rgb(png);
        png_set_bgr(png);
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, pi);
    const int channels = png_get_channels(png, pi);
    const size_t rowbytes = png_get_rowbytes(png, pi);
    if ((indexed ? 1 : 3) > channels || channels > 4 || rowbytes != static_cast<size_t>(w) * channels) return false;
    job.channels = channels;
    job.rowbytes = rowbytes;
    if (passes <= 1) {
        job.row = static_cast<uint8_t *>(std::malloc(rowbytes));
    } else {
        size_t bytes = 0;
        if (!mul_ok(rowbytes, static_cast<size_t>(h), &bytes)) return false;
        job.full = static_cast<uint8_t *>(std::calloc(bytes, 1));
    }
    if (!job.row && !job.full) {
        fail_reason(VELA_REASON_NO_MEMORY, "out of memory");
        return false;
    }
    if (!(passes <= 1 ? out.allocate_rows(w, h, 1, 1) : out.allocate(w, h))) return false;
    job.reading = true;

    if (passes <= 1) {
        for (int y = 0; y < h; ++y) {
            if (y % kBand == 0 && should_abort(y, h)) {
                job.aborted = true;
                return false;
            }
            png_read_row(png, job.row, nullptr);
            if (!convert_row(job.row, out.row(y), w, channels, pal)) {
                std::snprintf(job.error, sizeof job.error, "PNG: a colour index past the palette");
                return false;
            }
            job.rows = y + 1;
            out.rows_done(y + 1);
        }
    } else {
        // Adam7, the pass's pixels written as blocks over the rows they stand
        // for (libpng's display argument): each pass refines a whole picture.
        for (int pass = 0; pass < passes; ++pass) {
            job.pass = pass;
            job.rows = 0;
            for (int y = 0; y < h; ++y) {
                if (y % kBand == 0 && should_abort(static_cast<int64_t>(pass) * h + y, int64_t{passes} * h)) {
                    job.aborted = true;
                    return false;
                }
                png_read_row(png, nullptr, job.full + rowbytes * y);
                job.rows = y + 1;
            }
        }
        job.reading = false;
        for (int y = 0; y < h; ++y)
            if (!convert_row(job.full + rowbytes * y, out.row(y), w, channels, pal)) {
                std::snprintf(job.error, sizeof job.error, "PNG: a colour index past the palette");
                return out.keep_partial(y, job.error);
            }
    }
    job.reading = false;
    job.pixels = true;
    png_read_end(png, nullptr);
    return true;
}

// After a decode that broke off while reading rows: keeps the rows that
// decoded (see the file's comment), grey below.
bool keep_what_decoded(Job &job, Output &out) {
    const int w = out.width(), h = out.height();
    if (!job.full) return out.keep_partial(job.rows, job.error);
    // Interlaced: after the first pass every row has its coarse copy; within
    // the first pass, the rows reached so far have.
    const int good = job.pass > 0 ? h : job.rows;
    for (int y = 0; y < good; ++y)
        if (!convert_row(job.full + job.rowbytes * y, out.row(y), w, job.channels, job.pal))
            return out.keep_partial(y, "PNG: a colour index past the palette");
    return out.keep_partial(good, job.error);
}

bool probe(Source &src) {
    return src.head_size() >= 8 && png_sig_cmp(src.head(), 0, 8) == 0;
}

bool decode(Source &src, const DecodeRequest &, Output &out, DecodeInfo &info) {
    Job job;
    std::memset(&job, 0, sizeof job);
    job.file = std::fopen(src.path().c_str(), "rbe");
    if (!job.file) {
        fail_reason(VELA_REASON_FILE, "cannot open the file: %s", std::strerror(errno));
        return false;
    }
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, on_error, on_warning);
    job.info = job.png ? png_create_info_struct(job.png) : nullptr;
    bool ok = job.info && run(job, out, info);
    if (!ok && job.reading && !job.aborted) ok = keep_what_decoded(job, out);
    // Damage after the pixels (in a text chunk, a missing end) spoils none of them.
    if (!ok && job.pixels) ok = true;
    if (!ok && job.error[0]) fail_reason(VELA_REASON_DAMAGED, "%s", job.error);
    job.cleanup();
    info.frame = 0;
    info.frame_count = 1;
    return ok;
}

}  // namespace

const Decoder kPngDecoder = {"png", probe, decode};

}  // namespace vela
