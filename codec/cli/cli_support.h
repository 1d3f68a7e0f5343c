// What the velaimage commands share: a malloc-based VelaBitmap, argument
// parsing, and the PPM/PNG writers. Only the library's public C interface.
#pragma once
#include <cstdint>
#include <string>
#include <thread>

#include "velaimage.h"

namespace cli {

// A VelaBitmap whose pixels live in malloc'ed memory, released with the object.
struct Bitmap {
    VelaBitmap bmp;
    std::thread prefault;  // maps a big bitmap's pages while the decoder fills the first ones
    Bitmap();
    ~Bitmap();
    Bitmap(const Bitmap &) = delete;
    Bitmap &operator=(const Bitmap &) = delete;
};

// A command-line string (a file name's bytes) as the library's UTF-16: UTF-8
// decoded, each byte outside a valid sequence as the lone surrogate U+DC00 + byte.
std::u16string to_u16(const std::string &s);

// "1920x1080" -> w, h (both positive).
bool parse_size(const std::string &s, int32_t *w, int32_t *h);
// A non-negative decimal number that fits int32.
bool parse_int(const std::string &s, int32_t *v);

// Why the library's last call on this thread failed (or decoded only part of
// its picture), on one line: "damaged file (JPEG: Premature end of JPEG file)".
std::string last_reason();
// True when the last decode on this thread delivered only part of its picture.
bool last_was_partial();

// One-line error on stderr; returns the exit code 1.
int fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Writes the bitmap as binary PPM (P6) or, for a name ending ".png", PNG.
bool write_picture(const VelaBitmap &bmp, const std::string &path);

// Peak resident memory of this process (VmHWM), in KiB; 0 when unknown.
long peak_rss_kib();

}  // namespace cli
