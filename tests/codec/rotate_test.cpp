// MyJpegLosslessRotate: every code against jpegtran, turns that undo each
// other, the turn applied on top of the stored EXIF orientation, the
// thumbnail turned with the picture, other markers kept, and refusals that
// leave the file byte for byte as it was.
#include <gtest/gtest.h>

#include <string>

#include "support/fixtures.h"
#include "velaimage.h"

using namespace fixtures;

namespace {

std::u16string u16(const std::string &s) { return std::u16string(s.begin(), s.end()); }
bool rotate(const std::string &f, int code) { return MyJpegLosslessRotate(u16(f).c_str(), code) != 0; }

std::string run_text(const std::string &cmd) {
    std::string out;
    if (FILE *f = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) out += buf;
        pclose(f);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The decoded pixels of a JPEG as djpeg gives them.
std::vector<uint8_t> djpeg(const std::string &f) {
    const std::string out = f + ".djpeg.ppm";
    if (!sh("djpeg -pnm -outfile " + q(out) + " " + q(f))) return {};
    return load(out);
}

std::string make_jpeg(const std::string &name, int w, int h, const std::string &opts = "") {
    const std::string f = path(name);
    sh("cjpeg " + opts + " -outfile " + q(f) + " " + q(photo_ppm(w, h)));
    return f;
}

struct Code {
    int code;
    const char *jpegtran;
};

class RotateCodes : public ::testing::TestWithParam<Code> {};

TEST_P(RotateCodes, MatchesJpegtran) {
    const Code &c = GetParam();
    const std::string f = make_jpeg("rot-" + std::to_string(c.code) + ".jpg", 64, 48);
    const std::string ref = f + ".ref.jpg";
    ASSERT_TRUE(sh(std::string("jpegtran -perfect -copy all ") + c.jpegtran + " -outfile " + q(ref) + " " + q(f)));
    ASSERT_TRUE(rotate(f, c.code));
    const std::vector<uint8_t> got = djpeg(f), want = djpeg(ref);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Codes, RotateCodes,
                         ::testing::Values(Code{1, "-rotate 270"}, Code{2, "-rotate 180"}, Code{3, "-rotate 90"},
                                           Code{4, "-flip horizontal"}, Code{5, "-flip vertical"}),
                         [](const auto &row) { return "code_" + std::to_string(row.param.code); });

TEST(Rotate, TurnsThatUndoEachOtherRestoreThePixels) {
    const std::string f = make_jpeg("undo.jpg", 96, 64, "-quality 80");
    const std::vector<uint8_t> before = djpeg(f);
    const std::pair<int, int> pairs[] = {{1, 3}, {3, 1}, {2, 2}, {4, 4}, {5, 5}};
    for (auto [a, b] : pairs) {
        ASSERT_TRUE(rotate(f, a));
        ASSERT_TRUE(rotate(f, b));
        EXPECT_EQ(djpeg(f), before) << a << " then " << b;
    }
}

TEST(Rotate, TurnGoesOnTopOfTheExifOrientation) {
    // Stored sideways with orientation 6: the user sees it turned right. One
    // more turn right shows it upside down: the stored pixels get a half turn.
    const std::string f = make_jpeg("oriented.jpg", 64, 48);
    ASSERT_TRUE(sh("exiftool -q -overwrite_original -Orientation#=6 " + q(f)));
    const std::string ref = f + ".ref.jpg";
    ASSERT_TRUE(sh("jpegtran -perfect -rotate 180 -outfile " + q(ref) + " " + q(f)));
    const Decoded shown = decode(f);
    ASSERT_TRUE(rotate(f, 3));
    EXPECT_EQ(run_text("exiftool -s -s -s -n -Orientation " + q(f)), "1");
    EXPECT_EQ(djpeg(f), djpeg(ref));
    // What the viewer shows turned exactly as asked.
    const Decoded after = decode(f);
    ASSERT_TRUE(shown.ok && after.ok);
    ASSERT_EQ(after.px.w, shown.px.h);
    ASSERT_EQ(after.px.h, shown.px.w);
    int worst = 0;
    for (int y = 0; y < after.px.h; ++y)
        for (int x = 0; x < after.px.w; ++x)
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(after.px.at(x, y)[k] - shown.px.at(y, shown.px.h - 1 - x)[k]));
    EXPECT_LE(worst, 8) << "chroma is upsampled after the turn in one, before it in the other";
}

TEST(Rotate, OrientationSixTurnedLeftOnlyResetsTheTag) {
    const std::string f = make_jpeg("oriented-left.jpg", 64, 48);
    ASSERT_TRUE(sh("exiftool -q -overwrite_original -Orientation#=6 " + q(f)));
    const std::vector<uint8_t> pixels = djpeg(f);
    ASSERT_TRUE(rotate(f, 1));
    EXPECT_EQ(run_text("exiftool -s -s -s -n -Orientation " + q(f)), "1");
    EXPECT_EQ(djpeg(f), pixels);
}

TEST(Rotate, ThumbnailTurnsAndOtherMarkersStay) {
    const std::string f = make_jpeg("markers.jpg", 64, 48);
    // A smooth thumbnail: turned, it still fits in its old place.
    const std::string thumb = path("thumb.jpg");
    ASSERT_TRUE(sh(std::string(kConvert) + " -size 32x16 gradient:red-blue ppm:- | cjpeg -outfile " + q(thumb)));
    ASSERT_TRUE(sh("exiftool -q -overwrite_original -Make=Vela '-ThumbnailImage<=" + thumb + "' -XMP-dc:Title=Kept " + q(f)));
    ASSERT_TRUE(sh("wrjpgcom -comment 'kept comment' " + q(f) + " > " + q(f + ".c") + " && mv " + q(f + ".c") + " " + q(f)));
    ASSERT_TRUE(rotate(f, 3));
    EXPECT_EQ(run_text("exiftool -s -s -s -Make -XMP-dc:Title -Comment " + q(f)), "Vela\nKept\nkept comment");
    const std::string out = path("thumb-after.jpg");
    ASSERT_TRUE(sh("exiftool -b -ThumbnailImage " + q(f) + " > " + q(out)));
    EXPECT_EQ(run_text("exiftool -s -s -s -ImageSize " + q(out)), "16x32") << "the thumbnail turned too";
}

TEST(Rotate, RaggedThumbnailIsTurnedWithItsPartialBlocksTrimmed) {
    // Only the thumbnail may lose pixels: 40 x 24 in 4:2:0 turned right keeps
    // the 16 full rows of blocks.
    const std::string f = make_jpeg("ragged-thumb.jpg", 64, 48);
    const std::string thumb = path("ragged.jpg");
    ASSERT_TRUE(sh(std::string(kConvert) + " -size 40x24 gradient:red-blue ppm:- | cjpeg -outfile " + q(thumb)));
    ASSERT_TRUE(sh("exiftool -q -overwrite_original '-ThumbnailImage<=" + thumb + "' " + q(f)));
    ASSERT_TRUE(rotate(f, 3));
    const std::string out = path("ragged-after.jpg");
    ASSERT_TRUE(sh("exiftool -b -ThumbnailImage " + q(f) + " > " + q(out)));
    EXPECT_EQ(run_text("exiftool -s -s -s -ImageSize " + q(out)), "16x40");
}

TEST(Rotate, RefusalsLeaveTheFileUntouched) {
    // 4:2:0 blocks are 16 x 16: a 65-pixel width leaves a partial block on the
    // right edge, a 49-pixel height one on the bottom edge. A turn fails when
    // that edge would have to move.
    const std::string text = path("not-a-jpeg.jpg");
    ASSERT_TRUE(save(text, std::vector<uint8_t>(100, 'x')));
    struct {
        int w, h, code;
        bool ok;
    } cases[] = {{65, 48, 1, false}, {65, 48, 2, false}, {65, 48, 4, false}, {65, 48, 3, true}, {65, 48, 5, true},
                 {64, 49, 3, false}, {64, 49, 2, false}, {64, 49, 5, false}, {64, 49, 1, true}, {64, 49, 4, true},
                 {64, 48, 0, false}, {64, 48, 6, false}};
    int n = 0;
    for (const auto &c : cases) {
        const std::string f = make_jpeg("edge-" + std::to_string(n++) + ".jpg", c.w, c.h);
        const std::vector<uint8_t> before = load(f);
        EXPECT_EQ(rotate(f, c.code), c.ok) << c.w << "x" << c.h << " code " << c.code;
        if (!c.ok) {
            EXPECT_EQ(load(f), before) << "untouched";
        }
    }
    const std::vector<uint8_t> before = load(text);
    EXPECT_FALSE(rotate(text, 3));
    EXPECT_EQ(load(text), before);
}

}  // namespace
