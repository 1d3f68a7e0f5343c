/* Writes a large compressible RGB PNG a row at a time (never held whole):
 * smooth gradients across the picture, a chequer of 500-pixel squares, and
 * some fine texture, as a scanned page or a panorama might compress.
 * Usage: huge_make OUT.png WIDTH HEIGHT */
#include <png.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: huge_make OUT.png WIDTH HEIGHT\n");
        return 2;
    }
    const int w = atoi(argv[2]), h = atoi(argv[3]);
    FILE *f = fopen(argv[1], "wb");
    if (!f || w <= 0 || h <= 0) return 1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) return 1;
    png_init_io(png, f);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_bytep row = malloc((size_t)w * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int square = ((x / 500) + (y / 500)) & 1;
            row[3 * x] = (png_byte)((long)x * 255 / w);
            row[3 * x + 1] = (png_byte)((long)y * 255 / h);
            row[3 * x + 2] = (png_byte)((square ? 190 : 50) + ((x ^ y) & 7));
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    free(row);
    return fclose(f) != 0;
}
