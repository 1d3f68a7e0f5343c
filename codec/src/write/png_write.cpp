// PNG through libpng: 8-bit RGB, the quality value is the zlib level (0..9).
#include <png.h>

#include <new>

#include "encoders.h"

namespace vela {

namespace {

void write_cb(png_structp png, png_bytep data, png_size_t n) {
    auto *out = static_cast<Bytes *>(png_get_io_ptr(png));
    try {
        out->insert(out->end(), data, data + n);
    } catch (const std::bad_alloc &) {
        png_error(png, "out of memory");
    }
}

void flush_cb(png_structp) {}

// Everything between png_create and png_destroy lives in this C-only frame so
// that longjmp skips no destructor.
bool write_png(const Pixels &px, int level, Bytes *out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, write_cb, flush_cb);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, static_cast<png_uint_32>(px.width), static_cast<png_uint_32>(px.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);  // our rows are blue, green, red
    for (int y = 0; y < px.height; ++y) png_write_row(png, const_cast<png_bytep>(px.row(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool encode_png(const Pixels &px, int level, Bytes *out) {
    if (level < 0 || level > 9) level = 6;  // zlib's own default
    out->clear();
    return write_png(px, level, out);
}

}  // namespace vela
