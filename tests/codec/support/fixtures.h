// Shared helpers of the codec tests: a temporary fixture folder, running the
// reference tools (cjpeg, djpeg, ImageMagick, libtiff tools, exiftool), PPM
// reading, decoding through the library's public C interface, and pixel
// comparison. Fixtures are generated at test time into the temporary folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// ImageMagick by full path: /usr/local/bin may hold an unrelated "convert".
inline const char *const kConvert = "/usr/bin/convert";

// The process's fixture folder (created on first use, removed at exit).
const std::string &dir();
// dir() + "/" + name.
std::string path(const std::string &name);
// Single-quoted for the shell.
std::string q(const std::string &s);
// Runs a shell command with its output discarded; true when it exits 0.
bool sh(const std::string &cmd);
// A command template with {src}, {out} and {convert} filled in (quoted).
std::string command(std::string templ, const std::string &src, const std::string &out);
// A fixture name as a test-name suffix: every character but letters and digits becomes '_'.
std::string test_name(std::string file);

// A picture with 8-bit RGB pixels, rows top-down.
struct Pixels {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const uint8_t *at(int x, int y) const { return rgb.data() + (static_cast<size_t>(y) * w + x) * 3; }
};

// Reads binary PPM (P6) or PGM (P5, expanded to RGB), 8-bit.
bool read_pnm(const std::string &file, Pixels *out);
// Writes a binary PPM.
bool write_ppm(const std::string &file, const Pixels &px);

// A photographic-looking test picture (smooth gradients plus fine texture),
// deterministic for a given size.
Pixels photo(int w, int h);
// A PPM of photo(w, h) in the fixture folder, made once per size; its path.
std::string photo_ppm(int w, int h);

// A reference decode through ImageMagick: the frame flattened over white,
// 8-bit sRGB; `pre` goes before the output (e.g. "-auto-orient").
bool reference(const std::string &file, Pixels *out, int frame = 0, const std::string &pre = "");

// The result of a decode through the public interface.
struct Decoded {
    bool ok = false;
    int frame = 0, frames = 0, src_w = 0, src_h = 0;
    int reason = 0;      // VelaGetLastError right after the decode
    std::string detail;  // and its text
    Pixels px;
};
// MyLoadImgFile (bound 0 x 0) or MyLoadImgFileByWH.
Decoded decode(const std::string &file, int frame = 0, int bound_w = 0, int bound_h = 0);

// ReadImageThumb, the thumbnail entry point (src_w, src_h, frames stay 0).
Decoded decode_thumb(const std::string &file, int bound_w, int bound_h);

// Largest difference of any channel; -1 when the sizes differ.
int max_diff(const Pixels &a, const Pixels &b);

// A file name's bytes as the library takes them: UTF-8 decoded, each byte
// outside a valid sequence as the lone surrogate U+DC00 + byte.
std::u16string name16(const std::string &bytes);

// Reads / writes a whole file.
std::vector<uint8_t> load(const std::string &file);
bool save(const std::string &file, const std::vector<uint8_t> &bytes);

}  // namespace fixtures
