// velaimage exif FILE: the EXIF text as the viewer's panel gets it, one
// "name=value" line each, then "GPS=latitude,longitude" when the file has a
// position. JPEG and TIFF go through MyReadParametersOfEXIF, and TIFF and
// camera RAW fall back on MyGetRawExifInfo, as in the viewer.
#include <cstdio>
#include <string>

#include "cli_support.h"
#include "commands.h"
#include "velaimage.h"

namespace {


std::string to_utf8(const char16_t *p) {
    std::string out;
    for (; *p; ++p) {
        uint32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        if (c == '\r') continue;  // lines end with LF on a terminal
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

int cmd_exif(const Args &args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "velaimage: usage: exif FILE\n");
        return 2;
    }
    const std::u16string file = cli::to_u16(args[0]);
    if (file.empty()) {
        std::fprintf(stderr, "velaimage: file names must be UTF-8\n");
        return 2;
    }
    char16_t *text = nullptr;
    VelaExifGPS gps{};
    bool ok = MyReadParametersOfEXIF(&text, file.c_str(), &gps) && text && *text;
    if (!ok) {
        VelaFreeString(text);
        text = nullptr;
        ok = MyGetRawExifInfo(&text, file.c_str()) && text && *text;
    }
    if (!ok) {
        VelaFreeString(text);
        std::fprintf(stderr, "velaimage: no EXIF data in %s\n", args[0].c_str());
        return 1;
    }
    std::printf("%s\n", to_utf8(text).c_str());
    if (gps.valid) std::printf("GPS=%s,%s\n", gps.latitude, gps.longitude);
    VelaFreeString(text);
    return 0;
}
