// The decode table of the breadth formats: each variant made by a tool at test
// time (netpbm, GraphicsMagick, ImageMagick, OpenJPEG) or built here where no
// tool makes it, decoded through the public interface and compared with an
// independent reference decoder's output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "support/breadth_helpers.h"
#include "support/dng_writer.h"
#include "support/fixtures.h"

using namespace fixtures;
using breadth::mean_diff;

namespace {

struct Case {
    const char *file;  // fixture name, says what it shows
    const char *make;  // {src} 97x61 photo PPM, {alpha} the same as PNG with alpha, {out} the fixture
    const char *ref;   // writes the reference picture to {ref} (PPM or PGM)
    double mean = 0;   // mean channel difference allowed
    int max = 0;       // largest channel difference allowed
    int frames = 1;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.file; }

std::string expand(std::string s, const std::string &out, const std::string &ref) {
    const std::string src = photo_ppm(97, 61);
    const std::string alpha = path("photo-alpha-97x61.png");
    sh(std::string(kConvert) + " " + q(src) + " -alpha set -channel A -fx 'i/w' +channel " + q(alpha));
    for (auto [key, val] : {std::pair<std::string, std::string>{"{src}", q(src)}, {"{alpha}", q(alpha)},
                            {"{out}", q(out)}, {"{ref}", q(ref)}, {"{convert}", kConvert}})
        for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), val);
    return s;
}

const Case kCases[] = {
    // TGA, against netpbm's reader (ImageMagick 6 writes bottom-up headers over top-down rows).
    {"tga-24-rle-ppmtotga.tga", "ppmtotga -rgb {src} > {out}", "tgatoppm {out} > {ref}"},
    {"tga-24-raw.tga", "ppmtotga -rgb -norle {src} > {out}", "tgatoppm {out} > {ref}"},
    {"tga-colormapped-8.tga", "pnmquant 64 {src} | ppmtotga -cmap > {out}", "tgatoppm {out} > {ref}"},
    {"tga-gray-8.tga", "ppmtopgm {src} | ppmtotga -mono > {out}", "tgatoppm {out} > {ref}"},
    {"tga-24-rle-gm.tga", "gm convert {src} -compress RLE tga:{out}", "tgatoppm {out} > {ref}"},
    {"tga-32-alpha.tga", "gm convert {alpha} tga:{out}",
     "gm convert {out} -background white -flatten ppm:{ref}", 0, 1},
    // PCX, against netpbm.
    {"pcx-24-three-planes.pcx", "ppmtopcx -24bit {src} > {out}", "pcxtoppm {out} > {ref}"},
    {"pcx-8-palette-at-end.pcx", "pnmquant 200 {src} | ppmtopcx -8bit > {out}", "pcxtoppm {out} > {ref}"},
    {"pcx-1-bit-4-planes.pcx", "pnmquant 16 {src} | ppmtopcx -planes 4 > {out}", "pcxtoppm {out} > {ref}"},
    {"pcx-4-bit-packed.pcx", "pnmquant 16 {src} | ppmtopcx -packed > {out}", "pcxtoppm {out} > {ref}"},
    {"pcx-1-bit-mono.pcx", "ppmtopgm {src} | pamthreshold | pamtopnm | ppmtopcx > {out}", "pcxtoppm {out} > {ref}"},
    {"dcx-two-pages.dcx", "{convert} {src} -flip {src} {out}", "{convert} '{out}[0]' ppm:{ref}", 0, 0, 2},
    // PNM, against netpbm's own depth conversion.
    {"pnm-p1-plain.pbm", "ppmtopgm {src} | pamthreshold | pamtopnm -plain > {out}", "ppmtoppm < {out} > {ref}"},
    {"pnm-p2-plain.pgm", "ppmtopgm {src} | pamtopnm -plain > {out}", "ppmtoppm < {out} > {ref}"},
    {"pnm-p3-plain.ppm", "pamtopnm -plain {src} > {out}", "ppmtoppm < {out} > {ref}"},
    {"pnm-p4-raw.pbm", "ppmtopgm {src} | pamthreshold | pamtopnm > {out}", "ppmtoppm < {out} > {ref}"},
    {"pnm-p5-raw.pgm", "ppmtopgm {src} > {out}", "ppmtoppm < {out} > {ref}"},
    {"pnm-p6-16-bit.ppm", "pamdepth 65535 {src} > {out}", "pamdepth 255 {out} > {ref}"},
    {"pnm-p6-maxval-1000.ppm", "pamdepth 1000 {src} > {out}", "pamdepth 255 {out} > {ref}"},
    {"pnm-p5-maxval-15.pgm", "ppmtopgm {src} | pamdepth 15 > {out}", "pamdepth 255 {out} > {ref}"},
    // SGI, against netpbm.
    {"sgi-rle-rgb.sgi", "pnmtosgi {src} > {out}", "sgitopnm {out} > {ref}"},
    {"sgi-verbatim-rgb.sgi", "pnmtosgi -verbatim {src} > {out}", "sgitopnm {out} > {ref}"},
    {"sgi-rle-gray.bw", "ppmtopgm {src} | pnmtosgi > {out}", "sgitopnm {out} > {ref}"},
    {"sgi-rle-16-bit.rgb", "pamdepth 65535 {src} | pnmtosgi > {out}", "sgitopnm {out} | pamdepth 255 > {ref}"},
    {"sgi-rgba.rgba", "gm convert {alpha} sgi:{out}", "gm convert {out} -background white -flatten ppm:{ref}", 0, 1},
    // WBMP, against netpbm.
    {"wbmp-type-0.wbmp", "ppmtopgm {src} | pamthreshold | pamtopnm | pbmtowbmp > {out}", "wbmptopbm {out} | ppmtoppm > {ref}"},
    // ICO: frame 0 is the largest entry; 256 px entries are PNG-compressed.
    {"ico-three-sizes.ico", "{convert} {src} -define icon:auto-resize=64,32,16 {out}", "{convert} '{out}[0]' ppm:{ref}", 0, 0, 3},
    {"ico-png-256.ico", "{convert} {src} -define icon:auto-resize=256,48 {out}", "{convert} '{out}[0]' ppm:{ref}", 0, 0, 2},
    {"ico-alpha.ico", "{convert} {alpha} -define icon:auto-resize=32 {out}",
     "{convert} '{out}[0]' -background white -flatten ppm:{ref}", 0, 1},
    // JPEG 2000, against OpenJPEG's own tool.
    {"jp2-lossless.jp2", "opj_compress -i {src} -o {out} > /dev/null", "opj_decompress -i {out} -o {ref}.ppm > /dev/null && mv {ref}.ppm {ref}"},
    {"j2k-codestream-lossy.j2k", "opj_compress -i {src} -o {out} -r 20 > /dev/null", "opj_decompress -i {out} -o {ref}.ppm > /dev/null && mv {ref}.ppm {ref}"},
    {"jpc-codestream-gray.jpc", "ppmtopgm {src} > {out}.pgm && opj_compress -i {out}.pgm -o {out}.j2k > /dev/null && mv {out}.j2k {out}",
     "opj_decompress -i {out} -o {ref}.pgm > /dev/null 2>&1 || (cp {out} {out}.j2k && opj_decompress -i {out}.j2k -o {ref}.pgm > /dev/null); mv {ref}.pgm {ref}"},
    // PSD: ImageMagick writes them; its reader is the reference where it is right.
    {"psd-rgb-8.psd", "{convert} {src} {out}", "{convert} {out} -flatten ppm:{ref}"},
    {"psd-rgb-16.psd", "{convert} {src} -depth 16 {out}", "{convert} {out} -flatten -depth 8 ppm:{ref}", 0, 1},
    {"psd-gray.psd", "{convert} {src} -colorspace gray {out}", "{convert} {out} -flatten ppm:{ref}"},
    {"psd-cmyk.psd", "{convert} {src} -colorspace cmyk {out}", "{convert} {out} -flatten -colorspace srgb ppm:{ref}", 0, 1},
    {"psd-raw.psd", "{convert} {src} -compress none {out}", "{convert} {out} -flatten ppm:{ref}"},
    // ImageMagick can't read its own indexed PSD: the reference is the same quantisation.
    {"psd-indexed.psd", "{convert} {src} -colors 16 {out}", "{convert} {src} -colors 16 ppm:{ref}"},
    // Its reader composites the merged alpha wrongly: the reference is the source over white.
    {"psd-merged-alpha.psd", "{convert} {alpha} {out}", "{convert} {alpha} -background white -flatten ppm:{ref}", 0, 1},
    // Photo CD: ImageMagick's tone curve differs a little from the plain Kodak matrix.
    {"pcd-base.pcd", "{convert} {src} -resize 768x512! {out}", "{convert} {out} ppm:{ref}", 3.0, 40},
};

class BreadthDecode : public ::testing::TestWithParam<Case> {};

TEST_P(BreadthDecode, MatchesReference) {
    const Case &c = GetParam();
    const std::string out = path(c.file), ref = path(std::string(c.file) + ".ref");
    ASSERT_TRUE(sh(expand(c.make, out, ref))) << c.make;
    ASSERT_TRUE(sh(expand(c.ref, out, ref))) << c.ref;
    Pixels want;
    ASSERT_TRUE(read_pnm(ref, &want));
    const Decoded d = decode(out);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.frames, c.frames);
    EXPECT_EQ(d.src_w, want.w);
    EXPECT_EQ(d.src_h, want.h);
    ASSERT_EQ(d.px.w, want.w);
    ASSERT_EQ(d.px.h, want.h);
    EXPECT_LE(max_diff(d.px, want), c.max) << "largest channel difference";
    if (c.mean > 0) {
        EXPECT_LE(mean_diff(d.px, want), c.mean);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, BreadthDecode, ::testing::ValuesIn(kCases),
                         [](const auto &row) {
                             std::string n = row.param.file;
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Variants no tool writes, built byte by byte.
TEST(BreadthDecode, TgaZeroAlphaIsOpaqueInBothRowOrders) {
    const Pixels src = photo(40, 30);
    for (bool top_down : {false, true}) {
        const std::string f = path(top_down ? "tga-32-zero-alpha-top-down.tga" : "tga-32-zero-alpha.tga");
        ASSERT_TRUE(save(f, breadth::tga_32_zero_alpha(src, top_down)));
        const Decoded d = decode(f);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(max_diff(d.px, src), 0) << (top_down ? "top-down" : "bottom-up");
    }
}

TEST(BreadthDecode, TgaWithoutItsExtensionNeedsTheVersion2Footer) {
    // TGA has no signature: under another name only the footer tells.
    const Pixels src = photo(30, 20);
    const std::string plain = path("tga-no-footer.bin"), footer = path("tga-footer.bin");
    ASSERT_TRUE(save(plain, breadth::tga_32_zero_alpha(src, false)));
    ASSERT_TRUE(sh("ppmtotga -rgb -norle " + q(photo_ppm(30, 20)) + " > " + q(footer) +
                   " && printf '\\0\\0\\0\\0\\0\\0\\0\\0TRUEVISION-XFILE.\\0' >> " + q(footer)));
    EXPECT_FALSE(decode(plain).ok);
    const Decoded d = decode(footer);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(max_diff(d.px, src), 0);
}

TEST(BreadthDecode, Icon4BitWithAndMaskAndCursor) {
    for (bool cursor : {false, true}) {
        const std::string f = path(cursor ? "cur-4-bit-masked.cur" : "ico-4-bit-masked.ico");
        ASSERT_TRUE(save(f, breadth::icon_4bit_masked(cursor)));
        const Decoded d = decode(f);
        ASSERT_TRUE(d.ok);
        ASSERT_EQ(d.px.w, 16);
        ASSERT_EQ(d.px.h, 16);
        const breadth::Rgb masked = breadth::at(d.px, 2, 1), red = breadth::at(d.px, 2, 10),
                           green = breadth::at(d.px, 12, 10);
        EXPECT_EQ(masked.r + masked.g + masked.b, 3 * 255) << "masked pixels are white";
        EXPECT_TRUE(red.r == 255 && red.g == 0 && red.b == 0);
        EXPECT_TRUE(green.r == 0 && green.g == 255 && green.b == 0);
    }
}

TEST(BreadthDecode, DcxFramesArePages) {
    const std::string f = path("dcx-two-pages.dcx");
    ASSERT_TRUE(sh(expand(kCases[11].make, f, "")));
    const Decoded page0 = decode(f, 0), page1 = decode(f, 1), beyond = decode(f, 5);
    ASSERT_TRUE(page0.ok && page1.ok && beyond.ok);
    EXPECT_EQ(page1.frame, 1);
    EXPECT_EQ(page1.frames, 2);
    EXPECT_GT(max_diff(page0.px, page1.px), 0) << "the pages differ (one is flipped)";
    EXPECT_EQ(beyond.frame, 0);
}

TEST(BreadthDecode, MetafilesDrawTheirRecords) {
    struct {
        const char *name;
        std::vector<uint8_t> bytes;
    } files[] = {{"emf-rect-ellipse.emf", breadth::vector_emf(200, 100)},
                 {"wmf-rect-ellipse.wmf", breadth::vector_wmf(200, 100)}};
    for (const auto &f : files) {
        const std::string p = path(f.name);
        ASSERT_TRUE(save(p, f.bytes));
        const Decoded full = decode(p);
        ASSERT_TRUE(full.ok) << f.name;
        EXPECT_EQ(full.px.w, 200);
        EXPECT_EQ(full.px.h, 100);
        const breadth::Rgb rect = breadth::at(full.px, 50, 50), ell = breadth::at(full.px, 150, 50),
                           bg = breadth::at(full.px, 100, 3);
        EXPECT_TRUE(rect.r > 240 && rect.g < 15 && rect.b < 15) << f.name << " rectangle is red";
        EXPECT_TRUE(ell.b > 240 && ell.r < 15 && ell.g < 15) << f.name << " ellipse is blue";
        EXPECT_TRUE(bg.r > 240 && bg.g > 240 && bg.b > 240) << f.name << " background is white";
        // The reduced load renders straight at the fitted size.
        const Decoded small = decode(p, 0, 50, 50);
        ASSERT_TRUE(small.ok);
        EXPECT_EQ(small.px.w, 50);
        EXPECT_EQ(small.px.h, 25);
        EXPECT_EQ(small.src_w, 200);
    }
}

TEST(BreadthDecode, Jpeg2000ReducedLoadDecodesALowerLevel) {
    const std::string f = path("jp2-reduce.jp2");
    ASSERT_TRUE(sh("opj_compress -i " + q(photo_ppm(400, 300)) + " -o " + q(f) + " -n 5 > /dev/null"));
    const Decoded full = decode(f), small = decode(f, 0, 100, 100);
    ASSERT_TRUE(full.ok && small.ok);
    EXPECT_EQ(small.px.w, 100);
    EXPECT_EQ(small.px.h, 75);
    EXPECT_EQ(small.src_w, 400);
    EXPECT_EQ(small.src_h, 300);
    // The level-2 picture (100 x 75) is a smoothed reduction of the full one.
    Pixels ref;
    ASSERT_TRUE(sh("opj_decompress -i " + q(f) + " -o " + q(path("jp2-reduce-r2.ppm")) + " -r 2 > /dev/null"));
    ASSERT_TRUE(read_pnm(path("jp2-reduce-r2.ppm"), &ref));
    EXPECT_EQ(max_diff(small.px, ref), 0);
}

TEST(BreadthDecode, PhotoCdReducedLoadUsesBase4) {
    const std::string f = path("pcd-reduce.pcd");
    ASSERT_TRUE(sh(std::string(kConvert) + " " + q(photo_ppm(97, 61)) + " -resize 768x512! " + q(f)));
    const Decoded d = decode(f, 0, 300, 300);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.px.w, 300);
    EXPECT_EQ(d.px.h, 200);
    EXPECT_EQ(d.src_w, 768);
}

TEST(BreadthDecode, PaintShopProFirstRasterLayer) {
    // No tool here writes or reads these files: they are laid out from the
    // format description, and the check is the picture put back together.
    const Pixels src = photo(37, 21);
    Pixels want = src;
    for (int y = 0; y < want.h; ++y)
        for (int x = 0; x < want.w / 4; ++x) std::memset(&want.rgb[(static_cast<size_t>(y) * want.w + x) * 3], 255, 3);
    for (int major : {3, 5})
        for (int compression : {0, 1, 2})
            for (bool vector_first : {false, true}) {
                const std::string f = path("psp-v" + std::to_string(major) + "-c" + std::to_string(compression) +
                                           (vector_first ? "-vector-first" : "") + ".psp");
                ASSERT_TRUE(save(f, breadth::psp_raster(src, major, compression, vector_first)));
                const Decoded d = decode(f);
                ASSERT_TRUE(d.ok) << f;
                EXPECT_EQ(max_diff(d.px, want), 0) << f;
            }
}

TEST(BreadthDecode, SeveralThreadsDecodeAtOnce) {
    // The libraries behind these formats (OpenJPEG, LibRaw, libemf2svg,
    // librsvg) each get their own state per decode.
    const Pixels src = photo(120, 80);
    std::vector<std::string> files;
    const std::string jp2 = path("mt.jp2"), dng = path("mt.dng"), psd = path("mt.psd"), emf = path("mt.emf"),
                      wmf = path("mt.wmf"), psp = path("mt.psp");
    ASSERT_TRUE(sh("opj_compress -i " + q(photo_ppm(120, 80)) + " -o " + q(jp2) + " -n 3 > /dev/null"));
    ASSERT_TRUE(dng::write(dng, src.w, src.h, src.rgb, dng::Options{}));
    ASSERT_TRUE(sh(std::string(kConvert) + " " + q(photo_ppm(120, 80)) + " " + q(psd)));
    ASSERT_TRUE(save(emf, breadth::vector_emf(120, 80)));
    ASSERT_TRUE(save(wmf, breadth::vector_wmf(120, 80)));
    ASSERT_TRUE(save(psp, breadth::psp_raster(src, 5, 2, false)));
    files = {jp2, dng, psd, emf, wmf, psp};
    std::vector<Decoded> once;
    for (const std::string &f : files) {
        once.push_back(decode(f));
        ASSERT_TRUE(once.back().ok) << f;
    }
    std::vector<int> bad(6, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round)
                for (size_t i = 0; i < files.size(); ++i) {
                    const size_t k = (i + t) % files.size();  // different files at the same moment
                    const Decoded d = decode(files[k]);
                    if (!d.ok || max_diff(d.px, once[k].px) != 0) ++bad[t];
                }
        });
    for (auto &th : threads) th.join();
    for (int b : bad) EXPECT_EQ(b, 0);
}

struct RawCase {
    const char *name;
    int orientation;
    dng::Preview preview;
};

class CameraRaw : public ::testing::TestWithParam<RawCase> {};

TEST_P(CameraRaw, PreviewOrDevelopmentStandsUpright) {
    const RawCase &c = GetParam();
    const Pixels src = photo(320, 240);
    const std::string f = path(std::string(c.name) + ".dng");
    dng::Options opt;
    opt.orientation = c.orientation;
    opt.preview = c.preview;
    ASSERT_TRUE(dng::write(f, src.w, src.h, src.rgb, opt));
    const Pixels upright = breadth::oriented(src, c.orientation);

    const Decoded full = decode(f);
    ASSERT_TRUE(full.ok);
    EXPECT_EQ(full.px.w, upright.w);
    EXPECT_EQ(full.px.h, upright.h);
    EXPECT_EQ(full.src_w, upright.w);
    // The development brightens (the mosaic holds display values as linear
    // light), so only the layout is compared.
    EXPECT_GT(breadth::layout_correlation(full.px, upright), 0.9);

    const Decoded small = decode(f, 0, 40, 40);
    ASSERT_TRUE(small.ok);
    EXPECT_EQ(small.src_w, upright.w);
    EXPECT_EQ(small.src_h, upright.h);
    EXPECT_EQ(std::max(small.px.w, small.px.h), 40);
    Pixels ref;
    const std::string up = path(std::string(c.name) + "-upright.ppm"), red = path(std::string(c.name) + "-40.ppm");
    ASSERT_TRUE(write_ppm(up, upright));
    ASSERT_TRUE(sh(std::string(kConvert) + " " + q(up) + " -filter box -resize " + std::to_string(small.px.w) + "x" +
                   std::to_string(small.px.h) + "! " + q(red)));
    ASSERT_TRUE(read_pnm(red, &ref));
    if (c.preview == dng::Preview::None) {
        EXPECT_GT(breadth::layout_correlation(small.px, ref), 0.9);
    } else {
        // The preview is the picture itself: close to the reduced source.
        EXPECT_LT(mean_diff(small.px, ref), 6.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Dng, CameraRaw,
                         ::testing::Values(RawCase{"dng_jpeg_preview", 1, dng::Preview::Jpeg},
                                           RawCase{"dng_jpeg_preview_orientation_6", 6, dng::Preview::Jpeg},
                                           RawCase{"dng_bitmap_preview_orientation_8", 8, dng::Preview::Bitmap},
                                           RawCase{"dng_no_preview_orientation_3", 3, dng::Preview::None}),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace
