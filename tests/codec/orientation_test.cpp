// Our EXIF orientation reader and the JPEG segment walk behind
// MyisHaveJpegExif: real files from exiftool, and hand-made IFDs at the edges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exif/orientation.h"
#include "support/fixtures.h"
#include "velaimage.h"

using namespace fixtures;
using Bytes = std::vector<uint8_t>;

namespace {

// A TIFF header and IFD0 with one entry. Offsets and counts may lie.
Bytes ifd(bool little, uint16_t tag, uint16_t type, uint32_t value, uint32_t ifd_offset = 8, uint16_t count = 1) {
    Bytes b;
    auto u16 = [&](uint32_t v) {
        if (little) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
        else b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
    };
    auto u32 = [&](uint32_t v) {
        if (little) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        else b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    };
    b.insert(b.end(), little ? std::initializer_list<uint8_t>{'I', 'I'} : std::initializer_list<uint8_t>{'M', 'M'});
    u16(42);
    u32(ifd_offset);
    u16(count);
    u16(tag);
    u16(type);
    u32(1);
    if (type == 3) {
        u16(value);
        u16(0);
    } else {
        u32(value);
    }
    u32(0);
    return b;
}

struct IfdCase {
    const char *name;
    Bytes bytes;
    int want;
};

Bytes cut(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

TEST(TiffOrientation, TableOfIfds) {
    const IfdCase cases[] = {
        {"little-endian short 6", ifd(true, 0x112, 3, 6), 6},
        {"big-endian short 8", ifd(false, 0x112, 3, 8), 8},
        {"long 3", ifd(true, 0x112, 4, 3), 3},
        {"value 0 is upright", ifd(true, 0x112, 3, 0), 1},
        {"value 9 is upright", ifd(true, 0x112, 3, 9), 1},
        {"other tag", ifd(true, 0x110, 3, 6), 1},
        {"wrong type", ifd(true, 0x112, 2, 6), 1},
        {"ifd offset past the end", ifd(true, 0x112, 3, 6, 0xFFFFFFF0u), 1},
        {"entry count past the end", ifd(true, 0x112, 3, 6, 8, 0xFFFF), 6},  // the first entry is whole
        {"entries cut short", cut(ifd(true, 0x112, 3, 6), 16), 1},
        {"no byte order", Bytes{'X', 'X', 42, 0, 8, 0, 0, 0}, 1},
        {"empty", Bytes{}, 1},
    };
    for (const IfdCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vela::tiff_orientation(c.bytes.data(), c.bytes.size()), c.want);
    }
}

bool has_exif(const std::string &file) {
    const std::u16string name(file.begin(), file.end());
    return MyisHaveJpegExif(name.c_str()) != 0;
}

TEST(HasJpegExif, Files) {
    const std::string plain = path("exif-none.jpg"), tagged = path("exif-orientation-3.jpg");
    ASSERT_TRUE(sh("cjpeg -outfile " + q(plain) + " " + q(photo_ppm(32, 16))));
    ASSERT_TRUE(sh("cp " + q(plain) + " " + q(tagged) + " && exiftool -q -overwrite_original -n -Orientation=3 " + q(tagged)));
    EXPECT_FALSE(has_exif(plain));  // JFIF APP0 only
    EXPECT_TRUE(has_exif(tagged));  // APP0 then APP1 Exif

    const Bytes head = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f', 0, 0};
    struct Made {
        const char *name;
        Bytes bytes;
        bool want;
    } made[] = {
        {"exif-segment-cut.jpg", head, true},  // the marker is there; its body is short
        {"exif-id-cut.jpg", Bytes(head.begin(), head.begin() + 8), false},
        {"xmp-not-exif.jpg", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08, 'h', 't', 't', 'p', 0, 0}, false},
        {"exif-after-fill-bytes.jpg", {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0}, true},
        {"exif-after-scan-start.jpg", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0}, false},
        {"segment-length-1.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xE1}, false},
        {"not-jpeg.png", {0x89, 'P', 'N', 'G'}, false},
    };
    for (const Made &m : made) {
        SCOPED_TRACE(m.name);
        ASSERT_TRUE(save(path(m.name), m.bytes));
        EXPECT_EQ(has_exif(path(m.name)), m.want);
    }
}

}  // namespace
