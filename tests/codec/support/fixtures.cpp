#include "fixtures.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <atomic>
#include <mutex>

#include "velaimage.h"

namespace fixtures {

namespace {

struct Folder {
    std::string path;
    Folder() {
        char tmpl[] = "/tmp/vela-codec-test-XXXXXX";
        if (char *p = mkdtemp(tmpl)) path = p;
    }
    ~Folder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// A VelaBitmap over a std::vector, as a caller of the library would have.
struct VecBitmap {
    VelaBitmap bmp{};
    std::vector<uint8_t> bits;
    VecBitmap() {
        bmp.struct_size = sizeof bmp;
        bmp.owner = this;
        bmp.resize = [](VelaBitmap *self, int32_t w, int32_t h) -> uint8_t * {
            VecBitmap *me = static_cast<VecBitmap *>(self->owner);
            self->width = self->height = self->stride = 0;
            self->bits = nullptr;
            me->bits.clear();
            if (w <= 0 || h <= 0) return nullptr;
            const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
            me->bits.assign(stride * h, 0xCD);  // not zero: unwritten pixels show
            self->bits = me->bits.data();
            self->width = w;
            self->height = h;
            self->stride = static_cast<int32_t>(stride);
            return self->bits;
        };
    }
};

}  // namespace

std::u16string name16(const std::string &bytes) {
    std::u16string out;
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // The sequence length by the lead byte; the checks below refuse
        // overlong forms, surrogates and code points past U+10FFFF.
        const size_t len = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                                         : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        uint32_t c = len == 1 ? b : b & (0x7F >> len);
        bool ok = len != 0 && i + len <= bytes.size();
        for (size_t k = 1; ok && k < len; ++k) {
            const auto t = static_cast<unsigned char>(bytes[i + k]);
            ok = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3F);
        }
        static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        ok = ok && c >= kLeast[len] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (!ok) {
            out += static_cast<char16_t>(0xDC00 + b);
            ++i;
        } else if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            i += len;
        } else {
            out += static_cast<char16_t>(c);
            i += len;
        }
    }
    return out;
}

const std::string &dir() {
    static Folder folder;
    return folder.path;
}

std::string path(const std::string &name) { return dir() + "/" + name; }

std::string q(const std::string &s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

bool sh(const std::string &cmd) {
    const std::string full = "(" + cmd + ") >/dev/null 2>&1";
    const int rc = std::system(full.c_str());
    return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

std::string command(std::string s, const std::string &src, const std::string &out) {
    const std::pair<std::string, std::string> keys[] = {{"{src}", q(src)}, {"{out}", q(out)}, {"{convert}", kConvert}};
    for (const auto &[k, v] : keys)
        for (size_t at; (at = s.find(k)) != std::string::npos;) s.replace(at, k.size(), v);
    return s;
}

std::string test_name(std::string n) {
    for (char &ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

std::vector<uint8_t> load(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool save(const std::string &file, const std::vector<uint8_t> &bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool read_pnm(const std::string &file, Pixels *out) {
    const std::vector<uint8_t> d = load(file);
    size_t i = 0;
    auto token = [&](long *v) {
        while (i < d.size()) {
            if (d[i] == '#') {
                while (i < d.size() && d[i] != '\n') ++i;
            } else if (std::isspace(d[i])) {
                ++i;
            } else {
                break;
            }
        }
        long r = 0;
        const size_t start = i;
        while (i < d.size() && d[i] >= '0' && d[i] <= '9') r = r * 10 + (d[i++] - '0');
        *v = r;
        return i > start;
    };
    if (d.size() < 2 || d[0] != 'P' || (d[1] != '6' && d[1] != '5')) return false;
    const int ch = d[1] == '6' ? 3 : 1;
    i = 2;
    long w, h, maxv;
    if (!token(&w) || !token(&h) || !token(&maxv) || maxv != 255 || w <= 0 || h <= 0) return false;
    ++i;  // the single white space after the header
    const size_t n = static_cast<size_t>(w) * h * ch;
    if (d.size() - i < n) return false;
    out->w = static_cast<int>(w);
    out->h = static_cast<int>(h);
    out->rgb.resize(static_cast<size_t>(w) * h * 3);
    for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p)
        for (int c = 0; c < 3; ++c) out->rgb[p * 3 + c] = d[i + p * ch + (ch == 3 ? c : 0)];
    return true;
}

bool write_ppm(const std::string &file, const Pixels &px) {
    std::string head = "P6\n" + std::to_string(px.w) + " " + std::to_string(px.h) + "\n255\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), px.rgb.begin(), px.rgb.end());
    return save(file, bytes);
}

Pixels photo(int w, int h) {
    Pixels p;
    p.w = w;
    p.h = h;
    p.rgb.resize(static_cast<size_t>(w) * h * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
            const int noise = static_cast<int>(seed >> 28) - 8;
            const double r = 128 + 100 * std::sin(6.0 * fx + 2.0 * fy);
            const double g = 128 + 90 * std::cos(4.0 * fy - 3.0 * fx * fy);
            const double b = 128 + 110 * std::sin(9.0 * (fx - 0.5) * (fy - 0.3));
            uint8_t *d = &p.rgb[(static_cast<size_t>(y) * w + x) * 3];
            const double v[3] = {r, g, b};
            for (int c = 0; c < 3; ++c) {
                const int k = static_cast<int>(v[c]) + noise;
                d[c] = static_cast<uint8_t>(k < 0 ? 0 : k > 255 ? 255 : k);
            }
        }
    return p;
}

std::string photo_ppm(int w, int h) {
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    const std::string file = path("photo-" + std::to_string(w) + "x" + std::to_string(h) + ".ppm");
    if (!std::filesystem::exists(file)) write_ppm(file, photo(w, h));
    return file;
}

bool reference(const std::string &file, Pixels *out, int frame, const std::string &pre) {
    static std::atomic<int> n{0};
    const std::string stem = path("ref-" + std::to_string(getpid()) + "-" + std::to_string(n++));
    const std::string tail = " -background white -alpha remove -alpha off -colorspace sRGB -depth 8 ";
    const std::vector<uint8_t> head = load(file);
    const bool gif = head.size() >= 3 && std::memcmp(head.data(), "GIF", 3) == 0;
    if (gif && frame > 0) {
        // A GIF frame is the composed screen, not the bare sub-picture.
        const std::string cmd = std::string(kConvert) + " " + q(file) + " -coalesce " + pre + tail + "+adjoin " +
                                q("ppm:" + stem + "-%d.ppm");
        return sh(cmd) && read_pnm(stem + "-" + std::to_string(frame) + ".ppm", out);
    }
    const std::string cmd = std::string(kConvert) + " " + q(file + "[" + std::to_string(frame) + "]") + " " +
                            pre + tail + q("ppm:" + stem + ".ppm");
    return sh(cmd) && read_pnm(stem + ".ppm", out);
}

namespace {

Decoded decode_as(const std::string &file, int frame, int bound_w, int bound_h, bool thumb) {
    Decoded d;
    VecBitmap b;
    int32_t f = frame, frames = 0, sw = 0, shh = 0;
    const std::u16string name = name16(file);
    d.ok = thumb ? ReadImageThumb(&b.bmp, name.c_str(), bound_w, bound_h)
           : bound_w > 0 || bound_h > 0
               ? MyLoadImgFileByWH(&b.bmp, name.c_str(), bound_w, bound_h, &f, &frames, &sw, &shh)
               : MyLoadImgFile(&b.bmp, name.c_str(), &f, &frames, &sw, &shh, 1);
    char detail[256] = "";
    d.reason = VelaGetLastError(detail, sizeof detail);
    d.detail = detail;
    d.frame = f;
    d.frames = frames;
    d.src_w = sw;
    d.src_h = shh;
    if (d.ok && b.bmp.bits) {
        d.px.w = b.bmp.width;
        d.px.h = b.bmp.height;
        d.px.rgb.resize(static_cast<size_t>(d.px.w) * d.px.h * 3);
        for (int y = 0; y < d.px.h; ++y)
            for (int x = 0; x < d.px.w; ++x) {
                const uint8_t *s = b.bmp.bits + static_cast<size_t>(y) * b.bmp.stride + x * 3;
                uint8_t *o = &d.px.rgb[(static_cast<size_t>(y) * d.px.w + x) * 3];
                o[0] = s[2];
                o[1] = s[1];
                o[2] = s[0];
            }
    }
    return d;
}

}  // namespace

Decoded decode(const std::string &file, int frame, int bound_w, int bound_h) {
    return decode_as(file, frame, bound_w, bound_h, false);
}

Decoded decode_thumb(const std::string &file, int bound_w, int bound_h) {
    return decode_as(file, 0, bound_w, bound_h, true);
}

int max_diff(const Pixels &a, const Pixels &b) {
    if (a.w != b.w || a.h != b.h || a.rgb.size() != b.rgb.size()) return -1;
    int m = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) m = std::max(m, std::abs(a.rgb[i] - b.rgb[i]));
    return m;
}

}  // namespace fixtures
