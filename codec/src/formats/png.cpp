// PNG through libpng, row by row into the Output (whole-picture buffer only
// for Adam7 interlace). Palette pictures are expanded here rather than by
// libpng so that an index past the palette is caught: libpng would quietly
// paint it black.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <png.h>

#include "../core/limits.h"
#include "../core/progress.h"
#include "formats.h"

namespace vela {

namespace {

constexpr int kBand = 16;

// Plain C members only: libpng leaves through longjmp. cleanup() is safe twice.
struct Job {
    png_structp png;
    png_infop info;
    FILE *file;
    uint8_t *row;   // one row as libpng delivers it
    uint8_t *full;  // the whole picture, interlaced files only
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

[[noreturn]] void on_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

struct Palette {
    int count;
    uint8_t bgra[256][4];
};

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
    png_init_io(png, job.file);
    png_read_info(png, pi);

    png_uint_32 w32 = 0, h32 = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, pi, &w32, &h32, &depth, &type, &interlace, nullptr, nullptr);
    if (!dims_ok(w32, h32)) return false;
    const int w = static_cast<int>(w32), h = static_cast<int>(h32);
    info.width = w;
    info.height = h;

    Palette pal;
    std::memset(&pal, 0, sizeof pal);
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
    if (!out.allocate(w, h)) return false;

    if (passes <= 1) {
        job.row = static_cast<uint8_t *>(std::malloc(rowbytes));
        if (!job.row) return false;
        for (int y = 0; y < h; ++y) {
            if (y % kBand == 0 && should_abort(y, h)) return false;
            png_read_row(png, job.row, nullptr);
            if (!convert_row(job.row, out.row(y), w, channels, pal)) return false;
        }
    } else {
        // Adam7: libpng fills in each pass over the rows of the previous ones.
        size_t bytes = 0;
        if (!mul_ok(rowbytes, static_cast<size_t>(h), &bytes)) return false;
        job.full = static_cast<uint8_t *>(std::calloc(bytes, 1));
        if (!job.full) return false;
        for (int pass = 0; pass < passes; ++pass)
            for (int y = 0; y < h; ++y) {
                if (y % kBand == 0 && should_abort(static_cast<int64_t>(pass) * h + y, int64_t{passes} * h))
                    return false;
                png_read_row(png, job.full + rowbytes * y, nullptr);
            }
        for (int y = 0; y < h; ++y)
            if (!convert_row(job.full + rowbytes * y, out.row(y), w, channels, pal)) return false;
    }
    png_read_end(png, nullptr);
    return true;
}

bool probe(Source &src) {
    return src.head_size() >= 8 && png_sig_cmp(src.head(), 0, 8) == 0;
}

bool decode(Source &src, const DecodeRequest &, Output &out, DecodeInfo &info) {
    Job job;
    std::memset(&job, 0, sizeof job);
    job.file = std::fopen(src.path().c_str(), "rbe");
    if (!job.file) return false;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    job.info = job.png ? png_create_info_struct(job.png) : nullptr;
    const bool ok = job.info && run(job, out, info);
    job.cleanup();
    info.frame = 0;
    info.frame_count = 1;
    return ok;
}

}  // namespace

const Decoder kPngDecoder = {"png", probe, decode};

}  // namespace vela
