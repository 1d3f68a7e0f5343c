// The thumbnail entry point and a camera's EXIF thumbnail: a JPEG whose
// embedded thumbnail is coloured differently from the picture shows which of
// the two was drawn. The APP1 block is put together here byte by byte, so
// that every offset and length can be made wrong on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "velaimage.h"

using namespace fixtures;

namespace {

struct Rgb {
    int r, g, b;
};
// The picture's two halves and the thumbnail's (left, right as stored).
constexpr Rgb kMainA{255, 0, 0}, kMainB{255, 255, 0}, kThumbA{0, 0, 255}, kThumbB{0, 255, 0};

// A JPEG of w x h, its left half `a`, its right half `b`.
std::vector<uint8_t> halves_jpeg(int w, int h, Rgb a, Rgb b) {
    const int32_t stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = x < w / 2 ? a : b;
            uint8_t *p = &bits[static_cast<size_t>(y) * stride + x * 3];
            p[0] = static_cast<uint8_t>(c.b), p[1] = static_cast<uint8_t>(c.g), p[2] = static_cast<uint8_t>(c.r);
        }
    VelaBitmap bmp{};
    bmp.struct_size = sizeof bmp;
    bmp.width = w;
    bmp.height = h;
    bmp.stride = stride;
    bmp.bits = bits.data();
    static int n = 0;
    const std::string file = path("halves" + std::to_string(n++) + ".jpg");
    if (!MySaveImgFile(&bmp, name16(file).c_str(), 95, nullptr, 5, 0, 0)) return {};
    return load(file);
}

// What goes into the EXIF block, and how it is spoiled.
struct Exif {
    int orientation = 1;
    bool big_endian = false;
    std::vector<uint8_t> thumb;
    int64_t at_shift = 0;        // added to the thumbnail's recorded offset
    int64_t len_shift = 0;       // added to its recorded length
    uint32_t ifd1_link = 0;      // 0: where IFD1 really is
    uint32_t ifd1_count = 0;     // 0: the real count (3)
    uint16_t compression = 6;
};

// SOI, APP1 "Exif" holding IFD0 (the orientation) and IFD1 (the thumbnail),
// then the rest of `picture` after its SOI.
std::vector<uint8_t> with_exif(const std::vector<uint8_t> &picture, const Exif &e) {
    std::vector<uint8_t> t;
    const auto u16 = [&](uint32_t v) {
        if (e.big_endian) t.push_back(uint8_t(v >> 8)), t.push_back(uint8_t(v));
        else t.push_back(uint8_t(v)), t.push_back(uint8_t(v >> 8));
    };
    const auto u32 = [&](uint32_t v) {
        if (e.big_endian) u16(v >> 16), u16(v & 0xFFFF);
        else u16(v & 0xFFFF), u16(v >> 16);
    };
    const auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        u16(tag), u16(type), u32(1);
        if (type == 3) u16(value), u16(0);
        else u32(value);
    };
    constexpr uint32_t kIfd0 = 8, kIfd1 = kIfd0 + 2 + 12 + 4, kThumbAt = kIfd1 + 2 + 3 * 12 + 4;
    t.push_back(e.big_endian ? 'M' : 'I'), t.push_back(e.big_endian ? 'M' : 'I');
    u16(42), u32(kIfd0);
    u16(1), entry(0x0112, 3, uint32_t(e.orientation)), u32(e.ifd1_link ? e.ifd1_link : kIfd1);
    u16(e.ifd1_count ? e.ifd1_count : 3);
    entry(0x0103, 3, e.compression);
    entry(0x0201, 4, uint32_t(int64_t{kThumbAt} + e.at_shift));
    entry(0x0202, 4, uint32_t(int64_t(e.thumb.size()) + e.len_shift));
    u32(0);
    t.insert(t.end(), e.thumb.begin(), e.thumb.end());

    const size_t len = 2 + 6 + t.size();
    const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t(len >> 8), uint8_t(len), 'E', 'x', 'i', 'f', 0, 0};
    std::vector<uint8_t> out(sizeof head + t.size() + picture.size() - 2);
    std::copy(head, head + sizeof head, out.begin());
    std::copy(t.begin(), t.end(), out.begin() + sizeof head);
    std::copy(picture.begin() + 2, picture.end(), out.begin() + static_cast<ptrdiff_t>(sizeof head + t.size()));
    return out;
}

bool near(const Pixels &p, int x, int y, Rgb c) {
    const uint8_t *s = p.at(x, y);
    return std::abs(s[0] - c.r) < 40 && std::abs(s[1] - c.g) < 40 && std::abs(s[2] - c.b) < 40;
}

// The stored left half shows first: on the left upright, on top once turned
// a quarter (orientation 6 turns clockwise, the left edge goes to the top).
void expect_halves(const Pixels &p, int orientation, Rgb a, Rgb b, const std::string &what) {
    ASSERT_GT(p.w, 0) << what;
    if (orientation == 6) {
        EXPECT_TRUE(near(p, p.w / 2, p.h / 8, a) && near(p, p.w / 2, p.h * 7 / 8, b)) << what;
    } else {
        EXPECT_TRUE(near(p, p.w / 8, p.h / 2, a) && near(p, p.w * 7 / 8, p.h / 2, b)) << what;
    }
}

class ExifThumb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        picture_ = halves_jpeg(640, 320, kMainA, kMainB);
        thumb_ = halves_jpeg(160, 80, kThumbA, kThumbB);
    }
    static std::string write(const std::string &name, const std::vector<uint8_t> &bytes) {
        const std::string file = path(name + ".jpg");
        EXPECT_TRUE(save(file, bytes));
        return file;
    }
    static inline std::vector<uint8_t> picture_, thumb_;
};

TEST_F(ExifThumb, DrawnFromTheThumbnailTurnedByThePicturesOrientation) {
    const struct {
        int orientation;
        bool big_endian;
        int tw, th;  // 0: the 160 x 80 thumbnail
    } cases[] = {{1, false, 0, 0}, {6, true, 0, 0}, {6, false, 0, 0}, {1, false, 160, 81}};
    for (const auto &c : cases) {
        Exif e;
        e.orientation = c.orientation;
        e.big_endian = c.big_endian;
        e.thumb = c.tw ? halves_jpeg(c.tw, c.th, kThumbA, kThumbB) : thumb_;
        const std::string what = "orientation " + std::to_string(c.orientation) + (c.big_endian ? " MM" : " II") +
                                 " thumbnail " + std::to_string(c.tw);
        const std::string file = write("good", with_exif(picture_, e));
        const Decoded d = decode_thumb(file, 38, 38);
        ASSERT_TRUE(d.ok) << what << ": " << d.detail;
        EXPECT_EQ(d.reason, VELA_REASON_NONE) << what;
        // The picture's own 2:1 fitted inside the bound, upright.
        EXPECT_EQ(d.px.w, c.orientation == 6 ? 19 : 38) << what;
        EXPECT_EQ(d.px.h, c.orientation == 6 ? 38 : 19) << what;
        expect_halves(d.px, c.orientation, kThumbA, kThumbB, what);
        // A load of the picture itself never takes the thumbnail.
        const Decoded full = decode(file, 0, 38, 38);
        ASSERT_TRUE(full.ok) << what;
        expect_halves(full.px, c.orientation, kMainA, kMainB, what + " (picture load)");
    }
}

TEST_F(ExifThumb, FallsBackToThePictureWhenTheThumbnailWontDo) {
    struct Case {
        const char *what;
        Exif exif;
        int bound = 38;
    };
    std::vector<Case> cases;
    const auto add = [&](const char *what, auto spoil, int bound = 38) {
        Case c{what, {}, bound};
        c.exif.orientation = 6;
        c.exif.thumb = thumb_;
        spoil(c.exif);
        cases.push_back(c);
    };
    add("smaller than the fitted size", [](Exif &e) { e.thumb = halves_jpeg(32, 16, kThumbA, kThumbB); });
    add("a bound larger than the thumbnail", [](Exif &) {}, 400);
    add("padded to 4:3", [](Exif &e) { e.thumb = halves_jpeg(160, 120, kThumbA, kThumbB); });
    add("offset past the block", [](Exif &e) { e.at_shift = 1 << 20; });
    add("offset wrapping past 4 GiB", [](Exif &e) { e.at_shift = -int64_t{1} << 32; e.at_shift += 0xFFFFFFF0; });
    add("offset not at a JPEG start", [](Exif &e) { e.at_shift = 1; e.len_shift = -1; });
    add("length past the block", [](Exif &e) { e.len_shift = 1; });
    add("length of the data cut in half", [](Exif &e) { e.len_shift = -int64_t(e.thumb.size() / 2); });
    add("IFD1 link past the block", [](Exif &e) { e.ifd1_link = 0xFFFFFF00u; });
    add("IFD1 link back to IFD0", [](Exif &e) { e.ifd1_link = 8; });
    add("IFD1 entry count past the block", [](Exif &e) { e.ifd1_count = 0xFFFF; });
    add("an uncompressed thumbnail", [](Exif &e) { e.compression = 1; });
    for (const Case &c : cases) {
        const std::string file = write("spoilt", with_exif(picture_, c.exif));
        const Decoded d = decode_thumb(file, c.bound, c.bound);
        ASSERT_TRUE(d.ok) << c.what << ": " << d.detail;
        EXPECT_EQ(d.reason, VELA_REASON_NONE) << c.what << ": " << d.detail;
        expect_halves(d.px, 6, kMainA, kMainB, c.what);
    }
}

TEST_F(ExifThumb, ThumbnailEntryStillRefusesWhatItRefusedBefore) {
    Exif e;
    e.thumb = thumb_;
    const std::string file = write("refuse", with_exif(picture_, e));
    EXPECT_FALSE(decode_thumb(file, 0, 38).ok);
    const Decoded missing = decode_thumb(path("no-such-file.jpg"), 38, 38);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.reason, VELA_REASON_FILE);
}

}  // namespace
