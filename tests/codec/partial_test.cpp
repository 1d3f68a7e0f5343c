// Files cut short show what decoded: the rows that arrived match the intact
// file's decode, the rest is mid grey, the decode succeeds and the reason says
// "partial". Progressive JPEG and interlaced PNG cut after their first pass
// show every row, coarser. Files cut before their first rows still fail (see
// the corrupt-input table).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "velaimage.h"

using namespace fixtures;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int kW = 200, kH = 160;

void put16le(Bytes &b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32le(Bytes &b, uint32_t v) {
    put16le(b, v & 0xFFFF);
    put16le(b, v >> 16);
}

// An uncompressed RGB TIFF with its directory right after the header and the
// strips after it, as scanners and cameras write them. (libtiff, and so every
// tool here, writes the directory last, where a cut takes it away.)
Bytes tiff_directory_first(const Pixels &p, int rows_per_strip) {
    const uint32_t strips = static_cast<uint32_t>((p.h + rows_per_strip - 1) / rows_per_strip);
    const uint32_t tags = 10, ifd = 8, bps = ifd + 2 + 12 * tags + 4, offsets = bps + 6,
                   counts = offsets + 4 * strips, data = counts + 4 * strips;
    Bytes b = {'I', 'I', 42, 0};
    put32le(b, ifd);
    put16le(b, tags);
    auto tag = [&](uint16_t id, uint16_t type, uint32_t count, uint32_t value) {
        put16le(b, id);
        put16le(b, type);
        put32le(b, count);
        put32le(b, value);  // a SHORT sits in the low half (little-endian)
    };
    tag(256, 3, 1, static_cast<uint32_t>(p.w));
    tag(257, 3, 1, static_cast<uint32_t>(p.h));
    tag(258, 3, 3, bps);
    tag(259, 3, 1, 1);  // no compression
    tag(262, 3, 1, 2);  // RGB
    tag(273, 4, strips, offsets);
    tag(277, 3, 1, 3);
    tag(278, 3, 1, static_cast<uint32_t>(rows_per_strip));
    tag(279, 4, strips, counts);
    tag(284, 3, 1, 1);
    put32le(b, 0);
    for (int i = 0; i < 3; ++i) put16le(b, 8);
    const uint32_t row = static_cast<uint32_t>(p.w) * 3;
    for (uint32_t s = 0, at = data; s < strips; ++s) {
        put32le(b, at);
        at += row * static_cast<uint32_t>(std::min(rows_per_strip, p.h - static_cast<int>(s) * rows_per_strip));
    }
    for (uint32_t s = 0; s < strips; ++s)
        put32le(b, row * static_cast<uint32_t>(std::min(rows_per_strip, p.h - static_cast<int>(s) * rows_per_strip)));
    b.insert(b.end(), p.rgb.begin(), p.rgb.end());
    return b;
}

Bytes made(const std::string &name, const std::string &cmd) {
    const std::string f = path("intact-" + name);
    return sh(command(cmd, photo_ppm(kW, kH), f)) ? load(f) : Bytes{};
}

struct Cut {
    const char *file;
    std::function<Bytes()> intact;
    double keep;  // share of the file's bytes left
    bool coarse;  // every row shows (a later pass was cut), else grey below
};

void PrintTo(const Cut &c, std::ostream *os) { *os << c.file; }

const Cut kCuts[] = {
    {"cut-baseline.jpg", [] { return made("baseline.jpg", "cjpeg -quality 85 -outfile {out} {src}"); }, 0.6, false},
    {"cut-grey.jpg", [] { return made("grey.jpg", "cjpeg -grayscale -outfile {out} {src}"); }, 0.6, false},
    {"cut-cmyk.jpg", [] { return made("cmyk.jpg", "{convert} {src} -colorspace CMYK JPG:{out}"); }, 0.6, false},
    {"cut-progressive.jpg", [] { return made("progressive.jpg", "cjpeg -progressive -outfile {out} {src}"); }, 0.8, true},
    {"cut.png", [] { return made("rgb.png", "{convert} {src} PNG24:{out}"); }, 0.6, false},
    {"cut-palette.png", [] { return made("palette.png", "{convert} {src} -colors 64 PNG8:{out}"); }, 0.6, false},
    {"cut-adam7.png", [] { return made("adam7.png", "{convert} {src} -interlace PNG PNG24:{out}"); }, 0.6, true},
    {"cut-strips.tif", [] { return tiff_directory_first(photo(kW, kH), 8); }, 0.6, false},
};

bool row_is(const Pixels &p, int y, uint8_t v) {
    const uint8_t *r = p.at(0, y);
    return std::all_of(r, r + p.w * 3, [v](uint8_t c) { return c == v; });
}

// Rows [0, rows) of a and b, equal to the last bit.
bool top_rows_equal(const Pixels &a, const Pixels &b, int rows) {
    return a.w == b.w && a.h == b.h && std::memcmp(a.rgb.data(), b.rgb.data(), static_cast<size_t>(rows) * a.w * 3) == 0;
}

class Partial : public testing::TestWithParam<Cut> {};

TEST_P(Partial, ShowsWhatDecodedAndGreyBelow) {
    const Cut &c = GetParam();
    Bytes b = c.intact();
    ASSERT_FALSE(b.empty()) << "fixture not made";
    const std::string whole = path(std::string("whole-") + c.file), cut = path(c.file);
    ASSERT_TRUE(save(whole, b));
    b.resize(static_cast<size_t>(b.size() * c.keep));
    ASSERT_TRUE(save(cut, b));

    // Full size, and reduced: the reduction is local, so the rows above the
    // cut reduce to the same pixels as the intact file's.
    for (const int bound : {0, 120}) {
        SCOPED_TRACE(bound ? "reduced" : "full");
        const Decoded ref = decode(whole, 0, bound, bound);
        ASSERT_TRUE(ref.ok);
        ASSERT_EQ(ref.reason, VELA_REASON_NONE);
        const Decoded d = decode(cut, 0, bound, bound);
        ASSERT_TRUE(d.ok) << d.detail;
        EXPECT_EQ(d.reason, VELA_REASON_PARTIAL) << d.detail;
        EXPECT_FALSE(d.detail.empty());
        ASSERT_EQ(d.px.w, ref.px.w);
        ASSERT_EQ(d.px.h, ref.px.h);
        EXPECT_EQ(d.src_w, kW);
        EXPECT_EQ(d.src_h, kH);
        const int h = d.px.h;
        if (c.coarse) {
            EXPECT_FALSE(row_is(d.px, h - 1, 0x80)) << "the last row has its coarse copy";
            EXPECT_NE(d.px.rgb, ref.px.rgb) << "a cut file can't decode whole";
        } else {
            // The bytes kept hold well over a third of the rows, and the last
            // tenth of the rows is past the cut.
            EXPECT_TRUE(top_rows_equal(d.px, ref.px, h / 3));
            for (int y = h - h / 10; y < h; ++y) EXPECT_TRUE(row_is(d.px, y, 0x80)) << "row " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Partial, testing::ValuesIn(kCuts),
                         [](const auto &row) { return test_name(row.param.file); });

// The same rule turned upright: a cut file with an EXIF orientation of 6
// (stored rows become columns) is grey on the left once it stands upright.
TEST(PartialTurned, GreyFollowsTheOrientation) {
    const std::string whole = path("turned.jpg"), cut = path("turned-cut.jpg");
    ASSERT_TRUE(sh("cjpeg -outfile " + q(whole) + " " + q(photo_ppm(kW, kH)) +
                   " && exiftool -q -overwrite_original -n -Orientation=6 " + q(whole)));
    Bytes b = load(whole);
    b.resize(b.size() * 6 / 10);
    ASSERT_TRUE(save(cut, b));
    const Decoded d = decode(cut);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.reason, VELA_REASON_PARTIAL);
    ASSERT_EQ(d.px.w, kH);
    ASSERT_EQ(d.px.h, kW);
    // Turned 90 degrees clockwise: the stored bottom rows are the left
    // columns, the stored top rows the right ones.
    const Decoded ref = decode(whole);
    ASSERT_TRUE(ref.ok);
    for (int y = 0; y < d.px.h; ++y) {
        EXPECT_EQ(d.px.at(0, y)[0], 0x80) << y;
        EXPECT_EQ(std::memcmp(d.px.at(d.px.w - 1, y), ref.px.at(d.px.w - 1, y), 3), 0) << y;
    }
}

}  // namespace
