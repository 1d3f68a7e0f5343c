// velaimage info FILE: format, upright size, frame count, EXIF yes/no, and
// whether the picture decodes only in part (a file cut short).
#include <cstdio>
#include <cstring>

#include "cli_support.h"
#include "commands.h"

namespace {

// The format by the file's first bytes, for display only: the library decides
// for itself what it decodes.
const char *format_name(const std::string &path) {
    unsigned char h[16] = {};
    FILE *f = std::fopen(path.c_str(), "rbe");
    if (!f) return "unknown";
    const size_t n = std::fread(h, 1, sizeof h, f);
    std::fclose(f);
    struct Magic {
        const char *name;
        size_t at;
        const char *bytes;
        size_t len;
    };
    static const Magic kMagic[] = {
        {"JPEG", 0, "\xFF\xD8\xFF", 3},
        {"PNG", 0, "\x89PNG\r\n\x1A\n", 8},
        {"GIF", 0, "GIF8", 4},
        {"BMP", 0, "BM", 2},
        {"TIFF", 0, "II*\0", 4},
        {"TIFF", 0, "MM\0*", 4},
        {"BigTIFF", 0, "II+\0", 4},
        {"BigTIFF", 0, "MM\0+", 4},
        {"JPEG 2000", 4, "jP  ", 4},
        {"JPEG 2000", 0, "\xFF\x4F\xFF\x51", 4},
        {"PSD", 0, "8BPS", 4},
        {"WebP", 8, "WEBP", 4},
        {"AVIF", 8, "avif", 4},
        {"AVIF", 8, "avis", 4},
        {"HEIF", 4, "ftyp", 4},
        {"JPEG XL", 0, "\xFF\x0A", 2},
        {"JPEG XL", 4, "JXL ", 4},
    };
    for (const Magic &m : kMagic)
        if (n >= m.at + m.len && std::memcmp(h + m.at, m.bytes, m.len) == 0) return m.name;
    return "other";
}

}  // namespace

int cmd_info(const Args &args) {
    if (args.size() != 1) return cli::fail("usage: velaimage info FILE");
    const std::string &path = args[0];
    const std::u16string name = cli::to_u16(path);
    cli::Bitmap b;
    int32_t frame = 0, frames = 0, w = 0, h = 0;
    // The smallest reduced load tells size and frames without a full decode.
    if (!MyLoadImgFileByWH(&b.bmp, name.c_str(), 64, 64, &frame, &frames, &w, &h))
        return cli::fail("cannot decode %s: %s", path.c_str(), cli::last_reason().c_str());
    const std::string partial = cli::last_was_partial() ? "yes: " + cli::last_reason() : "no";
    bool exif = MyisHaveJpegExif(name.c_str()) != 0;
    if (!exif) {
        char16_t *text = nullptr;
        exif = MyReadParametersOfEXIF(&text, name.c_str(), nullptr) && text && *text;
        VelaFreeString(text);
    }
    std::printf("file: %s\nformat: %s\nsize: %dx%d\nframes: %d\nexif: %s\npartial: %s\n", path.c_str(),
                format_name(path), w, h, frames, exif ? "yes" : "no", partial.c_str());
    return 0;
}
