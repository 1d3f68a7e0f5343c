#include "cli_support.h"

#include <sys/mman.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <png.h>

namespace cli {

namespace {

uint8_t *resize(VelaBitmap *self, int32_t w, int32_t h) {
    std::free(self->bits);
    self->bits = nullptr;
    self->width = self->height = self->stride = 0;
    if (w <= 0 || h <= 0) return nullptr;
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    const size_t bytes = stride * static_cast<size_t>(h);
    void *p = nullptr;
    // 2 MiB alignment lets the kernel back a big picture with huge pages:
    // a 24-megapixel bitmap then costs a few dozen page faults, not 18,000.
    if (bytes >= (8u << 20)) {
        if (posix_memalign(&p, 2u << 20, bytes) != 0) p = nullptr;
        if (p) madvise(p, bytes, MADV_HUGEPAGE);
    } else {
        p = std::malloc(bytes);
    }
    if (!p) return nullptr;
    self->bits = static_cast<uint8_t *>(p);
    self->width = w;
    self->height = h;
    self->stride = static_cast<int32_t>(stride);
    return self->bits;
}

bool write_ppm(const VelaBitmap &b, const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "wbe");
    if (!f) return false;
    std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
    std::fprintf(f, "P6\n%d %d\n255\n", b.width, b.height);
    std::unique_ptr<uint8_t[]> row(new uint8_t[static_cast<size_t>(b.width) * 3]);
    bool ok = true;
    for (int y = 0; y < b.height && ok; ++y) {
        const uint8_t *s = b.bits + static_cast<ptrdiff_t>(y) * b.stride;
        uint8_t *d = row.get();
        for (int x = 0; x < b.width; ++x, s += 3, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
        ok = std::fwrite(row.get(), 3, static_cast<size_t>(b.width), f) == static_cast<size_t>(b.width);
    }
    return std::fclose(f) == 0 && ok;
}

bool write_png(const VelaBitmap &b, const std::string &path) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(b.width);
    img.height = static_cast<png_uint_32>(b.height);
    img.format = PNG_FORMAT_BGR;
    const bool ok = png_image_write_to_file(&img, path.c_str(), 0, b.bits, b.stride, nullptr) != 0;
    png_image_free(&img);
    return ok;
}

bool ends_with(const std::string &s, const char *tail) {
    const size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[s.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

}  // namespace

Bitmap::Bitmap() {
    std::memset(&bmp, 0, sizeof bmp);
    bmp.struct_size = sizeof bmp;
    bmp.resize = resize;
}

Bitmap::~Bitmap() { std::free(bmp.bits); }

std::u16string to_u16(const std::string &in) {
    std::u16string out;
    for (size_t i = 0; i < in.size();) {
        const unsigned char b = static_cast<unsigned char>(in[i]);
        uint32_t c = b;
        size_t len = 1;
        if (b >= 0xF0) { c = b & 0x07; len = 4; }
        else if (b >= 0xE0) { c = b & 0x0F; len = 3; }
        else if (b >= 0xC0) { c = b & 0x1F; len = 2; }
        if (i + len > in.size()) len = in.size() - i;
        for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
        i += len;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

bool parse_int(const std::string &s, int32_t *v) {
    if (s.empty() || s.size() > 9) return false;
    int32_t r = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        r = r * 10 + (c - '0');
    }
    *v = r;
    return true;
}

bool parse_size(const std::string &s, int32_t *w, int32_t *h) {
    const size_t x = s.find_first_of("xX");
    return x != std::string::npos && parse_int(s.substr(0, x), w) && parse_int(s.substr(x + 1), h) &&
           *w > 0 && *h > 0;
}

int fail(const char *fmt, ...) {
    std::fputs("velaimage: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    return 1;
}

bool write_picture(const VelaBitmap &bmp, const std::string &path) {
    if (!bmp.bits || bmp.width <= 0 || bmp.height <= 0) return false;
    return ends_with(path, ".png") ? write_png(bmp, path) : write_ppm(bmp, path);
}

long peak_rss_kib() {
    FILE *f = std::fopen("/proc/self/status", "re");
    if (!f) return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kib;
}

}  // namespace cli
