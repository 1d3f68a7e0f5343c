// WebP, AVIF, HEIF and JPEG XL: every picture these tests write with the
// formats' own encoders decodes as the formats' own decoders show it; reduced
// loads have the fitted size and the right content; AVIF's rotation and
// mirroring stand upright; animations give the frames, delays and loop count
// they were written with; damaged files fail with a reason and oversized ones
// before anything is allocated; WebP saves and reads back.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/pipeline.h"
#include "core/source.h"
#include "gif_writer.h"
#include "support/breadth_helpers.h"
#include "support/fixtures.h"
#include "velaimage.h"

using namespace fixtures;

namespace {

// A budget small enough that the oversized pictures below stay cheap to
// make; every other picture here is far inside it. Read by the library at
// the first decode, so it is set before any test runs.
const bool kBudget = setenv("VELA_MAX_PIXELS", "2000000", 1) == 0;

std::u16string u16(const std::string &s) { return std::u16string(s.begin(), s.end()); }

std::string png_of(const std::string &ppm) {
    const std::string png = ppm + ".png";
    // Always 24-bit: heif-enc misreads ImageMagick's palette PNGs of few colours.
    if (!std::filesystem::exists(png)) {
        EXPECT_TRUE(sh(command("{convert} {src} PNG24:{out}", ppm, png)));
    }
    return png;
}

// The photo with an alpha channel: transparent on the left, opaque on the
// right, a ramp between.
std::string alpha_png(int w, int h) {
    const std::string out = path("alpha-" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    if (!std::filesystem::exists(out)) {
        EXPECT_TRUE(sh(command("{convert} {src} \\( -size " + std::to_string(h) + "x" + std::to_string(w) +
                                   " gradient:black-white -rotate 90 \\) -alpha off -compose copy_opacity -composite "
                                   "PNG32:{out}",
                               photo_ppm(w, h), out)));
    }
    return out;
}

Pixels read_ppm_or_fail(const std::string &file) {
    Pixels p;
    EXPECT_TRUE(read_pnm(file, &p)) << file;
    return p;
}

// A reference decoder's output (PPM, PNG or PAM) flattened over white as a PPM.
Pixels flattened(const std::string &file) {
    const std::string ppm = file + ".flat.ppm";
    EXPECT_TRUE(sh(command("{convert} {src} -background white -alpha remove -alpha off -depth 8 {out}", file, ppm)));
    return read_ppm_or_fail(ppm);
}

struct Codec {
    const char *name;
    const char *encode;     // {src} a PNG, {out} the file
    const char *reference;  // {src} the file, {out} the reference picture
    const char *ref_ext;
    bool alpha;
    int tolerance;  // largest channel difference allowed against the reference
};

// The formats' own decoders run the same libraries, so the pixels agree
// exactly; the reference decoders that write PNG through another library's
// alpha flattening may differ by rounding.
const Codec kCodecs[] = {
    {"webp_lossy", "cwebp -quiet -q 80 {src} -o {out}", "dwebp -quiet {src} -ppm -o {out}", "ppm", false, 0},
    {"webp_lossless", "cwebp -quiet -lossless {src} -o {out}", "dwebp -quiet {src} -ppm -o {out}", "ppm", false, 0},
    {"webp_alpha", "cwebp -quiet -q 70 -exact {src} -o {out}", "dwebp -quiet {src} -pam -o {out}", "pam", true, 1},
    {"avif_420", "avifenc -s 9 -y 420 {src} {out}", "avifdec {src} {out}", "png", false, 0},
    {"avif_444_alpha", "avifenc -s 9 -y 444 {src} {out}", "avifdec {src} {out}", "png", true, 1},
    {"heic", "heif-enc -q 60 {src} -o {out}", "heif-convert {src} {out}", "png", false, 0},
    {"heic_alpha", "heif-enc -q 60 {src} -o {out}", "heif-convert {src} {out}", "png", true, 1},
    {"jxl_lossy", "cjxl -d 1.5 {src} {out}", "djxl {src} {out}", "ppm", false, 0},
    {"jxl_lossless", "cjxl -d 0 {src} {out}", "djxl {src} {out}", "ppm", false, 0},
    {"jxl_alpha", "cjxl -d 1 {src} {out}", "djxl {src} {out}", "png", true, 1},
};

class ModernDecode : public testing::TestWithParam<Codec> {};

// Odd sizes, so that rows are padded and chroma planes are rounded up.
constexpr int kW = 97, kH = 61;

std::string encoded(const Codec &c) {
    const std::string src = c.alpha ? alpha_png(kW, kH) : png_of(photo_ppm(kW, kH));
    const std::string file = path(std::string(c.name) + ".pic");
    if (!std::filesystem::exists(file)) {
        EXPECT_TRUE(sh(command(c.encode, src, file))) << c.encode;
    }
    return file;
}

TEST_P(ModernDecode, MatchesTheFormatsOwnDecoder) {
    const Codec &c = GetParam();
    const std::string file = encoded(c);
    const std::string ref = path(std::string(c.name) + ".ref." + c.ref_ext);
    ASSERT_TRUE(sh(command(c.reference, file, ref))) << c.reference;
    const Pixels want = flattened(ref);
    // The formats' own decoders deliver the stored values; so must the library
    // with colour management off (cjxl marks its input's gAMA 1/2.2 as a
    // gamma curve, which the colour step would rightly convert to sRGB's).
    VelaSetColourManagement(0);
    const Decoded got = decode(file);
    VelaSetColourManagement(1);
    ASSERT_TRUE(got.ok) << got.detail;
    EXPECT_EQ(got.reason, VELA_REASON_NONE);
    EXPECT_EQ(got.frames, 1);
    EXPECT_EQ(got.src_w, kW);
    EXPECT_EQ(got.src_h, kH);
    EXPECT_LE(max_diff(got.px, want), c.tolerance);
    if (std::string(c.name) == "webp_lossless" || std::string(c.name) == "jxl_lossless") {
        EXPECT_EQ(max_diff(got.px, read_ppm_or_fail(photo_ppm(kW, kH))), 0) << "lossless must give the source back";
    }
}

// The reduced load has the fitted size, describes the source, and shows the
// picture: close to the reference reduced by box averaging.
TEST_P(ModernDecode, ReducedLoadFitsTheBound) {
    const Codec &c = GetParam();
    const std::string file = encoded(c);
    const Decoded full = decode(file);
    ASSERT_TRUE(full.ok) << full.detail;
    const Decoded small = decode(file, 0, 40, 40);
    ASSERT_TRUE(small.ok) << small.detail;
    EXPECT_EQ(small.px.w, 40);
    EXPECT_EQ(small.px.h, 25);  // 97 x 61 fitted into 40 x 40
    EXPECT_EQ(small.src_w, kW);
    EXPECT_EQ(small.src_h, kH);
    const std::string full_ppm = path(std::string(c.name) + ".full.ppm");
    ASSERT_TRUE(write_ppm(full_ppm, full.px));
    const std::string boxed = path(std::string(c.name) + ".box.ppm");
    ASSERT_TRUE(sh(command("{convert} {src} -scale 40x25! {out}", full_ppm, boxed)));
    EXPECT_LT(breadth::mean_diff(small.px, read_ppm_or_fail(boxed)), 3.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, ModernDecode, testing::ValuesIn(kCodecs),
                         [](const auto &p) { return std::string(p.param.name); });

// A HEIC with a thumbnail: a reduced load the thumbnail covers takes it (its
// own encoding differs from a reduction of the picture, so the result is
// close but not the same) and still reports the picture's size.
TEST(ModernReduced, HeifThumbnailStandsInForTheReducedLoad) {
    const std::string src = png_of(photo_ppm(301, 203));
    const std::string file = path("thumb.heic");
    ASSERT_TRUE(sh(command("heif-enc -q 80 -t 128 {src} -o {out}", src, file)));
    const Decoded small = decode(file, 0, 100, 100);
    ASSERT_TRUE(small.ok) << small.detail;
    EXPECT_EQ(small.px.w, 100);
    EXPECT_EQ(small.px.h, 67);
    EXPECT_EQ(small.src_w, 301);
    EXPECT_EQ(small.src_h, 203);
    // A bound larger than the thumbnail decodes the picture itself.
    const Decoded big = decode(file, 0, 200, 200);
    ASSERT_TRUE(big.ok);
    EXPECT_EQ(big.px.w, 200);
    EXPECT_EQ(big.px.h, 135);
    const Decoded full = decode(file);
    ASSERT_TRUE(full.ok);
    const std::string full_ppm = path("thumb.full.ppm"), boxed = path("thumb.box.ppm");
    ASSERT_TRUE(write_ppm(full_ppm, full.px));
    ASSERT_TRUE(sh(command("{convert} {src} -scale 100x67! {out}", full_ppm, boxed)));
    EXPECT_LT(breadth::mean_diff(small.px, read_ppm_or_fail(boxed)), 4.0);
}

// AVIF's 'irot' (anti-clockwise quarter turns) and 'imir' (0 top-bottom, 1
// left-right), applied in that order, against the untransformed picture
// turned by ImageMagick. Lossless, so the pixels must agree exactly.
TEST(ModernOrientation, AvifRotationAndMirrorStandUpright) {
    const std::string src = png_of(photo_ppm(kW, kH));
    const std::string plain = path("orient-plain.avif");
    ASSERT_TRUE(sh(command("avifenc -s 9 -l {src} {out}", src, plain)));
    const Decoded upright = decode(plain);
    ASSERT_TRUE(upright.ok) << upright.detail;
    const std::string upright_ppm = path("orient-plain.ppm");
    ASSERT_TRUE(write_ppm(upright_ppm, upright.px));
    struct Case {
        const char *flags, *magick;
    };
    const Case cases[] = {
        {"--irot 1", "-rotate -90"},  {"--irot 2", "-rotate 180"},         {"--irot 3", "-rotate 90"},
        {"--imir 0", "-flip"},        {"--imir 1", "-flop"},               {"--irot 1 --imir 1", "-rotate -90 -flop"},
        {"--irot 3 --imir 0", "-rotate 90 -flip"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        const std::string file = path(std::string("orient ") + c.flags + ".avif");
        ASSERT_TRUE(sh(command(std::string("avifenc -s 9 -l ") + c.flags + " {src} {out}", src, file)));
        const std::string want_ppm = file + ".want.ppm";
        ASSERT_TRUE(sh(command(std::string("{convert} {src} ") + c.magick + " {out}", upright_ppm, want_ppm)));
        const Pixels want = read_ppm_or_fail(want_ppm);
        const Decoded got = decode(file);
        ASSERT_TRUE(got.ok) << got.detail;
        EXPECT_EQ(got.src_w, want.w);
        EXPECT_EQ(got.src_h, want.h);
        EXPECT_EQ(max_diff(got.px, want), 0);
        // The reduced load turns too.
        const Decoded small = decode(file, 0, 30, 30);
        ASSERT_TRUE(small.ok);
        EXPECT_EQ(small.px.w > small.px.h, want.w > want.h);
    }
}

// ----- animation -----

using gif_writer::Animation;
using gif_writer::Colour;
using gif_writer::Frame;

struct Bitmap {
    VelaBitmap bmp{};
    std::vector<uint8_t> bits;
    Bitmap() {
        bmp.struct_size = sizeof bmp;
        bmp.owner = this;
        bmp.resize = [](VelaBitmap *self, int32_t w, int32_t h) -> uint8_t * {
            Bitmap *me = static_cast<Bitmap *>(self->owner);
            const size_t stride = (static_cast<size_t>(w > 0 ? w : 0) * 3 + 3) & ~size_t{3};
            me->bits.assign(stride * static_cast<size_t>(h > 0 ? h : 0), 0xCD);
            self->width = w;
            self->height = h;
            self->stride = static_cast<int32_t>(stride);
            self->bits = me->bits.data();
            return self->bits;
        };
    }
    Pixels pixels() const {
        Pixels p;
        p.w = bmp.width;
        p.h = bmp.height;
        p.rgb.resize(static_cast<size_t>(p.w) * p.h * 3);
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                const uint8_t *s = bmp.bits + static_cast<size_t>(y) * bmp.stride + x * 3;
                uint8_t *o = &p.rgb[(static_cast<size_t>(y) * p.w + x) * 3];
                o[0] = s[2];
                o[1] = s[1];
                o[2] = s[0];
            }
        return p;
    }
};

struct Handle {
    VelaAnimation *a = nullptr;
    explicit Handle(const std::string &file, int bw = 0, int bh = 0) : a(VelaAnimOpen(u16(file).c_str(), bw, bh)) {}
    ~Handle() { VelaAnimClose(a); }
};

// Frames that overlap, leave transparent holes over earlier frames and clear
// their area: the composition the animated formats must reproduce.
Animation source_gif(int repeats, bool background_disposal = true) {
    Animation a;
    a.width = 40;
    a.height = 30;
    for (int i = 0; i < 8; ++i)
        a.global.push_back(Colour{uint8_t(i * 31), uint8_t(255 - i * 29), uint8_t((i * 97) % 256)});
    a.repeats = repeats;
    const int delays[] = {20, 50, 7, 30};
    const int rects[][4] = {{0, 0, 40, 30}, {5, 4, 20, 14}, {12, 10, 25, 17}, {0, 0, 40, 30}};
    const int disposal[] = {1, background_disposal ? 2 : 1, 1, 1};
    for (int k = 0; k < 4; ++k) {
        Frame f;
        f.left = rects[k][0];
        f.top = rects[k][1];
        f.width = rects[k][2];
        f.height = rects[k][3];
        f.disposal = disposal[k];
        f.delay_cs = delays[k];
        f.transparent = k == 0 ? -1 : 7;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                f.indices.push_back(static_cast<uint8_t>(k > 0 && (x + y) % 5 == 0 ? 7 : (x / 4 + y / 3 + k) % 7));
        a.frames.push_back(f);
    }
    return a;
}

const int kDelaysMs[] = {200, 500, 70, 300};

struct AnimCase {
    const char *name;
    const char *make;  // {src} the GIF, {out} the animation
    int plays;         // what the loop count of a GIF with 2 repeats becomes
    bool background_disposal;
};

// gif2webp and cjxl carry the GIF's composition over losslessly. gif2webp
// turns the GIF's repeat count into WebP's count of plays (2 repeats, three
// plays); cjxl drops the looping block (without end) and does not clear an
// area disposed to the background as a browser does, so its source uses no
// such disposal.
const AnimCase kAnims[] = {
    {"webp", "gif2webp -quiet {src} -o {out}", 3, true},
    {"jxl", "cjxl -d 0 {src} {out} 2>/dev/null", 0, false},
};

class ModernAnimation : public testing::TestWithParam<AnimCase> {};

std::vector<Pixels> gif_frames(const std::string &gif, int n) {
    std::vector<Pixels> frames;
    for (int k = 0; k < n; ++k) {
        const Decoded d = decode(gif, k);
        EXPECT_TRUE(d.ok);
        frames.push_back(d.px);
    }
    return frames;
}

void expect_plays_like(const std::string &file, const std::vector<Pixels> &frames, const int *delays, int plays) {
    const int n = static_cast<int>(frames.size());
    Handle h(file);
    ASSERT_NE(h.a, nullptr) << file;
    int32_t count = 0, loops = -1, w = 0, hh = 0;
    ASSERT_TRUE(VelaAnimGetInfo(h.a, &count, &loops, &w, &hh));
    EXPECT_EQ(count, n);
    EXPECT_EQ(loops, plays);
    EXPECT_EQ(w, frames[0].w);
    EXPECT_EQ(hh, frames[0].h);
    // Twice round: after the last frame it starts over at frame 0.
    for (int step = 0; step < 2 * n; ++step) {
        const int k = step % n;
        Bitmap b;
        int32_t index = -1, delay = -1;
        ASSERT_TRUE(VelaAnimNext(h.a, &b.bmp, &index, &delay)) << "step " << step;
        EXPECT_EQ(index, k);
        EXPECT_EQ(delay, delays[k]) << "frame " << k;
        EXPECT_EQ(max_diff(b.pixels(), frames[static_cast<size_t>(k)]), 0) << "frame " << k;
        // The one-frame decode gives the same frame.
        const Decoded one = decode(file, k);
        ASSERT_TRUE(one.ok) << one.detail;
        EXPECT_EQ(one.frame, k);
        EXPECT_EQ(one.frames, n);
        EXPECT_EQ(max_diff(one.px, frames[static_cast<size_t>(k)]), 0) << "one-frame decode of frame " << k;
    }
    // Rewound, frame 0 comes again; stepping past a frame without a bitmap
    // still composes it.
    ASSERT_TRUE(VelaAnimRewind(h.a));
    int32_t index = -1, delay = 0;
    ASSERT_TRUE(VelaAnimNext(h.a, nullptr, &index, &delay));
    EXPECT_EQ(index, 0);
    Bitmap b;
    ASSERT_TRUE(VelaAnimNext(h.a, &b.bmp, &index, &delay));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(max_diff(b.pixels(), frames[1]), 0);

    // Reduced playback matches the reduced one-frame decode pixel for pixel.
    Handle small(file, 17, 17);
    ASSERT_NE(small.a, nullptr);
    for (int k = 0; k < n; ++k) {
        Bitmap r;
        ASSERT_TRUE(VelaAnimNext(small.a, &r.bmp, &index, &delay));
        const Decoded want = decode(file, k, 17, 17);
        ASSERT_TRUE(want.ok);
        EXPECT_EQ(r.bmp.width, 17);
        EXPECT_EQ(max_diff(r.pixels(), want.px), 0) << "reduced frame " << k;
    }
}

TEST_P(ModernAnimation, PlaysTheFramesOfTheSourceGif) {
    const AnimCase &c = GetParam();
    const std::string gif = path(std::string("anim-") + c.name + ".gif");
    std::string error;
    ASSERT_TRUE(gif_writer::write(gif, source_gif(2, c.background_disposal), &error)) << error;
    const std::string file = path(std::string("anim.") + c.name);
    ASSERT_TRUE(sh(command(c.make, gif, file))) << c.make;
    expect_plays_like(file, gif_frames(gif, 4), kDelaysMs, c.plays);
}

INSTANTIATE_TEST_SUITE_P(Formats, ModernAnimation, testing::ValuesIn(kAnims),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(ModernAnimationLoops, WithoutEndStaysWithoutEnd) {
    const std::string gif = path("forever.gif");
    ASSERT_TRUE(gif_writer::write(gif, source_gif(0)));
    for (const AnimCase &c : kAnims) {
        const std::string file = path(std::string("forever.") + c.name);
        ASSERT_TRUE(sh(command(c.make, gif, file)));
        Handle h(file);
        ASSERT_NE(h.a, nullptr);
        int32_t loops = -1;
        ASSERT_TRUE(VelaAnimGetInfo(h.a, nullptr, &loops, nullptr, nullptr));
        EXPECT_EQ(loops, 0) << c.name;
    }
}

// An AVIF sequence from the GIF's frames with their delays. avifenc's
// lossless mode does not keep the inter frames of a sequence exact, so the
// frames are checked against avifdec's.
TEST(ModernAnimationAvif, SequencePlaysItsFramesAndDurations) {
    const std::string gif = path("avis.gif");
    ASSERT_TRUE(gif_writer::write(gif, source_gif(0)));
    const std::vector<Pixels> source = gif_frames(gif, 4);
    std::string args = "avifenc -s 9 -l --timescale 1000";
    for (int k = 0; k < 4; ++k) {
        const std::string ppm = path("avis-" + std::to_string(k) + ".ppm");
        ASSERT_TRUE(write_ppm(ppm, source[static_cast<size_t>(k)]));
        args += " --duration " + std::to_string(kDelaysMs[k]) + " " + q(png_of(ppm));
    }
    const std::string file = path("anim.avif");
    ASSERT_TRUE(sh(args + " " + q(file)));
    std::vector<Pixels> frames;
    for (int k = 0; k < 4; ++k) {
        const std::string ref = path("avis-ref-" + std::to_string(k) + ".png");
        ASSERT_TRUE(sh("avifdec --index " + std::to_string(k) + " " + q(file) + " " + q(ref) + " >/dev/null"));
        frames.push_back(flattened(ref));
    }
    EXPECT_EQ(max_diff(frames[0], source[0]), 0);
    // libavif here reads no repetition count: a sequence loops without end.
    expect_plays_like(file, frames, kDelaysMs, 0);
}

// Still pictures are no animations; a HEIF with several pictures is a file
// of frames to step, not to play.
TEST(ModernAnimationStill, StillsAndHeifCollectionsDoNotPlay) {
    const std::string red = path("red.png"), blue = path("blue.png");
    ASSERT_TRUE(sh(std::string(kConvert) + " -size 24x16 xc:red PNG24:" + q(red)));
    ASSERT_TRUE(sh(std::string(kConvert) + " -size 24x16 xc:blue PNG24:" + q(blue)));
    const std::string multi = path("two.heic");
    ASSERT_TRUE(sh("heif-enc -q 90 " + q(red) + " " + q(blue) + " -o " + q(multi)));
    const Decoded first = decode(multi, 0), second = decode(multi, 1), beyond = decode(multi, 5);
    ASSERT_TRUE(first.ok && second.ok && beyond.ok) << first.detail;
    EXPECT_EQ(first.frames, 2);
    EXPECT_EQ(second.frame, 1);
    EXPECT_GT(first.px.at(3, 3)[0], 200);
    EXPECT_GT(second.px.at(3, 3)[2], 200);
    EXPECT_EQ(beyond.frame, 0);
    EXPECT_EQ(Handle(multi).a, nullptr);
    for (const Codec &c : kCodecs) EXPECT_EQ(Handle(encoded(c)).a, nullptr) << c.name;
}

// ----- the colour description kept for a colour step -----

vela::LoadResult load_internal(const std::string &file) {
    vela::Source src;
    EXPECT_TRUE(src.open(file));
    const vela::Decoder *dec = vela::find_decoder(src);
    EXPECT_NE(dec, nullptr);
    Bitmap b;
    vela::LoadResult res;
    EXPECT_TRUE(dec && vela::load_with(*dec, src, &b.bmp, vela::DecodeRequest{}, &res));
    return res;
}

// A profile whose bytes the record must carry unchanged.
std::vector<uint8_t> adobe_like_profile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve *gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve *curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(p, nullptr, &n);
    std::vector<uint8_t> bytes(n);
    cmsSaveProfileToMem(p, bytes.data(), &n);
    cmsCloseProfile(p);
    return bytes;
}

TEST(ModernColour, EmbeddedProfilesAndCodePointsAreKept) {
    const std::string icc = path("wide.icc");
    const std::vector<uint8_t> profile = adobe_like_profile();
    ASSERT_TRUE(save(icc, profile));
    const std::string tagged = path("tagged.png");
    ASSERT_TRUE(sh(command("{convert} {src} -profile " + q(icc) + " PNG24:{out}", photo_ppm(32, 24), tagged)));

    const std::string webp = path("tagged.webp");
    ASSERT_TRUE(sh(command("cwebp -quiet -metadata icc {src} -o {out}", tagged, webp)));
    EXPECT_EQ(load_internal(webp).colour.icc, profile);

    const std::string heic = path("tagged.heic");
    ASSERT_TRUE(sh(command("heif-enc -q 80 {src} -o {out}", tagged, heic)));
    EXPECT_EQ(load_internal(heic).colour.icc, profile);

    // AVIF's nclx: Display P3 primaries (12), sRGB transfer (13), BT.601 matrix (6).
    const std::string avif = path("p3.avif");
    ASSERT_TRUE(sh(command("avifenc -s 9 --cicp 12/13/6 {src} {out}", png_of(photo_ppm(32, 24)), avif)));
    const vela::ColourDescription c = load_internal(avif).colour;
    EXPECT_TRUE(c.has_cicp);
    EXPECT_EQ(c.primaries, 12);
    EXPECT_EQ(c.transfer, 13);
    EXPECT_EQ(c.matrix, 6);

    // A lossless JPEG XL keeps its pixels in the original profile and says so;
    // a plain one is described as sRGB by code points.
    const std::string jxl = path("tagged.jxl");
    ASSERT_TRUE(sh(command("cjxl -d 0 {src} {out} 2>/dev/null", tagged, jxl)));
    EXPECT_FALSE(load_internal(jxl).colour.icc.empty());
    const std::string plain = path("plain.jxl");
    // (From the PPM: ImageMagick's PNGs carry a gAMA chunk, a curve no code point names.)
    ASSERT_TRUE(sh(command("cjxl -d 1 {src} {out} 2>/dev/null", photo_ppm(32, 24), plain)));
    const vela::ColourDescription pc = load_internal(plain).colour;
    EXPECT_TRUE(pc.has_cicp);
    EXPECT_EQ(pc.primaries, 1);
    EXPECT_EQ(pc.transfer, 13);
    // A file that says nothing leaves the record empty.
    EXPECT_TRUE(load_internal(encoded(kCodecs[0])).colour.empty());
}

// Played frames of an animation in a wide space are converted as a still
// picture is: each equals the one-frame decode of it, which the colour step
// converts, and differs from the frame as stored. (The canvas the next frame
// is composed over stays as stored: the second frame matches too.)
TEST(ModernColour, AnimationFramesAreConvertedAsStillsAre) {
    const std::string icc = path("anim-wide.icc");
    ASSERT_TRUE(save(icc, adobe_like_profile()));
    const std::string gif = path("anim-colour.gif");
    ASSERT_TRUE(gif_writer::write(gif, source_gif(0)));
    const std::string plain = path("anim-colour-plain.webp"), webp = path("anim-colour.webp");
    ASSERT_TRUE(sh(command("gif2webp -quiet {src} -o {out}", gif, plain)));
    ASSERT_TRUE(sh("webpmux -set icc " + q(icc) + " " + q(plain) + " -o " + q(webp)));
    const std::vector<Pixels> source = gif_frames(gif, 2);
    std::string args = "avifenc -s 9 --cicp 12/13/6 --timescale 1000";
    for (int k = 0; k < 2; ++k) {
        const std::string ppm = path("anim-colour-" + std::to_string(k) + ".ppm");
        ASSERT_TRUE(write_ppm(ppm, source[static_cast<size_t>(k)]));
        args += " --duration 100 " + q(png_of(ppm));
    }
    const std::string avif = path("anim-colour.avif");
    ASSERT_TRUE(sh(args + " " + q(avif)));
    for (const std::string &file : {webp, avif}) {
        SCOPED_TRACE(file);
        std::vector<Pixels> played;
        {
            Handle h(file);
            ASSERT_NE(h.a, nullptr);
            for (int k = 0; k < 2; ++k) {
                Bitmap b;
                int32_t index = -1, delay = 0;
                ASSERT_TRUE(VelaAnimNext(h.a, &b.bmp, &index, &delay));
                played.push_back(b.pixels());
                const Decoded one = decode(file, k);
                ASSERT_TRUE(one.ok) << one.detail;
                EXPECT_EQ(max_diff(played.back(), one.px), 0) << "frame " << k;
            }
        }
        VelaSetColourManagement(0);
        Handle raw(file);
        Bitmap b;
        int32_t index = -1, delay = 0;
        const bool ok = raw.a && VelaAnimNext(raw.a, &b.bmp, &index, &delay);
        VelaSetColourManagement(1);
        ASSERT_TRUE(ok);
        EXPECT_GT(max_diff(played[0], b.pixels()), 8);
    }
}

// ----- damage and limits -----

// Every format's file cut short, its body overwritten, or its header turned
// to noise: the load fails with a reason, and so does the animation.
TEST(ModernDamage, CorruptFilesFailWithAReason) {
    std::vector<std::string> files;
    for (const Codec &c : kCodecs) files.push_back(encoded(c));
    for (const char *ext : {"webp", "jxl"}) {
        const std::string gif = path(std::string("dmg-") + ext + ".gif");
        ASSERT_TRUE(gif_writer::write(gif, source_gif(0)));
        const std::string file = path(std::string("dmg-anim.") + ext);
        ASSERT_TRUE(sh(command(std::string(ext) == "webp" ? kAnims[0].make : kAnims[1].make, gif, file)));
        files.push_back(file);
    }
    for (const std::string &file : files) {
        const std::vector<uint8_t> good = load(file);
        ASSERT_GT(good.size(), 64u) << file;
        struct Variant {
            const char *what;
            std::vector<uint8_t> bytes;
        };
        std::vector<Variant> variants;
        variants.push_back({"cut at 60 %", {good.begin(), good.begin() + static_cast<ptrdiff_t>(good.size() * 6 / 10)}});
        variants.push_back({"cut after the header", {good.begin(), good.begin() + 40}});
        std::vector<uint8_t> scrambled = good;
        for (size_t i = 24; i < scrambled.size(); ++i) scrambled[i] = static_cast<uint8_t>(i * 131 + 7);
        variants.push_back({"body overwritten", scrambled});
        for (const Variant &v : variants) {
            SCOPED_TRACE(file + ": " + v.what);
            const std::string bad = file + ".bad";
            ASSERT_TRUE(save(bad, v.bytes));
            const Decoded whole = decode(file);
            ASSERT_TRUE(whole.ok);
            for (const auto &bound : {std::pair{0, 0}, std::pair{20, 20}}) {
                const Decoded d = decode(bad, 0, bound.first, bound.second);
                // An animation cut after some whole frames is those frames,
                // as a GIF is.
                if (d.ok && whole.frames > 1) {
                    EXPECT_LT(d.frames, whole.frames);
                    continue;
                }
                EXPECT_FALSE(d.ok);
                EXPECT_EQ(d.reason, VELA_REASON_DAMAGED) << d.detail;
                EXPECT_FALSE(d.detail.empty());
            }
            Handle h(bad);
            if (h.a) {
                Bitmap b;
                int32_t index = 0, delay = 0;
                for (int step = 0; step < 6; ++step) VelaAnimNext(h.a, &b.bmp, &index, &delay);
            }
        }
    }
}

// A picture over the pixel budget is refused from its header: the bitmap is
// never resized, and the reason says it is too large.
TEST(ModernDamage, OversizedPicturesAreRefusedBeforeAllocation) {
    ASSERT_TRUE(kBudget);
    const std::string big = path("big.png");  // 1500 x 1400 = 2.1 megapixels, over the 2 of this test
    ASSERT_TRUE(sh(std::string(kConvert) + " -size 1500x1400 xc:gray50 " + q(big)));
    const char *makers[] = {
        "cwebp -quiet -q 50 {src} -o {out}", "avifenc -s 10 {src} {out}", "heif-enc -q 10 {src} -o {out}",
        "cjxl -d 4 -e 1 {src} {out} 2>/dev/null"};
    int n = 0;
    for (const char *make : makers) {
        SCOPED_TRACE(make);
        const std::string file = path("big-" + std::to_string(n++) + ".pic");
        ASSERT_TRUE(sh(command(make, big, file)));
        for (const auto &bound : {std::pair{0, 0}, std::pair{100, 100}}) {
            struct Counting : Bitmap {
                int resizes = 0;
            } b;
            static thread_local int *counter;
            counter = &b.resizes;
            b.bmp.resize = [](VelaBitmap *, int32_t, int32_t) -> uint8_t * {
                ++*counter;
                return nullptr;
            };
            const std::u16string name = u16(file);
            int32_t frame = 0, frames = 0, w = 0, h = 0;
            const bool ok = bound.first ? MyLoadImgFileByWH(&b.bmp, name.c_str(), bound.first, bound.second, &frame,
                                                            &frames, &w, &h)
                                        : MyLoadImgFile(&b.bmp, name.c_str(), &frame, &frames, &w, &h, 1);
            EXPECT_FALSE(ok);
            EXPECT_EQ(VelaGetLastError(nullptr, 0), VELA_REASON_TOO_LARGE);
            EXPECT_EQ(b.resizes, 0);
        }
    }
}

// ----- writing WebP -----

Decoded save_and_read(const Pixels &px, const std::string &file, int quality) {
    Bitmap b;
    b.bmp.resize(&b.bmp, px.w, px.h);
    for (int y = 0; y < px.h; ++y)
        for (int x = 0; x < px.w; ++x) {
            uint8_t *d = b.bmp.bits + static_cast<size_t>(y) * b.bmp.stride + x * 3;
            d[0] = px.at(x, y)[2];
            d[1] = px.at(x, y)[1];
            d[2] = px.at(x, y)[0];
        }
    EXPECT_TRUE(MySaveImgFile(&b.bmp, u16(file).c_str(), quality, nullptr, 5, 0, 0));
    return decode(file);
}

TEST(ModernWrite, WebpLossyByQualityAndLosslessAtTheTop) {
    const Pixels src = read_ppm_or_fail(photo_ppm(kW, kH));
    const Decoded lossless = save_and_read(src, path("saved-100.webp"), 100);
    ASSERT_TRUE(lossless.ok) << lossless.detail;
    EXPECT_EQ(max_diff(lossless.px, src), 0);

    const Decoded q90 = save_and_read(src, path("saved-90.webp"), 90);
    const Decoded q20 = save_and_read(src, path("saved-20.webp"), 20);
    ASSERT_TRUE(q90.ok && q20.ok);
    EXPECT_GT(max_diff(q90.px, src), 0) << "below the top the picture is lossy";
    EXPECT_LT(breadth::mean_diff(q90.px, src), breadth::mean_diff(q20.px, src));
    EXPECT_LT(std::filesystem::file_size(path("saved-20.webp")), std::filesystem::file_size(path("saved-90.webp")));
    EXPECT_LT(breadth::mean_diff(q90.px, src), 4.0);
    // The format's own decoder reads what we wrote, as we read it.
    ASSERT_TRUE(sh(command("dwebp -quiet {src} -ppm -o {out}", path("saved-90.webp"), path("saved-90.ppm"))));
    EXPECT_EQ(max_diff(read_ppm_or_fail(path("saved-90.ppm")), q90.px), 0);
}

TEST(ModernWrite, WebpRefusesWhatItCannotHoldAndKeepsTheOldFile) {
    const std::string target = path("kept.webp");
    ASSERT_TRUE(save(target, {1, 2, 3}));
    Bitmap b;
    b.bmp.resize(&b.bmp, 16384, 1);
    EXPECT_FALSE(MySaveImgFile(&b.bmp, u16(target).c_str(), 80, nullptr, 5, 0, 0));
    EXPECT_EQ(VelaGetLastError(nullptr, 0), VELA_REASON_FAILED);
    EXPECT_EQ(load(target), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
