#include "cli_support.h"

#include <fcntl.h>
#include <immintrin.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include <png.h>

namespace cli {

namespace {

// A fresh bitmap's pages are zeroed by the kernel on first touch; for a
// 24-megapixel picture that is a good part of a decode. A helper thread asks
// for them ahead of the decoder (MADV_POPULATE_WRITE maps pages without
// changing their contents, so it can't disturb pixels already written).
void prefault(uint8_t *p, size_t bytes) {
    constexpr size_t kStep = 2u << 20;
    for (size_t off = 0; off < bytes; off += kStep)
        if (madvise(p + off, std::min(kStep, bytes - off), MADV_POPULATE_WRITE) != 0) return;
}

uint8_t *resize(VelaBitmap *self, int32_t w, int32_t h) {
    Bitmap *owner = static_cast<Bitmap *>(self->owner);
    if (owner->prefault.joinable()) owner->prefault.join();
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
        if (p) {
            madvise(p, bytes, MADV_HUGEPAGE);
            owner->prefault = std::thread(prefault, static_cast<uint8_t *>(p), bytes);
        }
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

// BGR to RGB in place. SSSE3 turns five pixels per shuffle; the plain loop
// does the rest and machines without it.
__attribute__((target("ssse3"))) size_t swap_rb_ssse3(uint8_t *p, size_t pixels) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    size_t i = 0;
    // Each step loads 16 bytes and rewrites 15; byte 15 maps to itself.
    for (; i + 6 <= pixels; i += 5) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 3 * i), _mm_shuffle_epi8(v, order));
    }
    return i;
}

void swap_rb(uint8_t *p, size_t pixels) {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    size_t i = ssse3 ? swap_rb_ssse3(p, pixels) : 0;
    for (; i < pixels; ++i) std::swap(p[3 * i], p[3 * i + 2]);
}

bool write_all(int fd, const uint8_t *p, size_t n) {
    while (n) {
        const ssize_t k = ::write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// The bitmap is ours and is dropped after writing, so its rows are turned to
// RGB in place, a band at a time, and each band is written while it is still
// in the cache: no second copy of the picture.
bool write_ppm(const VelaBitmap &b, const std::string &path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    char head[64];
    const int hn = std::snprintf(head, sizeof head, "P6\n%d %d\n255\n", b.width, b.height);
    bool ok = write_all(fd, reinterpret_cast<const uint8_t *>(head), static_cast<size_t>(hn));
    const size_t row = static_cast<size_t>(b.width) * 3;
    const bool packed = static_cast<size_t>(b.stride) == row;
    const int band = packed ? std::max(1, static_cast<int>((256u << 10) / row)) : 1;
    for (int y = 0; y < b.height && ok; y += band) {
        const int n = std::min(band, b.height - y);
        uint8_t *p = b.bits + static_cast<ptrdiff_t>(y) * b.stride;
        for (int r = 0; r < n; ++r) swap_rb(p + static_cast<ptrdiff_t>(r) * b.stride, static_cast<size_t>(b.width));
        ok = write_all(fd, p, packed ? row * n : row);
    }
    return ::close(fd) == 0 && ok;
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
    bmp.owner = this;
    bmp.resize = resize;
}

Bitmap::~Bitmap() {
    if (prefault.joinable()) prefault.join();
    std::free(bmp.bits);
}

std::u16string to_u16(const std::string &in) {
    std::u16string out;
    const auto *p = reinterpret_cast<const unsigned char *>(in.data());
    const size_t n = in.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        // The length of a valid sequence starting here, and the allowed range
        // of its second byte (no overlong forms, no surrogates, nothing past U+10FFFF).
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b < 0x80) len = 1;
        else if (b >= 0xC2 && b <= 0xDF) len = 2;
        else if (b >= 0xE0 && b <= 0xEF) { len = 3; lo = b == 0xE0 ? 0xA0 : 0x80; hi = b == 0xED ? 0x9F : 0xBF; }
        else if (b >= 0xF0 && b <= 0xF4) { len = 4; lo = b == 0xF0 ? 0x90 : 0x80; hi = b == 0xF4 ? 0x8F : 0xBF; }
        bool valid = len != 0 && i + len <= n && (len == 1 || (p[i + 1] >= lo && p[i + 1] <= hi));
        for (size_t k = 2; valid && k < len; ++k) valid = (p[i + k] & 0xC0) == 0x80;
        if (!valid) {
            // A byte of a name that is not UTF-8 goes to the library escaped as
            // U+DC00 + byte, and the library opens the file by the same bytes.
            out.push_back(static_cast<char16_t>(0xDC00 + b));
            ++i;
            continue;
        }
        uint32_t c = len == 1 ? b : b & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) c = (c << 6) | (p[i + k] & 0x3F);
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

std::string last_reason() {
    char detail[256] = "";
    const int32_t code = VelaGetLastError(detail, sizeof detail);
    static const char *const kNames[] = {
        "no error",          "cannot read the file", "unsupported picture type", "damaged file",
        "partly decoded",    "too large",            "out of memory",            "aborted",
        "invalid arguments", "failed",
    };
    std::string s = code >= 0 && code < static_cast<int32_t>(std::size(kNames)) ? kNames[code] : "unknown reason";
    if (*detail) s += std::string(" (") + detail + ")";
    // The message must stay one line whatever a file's bytes put into the detail.
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return s;
}

bool last_was_partial() { return VelaGetLastError(nullptr, 0) == VELA_REASON_PARTIAL; }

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
