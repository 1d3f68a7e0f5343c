// The corrupt-input table of the breadth decoders: truncated, zero-length,
// absurd sizes, palette indexes past the palette, lengths past the end. Every
// row has a valid twin that must decode, so a row shows the rejection comes
// from the fault. The sanitizer build runs this too.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/breadth_helpers.h"
#include "support/dng_writer.h"
#include "support/fixtures.h"
#include "formats/formats.h"
#include "velaimage.h"

using namespace fixtures;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes made(const std::string &name, const std::string &cmd) {
    const std::string file = path("valid-" + name);
    std::string c = cmd;
    for (auto [k, v] : {std::pair<std::string, std::string>{"{src}", q(photo_ppm(64, 48))}, {"{out}", q(file)},
                        {"{convert}", kConvert}})
        for (size_t at; (at = c.find(k)) != std::string::npos;) c.replace(at, k.size(), v);
    return sh(c) ? load(file) : Bytes{};
}

Bytes cut(Bytes b, double keep) {
    b.resize(static_cast<size_t>(b.size() * keep));
    return b;
}
void le16(Bytes &b, size_t at, unsigned v) { b[at] = v & 0xFF, b[at + 1] = (v >> 8) & 0xFF; }
void le32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void be16(Bytes &b, size_t at, unsigned v) { b[at] = (v >> 8) & 0xFF, b[at + 1] = v & 0xFF; }
void be32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

Bytes tga() { return made("a.tga", "ppmtotga -rgb -norle {src} > {out}"); }
Bytes tga_rle() { return made("rle.tga", "ppmtotga -rgb {src} > {out}"); }
Bytes tga_cmap() { return made("cmap.tga", "pnmquant 64 {src} | ppmtotga -cmap -norle > {out}"); }
Bytes pcx() { return made("a.pcx", "ppmtopcx -24bit {src} > {out}"); }
Bytes dcx() { return made("a.dcx", "{convert} {src} {src} {out}"); }
Bytes ppm() { return made("a.ppm", "cat {src} > {out}"); }
Bytes sgi() { return made("a.sgi", "pnmtosgi {src} > {out}"); }
Bytes wbmp() { return made("a.wbmp", "ppmtopgm {src} | pamthreshold | pamtopnm | pbmtowbmp > {out}"); }
Bytes ico() { return made("a.ico", "{convert} {src} -define icon:auto-resize=32 {out}"); }
Bytes jp2() { return made("a.jp2", "opj_compress -i {src} -o {out} > /dev/null"); }
Bytes psd() { return made("a.psd", "{convert} {src} {out}"); }
Bytes pcd() { return made("a.pcd", "{convert} {src} -resize 768x512! {out}"); }
Bytes wmf_raster() { return made("a.wmf", std::string(VELA_BIN_DIR) + "/velaimage save {src} {out}"); }
Bytes emf() { return breadth::vector_emf(64, 48); }
Bytes wmf() { return breadth::vector_wmf(64, 48); }
Bytes psp() { return breadth::psp_raster(photo(64, 48), 5, 1, false); }

// Without a preview: a cut DNG with one would still open as the TIFF it also
// is, showing its intact preview.
Bytes dng() {
    const Pixels p = photo(64, 48);
    const std::string f = path("valid-a.dng");
    dng::Options opt;
    opt.preview = dng::Preview::None;
    return dng::write(f, p.w, p.h, p.rgb, opt) ? load(f) : Bytes{};
}

struct Row {
    const char *name;  // also the file name: its extension matters to some probes
    std::function<Bytes()> valid;
    std::function<void(Bytes &)> spoil;
};

void PrintTo(const Row &r, std::ostream *os) { *os << r.name; }

const Row kRows[] = {
    {"tga-truncated.tga", tga, [](Bytes &b) { b = cut(b, 0.6); }},
    {"tga-rle-truncated.tga", tga_rle, [](Bytes &b) { b = cut(b, 0.5); }},
    {"tga-absurd-size.tga", tga, [](Bytes &b) { le16(b, 12, 65535), le16(b, 14, 65535); }},
    {"tga-index-past-palette.tga", tga_cmap, [](Bytes &b) { le16(b, 5, 2); }},
    {"tga-zero-width.tga", tga, [](Bytes &b) { le16(b, 12, 0); }},
    {"pcx-truncated.pcx", pcx, [](Bytes &b) { b = cut(b, 0.5); }},
    {"pcx-absurd-size.pcx", pcx, [](Bytes &b) { le16(b, 8, 65535), le16(b, 10, 65535); }},
    {"pcx-line-shorter-than-width.pcx", pcx, [](Bytes &b) { le16(b, 66, 2); }},
    {"dcx-page-past-end.dcx", dcx, [](Bytes &b) { le32(b, 4, 0x7FFFFFF0), le32(b, 8, 0x7FFFFFF0); }},
    {"ppm-truncated.ppm", ppm, [](Bytes &b) { b = cut(b, 0.7); }},
    {"ppm-absurd-size.ppm", ppm, [](Bytes &b) {
         const std::string h = "P6\n99999 99999\n255\n";
         b.assign(h.begin(), h.end());
         b.resize(4096, 7);
     }},
    {"ppm-sample-above-maxval.ppm", ppm, [](Bytes &b) {
         const std::string h = "P6\n2 1\n100\n";
         b.assign(h.begin(), h.end());
         for (int v : {1, 2, 3, 4, 5, 200}) b.push_back(static_cast<uint8_t>(v));
     }},
    {"sgi-truncated.sgi", sgi, [](Bytes &b) { b = cut(b, 0.6); }},
    {"sgi-row-offset-past-end.sgi", sgi, [](Bytes &b) { be32(b, 512, 0x7FFFFFF0); }},
    {"sgi-absurd-size.sgi", sgi, [](Bytes &b) { be16(b, 6, 65535), be16(b, 8, 65535); }},
    {"wbmp-truncated.wbmp", wbmp, [](Bytes &b) { b = cut(b, 0.8); }},
    {"ico-entry-past-end.ico", ico, [](Bytes &b) { le32(b, 18, 0x7FFFFFF0); }},
    {"ico-absurd-dib-size.ico", ico, [](Bytes &b) { le32(b, 22 + 4, 100000), le32(b, 22 + 8, 200000); }},
    {"ico-truncated.ico", ico, [](Bytes &b) { b = cut(b, 0.4); }},
    {"jp2-truncated.jp2", jp2, [](Bytes &b) { b = cut(b, 0.5); }},
    {"jp2-header-only.jp2", jp2, [](Bytes &b) { b = cut(b, 0.05); }},
    {"psd-truncated.psd", psd, [](Bytes &b) { b = cut(b, 0.5); }},
    {"psd-absurd-size.psd", psd, [](Bytes &b) { be32(b, 14, 300000), be32(b, 18, 300000); }},
    {"psd-section-past-end.psd", psd, [](Bytes &b) { be32(b, 26, 0x7FFFFFF0); }},
    {"pcd-truncated.pcd", pcd, [](Bytes &b) { b = cut(b, 0.8); }},
    {"wmf-truncated.wmf", wmf_raster, [](Bytes &b) { b = cut(b, 0.5); }},
    {"wmf-record-past-end.wmf", wmf, [](Bytes &b) { le32(b, 22 + 18, 0x7FFFFFF0); }},
    {"emf-truncated.emf", emf, [](Bytes &b) { b = cut(b, 0.7); }},
    {"emf-record-past-end.emf", emf, [](Bytes &b) { le32(b, 88 + 4, 0x7FFFFFF0); }},
    {"psp-truncated.psp", psp, [](Bytes &b) { b = cut(b, 0.6); }},
    {"psp-absurd-size.psp", psp, [](Bytes &b) { le32(b, 36 + 10 + 4, 100000), le32(b, 36 + 10 + 8, 100000); }},
    {"psp-channel-past-end.psp", psp, [](Bytes &b) {
         // The first channel block's compressed length.
         const Bytes id{'~', 'B', 'K', 0, 5, 0};
         const auto it = std::search(b.begin(), b.end(), id.begin(), id.end());
         if (it != b.end()) le32(b, static_cast<size_t>(it - b.begin()) + 10 + 4, 0x7FFFFFF0);
     }},
    {"dng-truncated.dng", dng, [](Bytes &b) { b = cut(b, 0.6); }},
};

class CorruptBreadth : public ::testing::TestWithParam<Row> {};

TEST_P(CorruptBreadth, RejectedWithoutHarm) {
    const Row &r = GetParam();
    Bytes b = r.valid();
    ASSERT_FALSE(b.empty()) << "no valid twin";
    const std::string twin = path(std::string("twin-") + r.name), bad = path(r.name);
    ASSERT_TRUE(save(twin, b));
    ASSERT_TRUE(decode(twin).ok) << "the valid twin decodes";
    r.spoil(b);
    ASSERT_TRUE(save(bad, b));
    const struct {
        const char *what;
        Decoded d;
    } loads[] = {{"full load", decode(bad)}, {"reduced load", decode(bad, 0, 16, 16)}, {"a later frame", decode(bad, 3)}};
    for (const auto &l : loads) {
        EXPECT_FALSE(l.d.ok) << l.what;
        // Every failure says why.
        EXPECT_NE(l.d.reason, VELA_REASON_NONE) << l.what;
        EXPECT_NE(l.d.reason, VELA_REASON_PARTIAL) << l.what;
        EXPECT_FALSE(l.d.detail.empty()) << l.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CorruptBreadth, ::testing::ValuesIn(kRows), [](const auto &row) {
    std::string n = row.param.name;
    for (char &ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// A placeable 100 x 100 WMF of `count` RLE8 bitmaps of side x side pixels, each
// a few bytes long (the stream ends at once: every pixel palette entry 0).
Bytes wmf_rle_bitmaps(int count, int side) {
    breadth::Buf dib;
    dib.u32(40).i32(side).i32(side).u16(1).u16(8).u32(1).u32(2).u32(0).u32(0).u32(2).u32(0);
    dib.u32(0x00FF0000).u32(0x000000FF).u8(0).u8(1);  // two colours; end of picture
    breadth::Buf body;
    for (int i = 0; i < count; ++i) {
        body.u32(static_cast<uint32_t>(3 + 10 + dib.size() / 2)).u16(0x0B41);  // DIBSTRETCHBLT
        body.u32(0x00CC0020).i16(side).i16(side).i16(0).i16(0).i16(50).i16(50).i16(i).i16(i);
        body.bytes(dib.b.data(), dib.size());
    }
    body.u32(3).u16(0);
    breadth::Buf f;
    f.u32(0x9AC6CDD7).u16(0).i16(0).i16(0).i16(100).i16(100).u16(96).u32(0);
    uint16_t sum = 0;
    for (int i = 0; i < 10; ++i) sum ^= static_cast<uint16_t>(f.b[2 * i] | f.b[2 * i + 1] << 8);
    f.u16(sum).u16(1).u16(9).u16(0x0300).u32(static_cast<uint32_t>((18 + body.size()) / 2)).u16(0);
    f.u32(static_cast<uint32_t>(body.size() / 2)).u16(0);
    f.bytes(body.b.data(), body.size());
    return f.b;
}

// The bitmaps of one metafile share the pixel budget: RLE lets each claim it
// in a few bytes, so a file of many would otherwise keep the decoder busy
// for hours. Checked through the command-line tool under a small budget.
TEST(CorruptBreadthBudget, MetafileBitmapsShareThePixelBudget) {
    const std::string two = path("two-bitmaps.wmf"), three = path("three-bitmaps.wmf"), ppm = path("bitmaps.ppm");
    ASSERT_TRUE(save(two, wmf_rle_bitmaps(2, 600)));
    ASSERT_TRUE(save(three, wmf_rle_bitmaps(3, 600)));
    const std::string cli = "VELA_MAX_PIXELS=1000000 " + std::string(VELA_BIN_DIR) + "/velaimage decode ";
    EXPECT_TRUE(sh(cli + q(two) + " " + q(ppm))) << "720,000 pixels of bitmaps fit";
    EXPECT_FALSE(sh(cli + q(three) + " " + q(ppm))) << "1,080,000 do not";
}

// Files that once made a decoder misbehave, committed in fixtures/. Each has
// its expected result: it decodes (with a check of what it shows) or is
// refused, and either way at once: a hang shows as the test's timeout.
struct Found {
    const char *file;
    bool decodes;
    int w, h;
    std::function<void(const Pixels &)> check;
};

void PrintTo(const Found &f, std::ostream *os) { *os << f.file; }

// Every pixel has red = green = blue.
void grey(const Pixels &p) {
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const uint8_t *c = p.at(x, y);
            ASSERT_TRUE(c[0] == c[1] && c[1] == c[2]) << x << "," << y;
        }
}

const Found kFound[] = {
    // A 32-bit bit-field icon whose three masks are all 32 bits: each channel
    // is the whole pixel, so the picture is grey.
    {"ico-bitfields-all-ones.ico", true, 9, 20, grey},
    // 173 bytes of J2K claiming 24,577 tiles of 16 x 12: OpenJPEG spent
    // seconds and 100 MB setting them up before finding no data.
    {"jp2-24577-tiles.j2k", false, 0, 0, nullptr},
};

class FoundByFuzzing : public ::testing::TestWithParam<Found> {};

TEST_P(FoundByFuzzing, DecodesOrFailsAtOnce) {
    const Found &f = GetParam();
    const std::string file = std::string(VELA_SOURCE_DIR) + "/tests/codec/fixtures/" + f.file;
    ASSERT_FALSE(load(file).empty()) << file;
    const Decoded d = decode(file);
    ASSERT_EQ(d.ok, f.decodes);
    EXPECT_EQ(decode(file, 0, 16, 16).ok, f.decodes) << "reduced load";
    if (!f.decodes) {
        EXPECT_EQ(d.reason, VELA_REASON_DAMAGED);
        EXPECT_FALSE(d.detail.empty());
        return;
    }
    EXPECT_EQ(d.src_w, f.w);
    EXPECT_EQ(d.src_h, f.h);
    if (f.check) f.check(d.px);
}

// The check behind the J2K above: tiled pictures that hold their tiles pass it.
TEST(CorruptBreadthJp2, TilesMustFitTheCodestream) {
    const Bytes tiled = made("tiled.j2k", "opj_compress -i {src} -o {out} -t 16,16 -n 3 > /dev/null");
    ASSERT_FALSE(tiled.empty());
    EXPECT_TRUE(vela::jp2_tiles_fit(tiled.data(), tiled.size()));
    EXPECT_TRUE(decode(path("valid-tiled.j2k")).ok);
    const Bytes boxed = jp2();
    ASSERT_FALSE(boxed.empty());
    EXPECT_TRUE(vela::jp2_tiles_fit(boxed.data(), boxed.size()));
    const Bytes found = load(std::string(VELA_SOURCE_DIR) + "/tests/codec/fixtures/jp2-24577-tiles.j2k");
    ASSERT_FALSE(found.empty());
    EXPECT_FALSE(vela::jp2_tiles_fit(found.data(), found.size()));
}

INSTANTIATE_TEST_SUITE_P(Files, FoundByFuzzing, ::testing::ValuesIn(kFound),
                         [](const auto &row) { return test_name(row.param.file); });

TEST(CorruptBreadthEmpty, ZeroLengthFilesOfEveryType) {
    for (const char *ext : {"tga", "pcx", "dcx", "ppm", "sgi", "rgb", "wbmp", "ico", "cur", "jp2", "j2k", "psd",
                            "psp", "pcd", "wmf", "emf", "dng", "nef", "cr2"}) {
        const std::string f = path(std::string("empty.") + ext);
        ASSERT_TRUE(save(f, {}));
        EXPECT_FALSE(decode(f).ok) << ext;
    }
}

}  // namespace
