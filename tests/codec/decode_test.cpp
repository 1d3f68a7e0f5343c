// The decode table: every format and variant the core decoders promise, made
// by a reference encoder at test time and compared pixel for pixel with a
// reference decoder (djpeg for JPEG, ImageMagick for the rest); lossy variants
// within a small tolerance.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/fixtures.h"
#include "velaimage.h"

using namespace fixtures;

namespace {

enum class Ref { Djpeg, Magick };

struct Case {
    const char *file;  // fixture name: says what it shows
    const char *make;  // shell command; {src} is a 97x61 photo PPM, {src8} the same as 8-bit PNG, {out} the fixture
    Ref ref;
    int tolerance;     // largest channel difference allowed
    int frame = 0;
    int frames = 1;    // expected frame count
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.file; }

std::string expand(std::string s, const std::string &out) {
    const std::string src = photo_ppm(97, 61);
    const std::string src8 = path("photo-97x61.png");
    sh(std::string(kConvert) + " " + q(src) + " " + q(src8));
    for (size_t at; (at = s.find("{src8}")) != std::string::npos;) s.replace(at, 6, q(src8));
    return command(s, src, out);
}

// A small picture with transparency: alpha rises left to right.
const char *const kAlpha = "{convert} {src} -alpha set -channel A -fx 'i/w' +channel";

const Case kCases[] = {
    // JPEG: the same libjpeg settings as djpeg (accurate DCT, smooth upsampling): exact.
    {"jpeg-baseline-420.jpg", "cjpeg -quality 85 -outfile {out} {src}", Ref::Djpeg, 0},
    {"jpeg-baseline-444.jpg", "cjpeg -quality 85 -sample 1x1 -outfile {out} {src}", Ref::Djpeg, 0},
    {"jpeg-baseline-422.jpg", "cjpeg -quality 85 -sample 2x1 -outfile {out} {src}", Ref::Djpeg, 0},
    {"jpeg-progressive.jpg", "cjpeg -progressive -outfile {out} {src}", Ref::Djpeg, 0},
    {"jpeg-grayscale.jpg", "cjpeg -grayscale -outfile {out} {src}", Ref::Djpeg, 0},
    {"jpeg-restart-markers.jpg", "cjpeg -restart 1 -outfile {out} {src}", Ref::Djpeg, 0},
    {"jpeg-arithmetic.jpg", "cjpeg -arithmetic -outfile {out} {src}", Ref::Djpeg, 0},
    {"jpeg-optimized-huffman.jpg", "cjpeg -optimize -outfile {out} {src}", Ref::Djpeg, 0},
    {"jpeg-cmyk-adobe-inverted.jpg", "{convert} {src} -colorspace CMYK -quality 95 {out}", Ref::Magick, 3},
    {"png-named.jpg", "{convert} {src} png:{out}", Ref::Magick, 0},
    // PNG
    {"png-rgb8.png", "{convert} {src8} PNG24:{out}", Ref::Magick, 0},
    {"png-rgb16.png", "{convert} {src} -depth 16 PNG48:{out}", Ref::Magick, 1},
    {"png-palette.png", "{convert} {src} -colors 50 PNG8:{out}", Ref::Magick, 0},
    {"png-palette-trns.png", "{convert} {src} -colors 40 -transparent-color white -fuzz 20% -transparent "
                             "'rgb(128,128,128)' PNG8:{out}", Ref::Magick, 1},
    {"png-gray1.png", "{convert} {src} -monochrome -define png:bit-depth=1 {out}", Ref::Magick, 0},
    {"png-gray4.png", "{convert} {src} -colorspace gray -depth 4 -define png:color-type=0 -define png:bit-depth=4 {out}", Ref::Magick, 1},
    {"png-gray8.png", "{convert} {src8} -colorspace gray -define png:color-type=0 -define png:bit-depth=8 {out}", Ref::Magick, 0},
    {"png-gray16.png", "{convert} {src} -colorspace gray -depth 16 -define png:color-type=0 {out}", Ref::Magick, 1},
    {"png-gray-alpha.png", "{convert} {src8} -colorspace gray -alpha set -channel A -fx 'j/h' +channel "
                           "-define png:color-type=4 {out}", Ref::Magick, 1},
    {"png-rgba8.png", "X PNG32:{out}", Ref::Magick, 1},
    {"png-rgba16.png", "X -depth 16 PNG64:{out}", Ref::Magick, 1},
    {"png-rgb-trns.png", "{convert} {src8} -fill '#102030' -draw 'rectangle 10,10 30,30' -transparent '#102030' "
                         "-define png:color-type=2 {out}", Ref::Magick, 0},
    {"png-adam7-rgb.png", "{convert} {src8} -interlace PNG PNG24:{out}", Ref::Magick, 0},
    {"png-adam7-rgba.png", "X -interlace PNG PNG32:{out}", Ref::Magick, 1},
    {"png-adam7-palette.png", "{convert} {src} -colors 20 -interlace PNG PNG8:{out}", Ref::Magick, 0},
    // GIF
    {"gif-single.gif", "{convert} {src} -colors 64 {out}", Ref::Magick, 0},
    {"gif-interlaced.gif", "{convert} {src} -colors 64 -interlace GIF {out}", Ref::Magick, 0},
    {"gif-transparent.gif", "{convert} {src} -colors 32 -fuzz 15% -transparent 'rgb(128,128,128)' {out}", Ref::Magick, 0},
    // Frames: a red square on a transparent screen, then frames with each disposal.
    {"gif-anim-frame0.gif", "ANIM", Ref::Magick, 0, 0, 5},
    {"gif-anim-frame1-none.gif", "ANIM", Ref::Magick, 0, 1, 5},
    {"gif-anim-frame2-background.gif", "ANIM", Ref::Magick, 0, 2, 5},
    {"gif-anim-frame3-previous.gif", "ANIM", Ref::Magick, 0, 3, 5},
    {"gif-anim-frame4-transparent.gif", "ANIM", Ref::Magick, 0, 4, 5},
    // BMP
    {"bmp-1bit.bmp", "{convert} {src} -monochrome -type bilevel BMP3:{out}", Ref::Magick, 0},
    {"bmp-4bit.bmp", "{convert} {src} -colors 16 BMP3:{out}", Ref::Magick, 0},
    {"bmp-8bit.bmp", "{convert} {src} -colors 200 BMP3:{out}", Ref::Magick, 0},
    {"bmp-24bit.bmp", "{convert} {src} BMP3:{out}", Ref::Magick, 0},
    {"bmp-rle8.bmp", "{convert} {src} -colors 200 -compress RLE BMP3:{out}", Ref::Magick, 0},
    {"bmp-rle4.bmp", "{convert} {src} -colors 16 -compress RLE BMP3:{out}", Ref::Magick, 0},
    {"bmp-16bit-555.bmp", "{convert} {src} -define bmp:subtype=RGB555 BMP:{out}", Ref::Magick, 1},
    {"bmp-16bit-565-bitfields.bmp", "{convert} {src} -define bmp:subtype=RGB565 BMP:{out}", Ref::Magick, 1},
    {"bmp-32bit-alpha-v5.bmp", "X BMP:{out}", Ref::Magick, 1},
    {"bmp-os2-v1.bmp", "{convert} {src} BMP2:{out}", Ref::Magick, 0},
    {"bmp-top-down.bmp", "TOPDOWN", Ref::Magick, 0},
    // TIFF
    {"tiff-none.tif", "{convert} {src8} -compress none {out}", Ref::Magick, 0},
    {"tiff-lzw.tif", "{convert} {src8} -compress none tiff:{out}.in && tiffcp -c lzw {out}.in {out}", Ref::Magick, 0},
    {"tiff-deflate.tif", "{convert} {src8} -compress none tiff:{out}.in && tiffcp -c zip {out}.in {out}", Ref::Magick, 0},
    {"tiff-packbits.tif", "{convert} {src8} -compress none tiff:{out}.in && tiffcp -c packbits {out}.in {out}", Ref::Magick, 0},
    {"tiff-lzma.tif", "{convert} {src8} -compress none tiff:{out}.in && tiffcp -c lzma {out}.in {out}", Ref::Magick, 0},
    {"tiff-zstd.tif", "{convert} {src8} -compress none tiff:{out}.in && tiffcp -c zstd {out}.in {out}", Ref::Magick, 0},
    {"tiff-webp.tif", "{convert} {src8} -compress none tiff:{out}.in && tiffcp -c webp {out}.in {out}", Ref::Magick, 2},
    {"tiff-jpeg-ycbcr.tif", "{convert} {src8} -compress none tiff:{out}.in && tiffcp -c jpeg -r 16 {out}.in {out}", Ref::Magick, 2},
    {"tiff-jpeg-rgb.tif", "{convert} {src8} -compress jpeg {out}", Ref::Magick, 2},
    {"tiff-tiled.tif", "{convert} {src8} -compress none tiff:{out}.in && tiffcp -t -w 32 -l 32 -c lzw {out}.in {out}", Ref::Magick, 0},
    {"tiff-planar.tif", "{convert} {src8} -compress none tiff:{out}.in && tiffcp -p separate {out}.in {out}", Ref::Magick, 0},
    {"tiff-16bit.tif", "{convert} {src} -depth 16 -compress zip {out}", Ref::Magick, 1},
    {"tiff-gray8.tif", "{convert} {src8} -colorspace gray {out}", Ref::Magick, 0},
    {"tiff-gray16.tif", "{convert} {src} -colorspace gray -depth 16 {out}", Ref::Magick, 1},
    {"tiff-palette.tif", "{convert} {src} -colors 40 -type palette {out}", Ref::Magick, 1},
    {"tiff-cmyk8.tif", "{convert} {src8} -colorspace CMYK -depth 8 {out}", Ref::Magick, 1},
    {"tiff-cmyk16.tif", "{convert} {src} -colorspace CMYK -depth 16 {out}", Ref::Magick, 2},
    {"tiff-rgba.tif", "X -depth 8 {out}", Ref::Magick, 1},
    {"tiff-fax-g3.tif", "{convert} {src} -monochrome -compress fax {out}", Ref::Magick, 0},
    {"tiff-fax-g4.tif", "{convert} {src} -monochrome -compress group4 {out}", Ref::Magick, 0},
    {"tiff-pages-frame1.tif", "{convert} {src8} \\( {src8} -negate \\) \\( {src8} -flip \\) {out}", Ref::Magick, 0, 1, 3},
    {"tiff-pages-frame2.tif", "{convert} {src8} \\( {src8} -negate \\) \\( {src8} -flip \\) {out}", Ref::Magick, 0, 2, 3},
};

// A BMP stored top-down (negative height): the bottom-up BMP3 of ImageMagick
// with its rows reversed and its height negated.
bool make_top_down(const std::string &out) {
    const std::string tmp = out + ".in";
    if (!sh(std::string(kConvert) + " " + q(photo_ppm(97, 61)) + " BMP3:" + q(tmp))) return false;
    std::vector<uint8_t> b = load(tmp);
    const uint32_t off = b[10] | b[11] << 8 | b[12] << 16 | b[13] << 24;
    const int w = 97, h = 61;
    const size_t stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> flipped(b.begin(), b.end());
    for (int y = 0; y < h; ++y)
        std::copy_n(b.begin() + off + stride * y, stride, flipped.begin() + off + stride * (h - 1 - y));
    const int32_t neg = -h;
    std::memcpy(&flipped[22], &neg, 4);
    return save(out, flipped);
}

class Decode : public testing::TestWithParam<Case> {};

TEST_P(Decode, MatchesReferenceDecoder) {
    const Case &c = GetParam();
    const std::string out = path(c.file);
    std::string make = c.make;
    if (make == "ANIM") {
        make = "{convert} -size 60x40 xc:none -fill red -draw 'rectangle 5,5 30,30' "
               "\\( -size 20x20 xc:blue -repage +30+10 \\) "
               "\\( -size 30x10 xc:green -repage +5+25 -dispose Background \\) "
               "\\( -size 10x10 xc:yellow -repage +40+0 -dispose Previous \\) "
               "\\( -size 15x15 xc:none -fill black -draw 'circle 7,7 7,2' -repage +2+2 \\) -loop 0 {out}";
    }
    if (make.rfind("X ", 0) == 0) make = std::string(kAlpha) + make.substr(1);
    if (make == "TOPDOWN") {
        ASSERT_TRUE(make_top_down(out));
    } else {
        ASSERT_TRUE(sh(expand(make, out))) << expand(make, out);
    }

    Pixels want;
    if (c.ref == Ref::Djpeg) {
        const std::string ppm = out + ".ref.pnm";
        ASSERT_TRUE(sh("djpeg -pnm -outfile " + q(ppm) + " " + q(out)));
        ASSERT_TRUE(read_pnm(ppm, &want));
    } else {
        ASSERT_TRUE(reference(out, &want, c.frame));
    }

    // The reference turns CMYK JPEGs into RGB by the plain formula; the
    // library's default CMYK profile (checked in colour_test) is set aside.
    const bool cmyk_jpeg = std::string(c.file).find("jpeg-cmyk") != std::string::npos;
    if (cmyk_jpeg) VelaSetColourManagement(0);
    const Decoded got = decode(out, c.frame);
    if (cmyk_jpeg) VelaSetColourManagement(1);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.frame, c.frame);
    EXPECT_EQ(got.frames, c.frames);
    EXPECT_EQ(got.src_w, want.w);
    EXPECT_EQ(got.src_h, want.h);
    const int diff = max_diff(got.px, want);
    EXPECT_GE(diff, 0) << "size " << got.px.w << "x" << got.px.h << " vs " << want.w << "x" << want.h;
    EXPECT_LE(diff, c.tolerance);
}

std::string case_name(const testing::TestParamInfo<Case> &info) { return test_name(info.param.file); }

INSTANTIATE_TEST_SUITE_P(Formats, Decode, testing::ValuesIn(kCases), case_name);

// A frame index past the end reads frame 0 and says so.
TEST(DecodeFrames, OutOfRangeFrameReadsFrameZero) {
    const std::string out = path("gif-three-frames.gif");
    ASSERT_TRUE(sh(std::string(kConvert) + " -size 8x8 xc:red xc:green xc:blue " + q(out)));
    const Decoded d = decode(out, 7);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.frame, 0);
    EXPECT_EQ(d.frames, 3);
    EXPECT_EQ(d.px.at(3, 3)[0], 255);
    EXPECT_EQ(d.px.at(3, 3)[1], 0);
}

// The trailer byte is often missing, and animations are often cut inside a
// late frame: the frames before the damage still decode, and the cut frame
// shows what decoded.
TEST(DecodeFrames, GifWithoutTrailerOrCutLateStillDecodes) {
    const std::string full = path("gif-anim-whole.gif");
    ASSERT_TRUE(sh(std::string(kConvert) + " -size 40x30 xc:red xc:green xc:blue " + q(full)));
    std::vector<uint8_t> bytes = load(full);
    ASSERT_EQ(bytes.back(), 0x3B);

    std::vector<uint8_t> no_trailer(bytes.begin(), bytes.end() - 1);
    ASSERT_TRUE(save(path("gif-no-trailer.gif"), no_trailer));
    Decoded d = decode(path("gif-no-trailer.gif"), 2);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.frames, 3);
    EXPECT_EQ(d.frame, 2);
    EXPECT_EQ(d.px.at(5, 5)[2], 255);  // blue

    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 8);  // inside the last frame's data
    ASSERT_TRUE(save(path("gif-cut-in-last-frame.gif"), cut));
    d = decode(path("gif-cut-in-last-frame.gif"), 1);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.frame, 1);
    EXPECT_EQ(d.frames, 3);
    EXPECT_EQ(d.px.at(5, 5)[1], 128);  // ImageMagick's "green" is 0,128,0
    // The damaged frame itself shows what decoded, the rest grey; it counts.
    d = decode(path("gif-cut-in-last-frame.gif"), 2);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.frame, 2);
    EXPECT_EQ(d.frames, 3);
    EXPECT_EQ(d.px.at(39, 29)[0], 0x80);
}

}  // namespace
