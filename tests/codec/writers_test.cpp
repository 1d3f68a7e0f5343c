// The writers of MySaveImgFile: every savable class written and read back by
// an independent reader; the quality value reaching the file; JPEG metadata
// carried over; and the atomic replace (a failed write leaves the old file
// whole, permissions kept, no temporary file left behind).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/breadth_helpers.h"
#include "support/fixtures.h"
#include "velaimage.h"

using namespace fixtures;
using breadth::mean_diff;

namespace {

// The picture as the caller's bitmap (BGR, 4-byte rows).
struct Bitmap {
    VelaBitmap bmp{};
    std::vector<uint8_t> bits;
    explicit Bitmap(const Pixels &p) {
        const int stride = (p.w * 3 + 3) & ~3;
        bits.assign(static_cast<size_t>(stride) * p.h, 0);
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                const uint8_t *s = p.at(x, y);
                uint8_t *d = &bits[static_cast<size_t>(y) * stride + 3 * x];
                d[0] = s[2], d[1] = s[1], d[2] = s[0];
            }
        bmp.struct_size = sizeof bmp;
        bmp.width = p.w;
        bmp.height = p.h;
        bmp.stride = stride;
        bmp.bits = bits.data();
    }
};

std::u16string u16(const std::string &s) { return std::u16string(s.begin(), s.end()); }

bool save_as(const Pixels &p, const std::string &file, int quality, const std::string &source = "") {
    Bitmap b(p);
    const std::u16string t = u16(file), s = u16(source);
    return MySaveImgFile(&b.bmp, t.c_str(), quality, source.empty() ? nullptr : s.c_str(), 5, 0, 0) != 0;
}

std::string run_text(const std::string &cmd) {
    std::string out;
    if (FILE *f = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) out += buf;
        pclose(f);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

Pixels luma(const Pixels &p, bool threshold) {
    Pixels g = p;
    for (size_t i = 0; i < g.rgb.size(); i += 3) {
        int y = (p.rgb[i] * 299 + p.rgb[i + 1] * 587 + p.rgb[i + 2] * 114 + 500) / 1000;
        if (threshold) y = y < 128 ? 0 : 255;
        g.rgb[i] = g.rgb[i + 1] = g.rgb[i + 2] = static_cast<uint8_t>(y);
    }
    return g;
}

enum class Expect { Exact, Gray, Bitmap, Lossy };

struct Case {
    const char *file;
    int quality;
    const char *ref;  // independent reader writing a PPM/PGM to {ref}
    Expect expect;
    double mean = 0;  // for lossy writers
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.file; }

const Case kCases[] = {
    {"out.bmp", 3, "{convert} {out} ppm:{ref}", Expect::Exact},
    {"out.dib", 3, "{convert} bmp:{out} ppm:{ref}", Expect::Exact},
    {"out.gif", 3, "{convert} {out} ppm:{ref}", Expect::Lossy, 6.0},
    {"out.jpg", 95, "djpeg -pnm {out} > {ref}", Expect::Lossy, 3.0},
    {"out.jpeg", 50, "djpeg -pnm {out} > {ref}", Expect::Lossy, 6.0},
    {"out.png", 4, "pngtopnm {out} > {ref}", Expect::Exact},
    {"out.tga", 3, "tgatoppm {out} > {ref}", Expect::Exact},
    {"out.targa", 3, "gm convert tga:{out} -depth 8 ppm:{ref}", Expect::Exact},
    {"out.pcx", 3, "pcxtoppm {out} > {ref}", Expect::Exact},
    {"out-none.tif", 0, "tifftopnm {out} > {ref}", Expect::Exact},
    {"out-jpeg50.tif", 1, "{convert} {out} ppm:{ref}", Expect::Lossy, 6.0},
    {"out-jpeg75.tiff", 2, "{convert} {out} ppm:{ref}", Expect::Lossy, 4.0},
    {"out-packbits.tif", 3, "tifftopnm {out} > {ref}", Expect::Exact},
    {"out-lzw.tif", 4, "tifftopnm {out} > {ref}", Expect::Exact},
    {"out-deflate.tif", 5, "tifftopnm {out} > {ref}", Expect::Exact},
    {"out.ppm", 3, "ppmtoppm < {out} > {ref}", Expect::Exact},
    {"out.pgm", 3, "ppmtoppm < {out} > {ref}", Expect::Gray},
    {"out.pbm", 3, "ppmtoppm < {out} > {ref}", Expect::Bitmap},
    {"out.ico", 3, "{convert} '{out}[0]' ppm:{ref}", Expect::Exact},
    // No tool on the machine reads metafiles without re-rendering them at
    // another resolution: our own reader is the check here.
    {"out.wmf", 3, "", Expect::Exact},
    {"out.emf", 3, "", Expect::Exact},
};

class Writers : public ::testing::TestWithParam<Case> {};

TEST_P(Writers, RoundTrip) {
    const Case &c = GetParam();
    const Pixels src = photo(97, 61);
    const std::string out = path(std::string("w-") + c.file), ref = out + ".ref.pnm";
    ASSERT_TRUE(save_as(src, out, c.quality));
    const Pixels want = c.expect == Expect::Gray ? luma(src, false) : c.expect == Expect::Bitmap ? luma(src, true) : src;
    std::vector<Pixels> readings;
    if (*c.ref) {
        std::string cmd = c.ref;
        for (auto [k, v] : {std::pair<std::string, std::string>{"{out}", q(out)}, {"{ref}", q(ref)}, {"{convert}", kConvert}})
            for (size_t at; (at = cmd.find(k)) != std::string::npos;) cmd.replace(at, k.size(), v);
        ASSERT_TRUE(sh(cmd)) << cmd;
        Pixels r;
        ASSERT_TRUE(read_pnm(ref, &r));
        readings.push_back(r);
    }
    const Decoded d = decode(out);
    ASSERT_TRUE(d.ok) << "our own reader";
    readings.push_back(d.px);
    for (const Pixels &r : readings) {
        ASSERT_EQ(r.w, want.w);
        ASSERT_EQ(r.h, want.h);
        if (c.expect == Expect::Lossy) EXPECT_LE(mean_diff(r, want), c.mean);
        else EXPECT_EQ(max_diff(r, want), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Writers, ::testing::ValuesIn(kCases), [](const auto &row) {
    std::string n = row.param.file;
    for (char &ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST(WriterQuality, JpegQualityIsInTheTables) {
    const Pixels src = photo(64, 64);
    for (int q : {50, 75, 85, 95}) {
        const std::string f = path("q" + std::to_string(q) + ".jpg");
        ASSERT_TRUE(save_as(src, f, q));
        EXPECT_EQ(run_text(std::string(kConvert) + " -ping -format %Q " + fixtures::q(f) + " info:"), std::to_string(q));
    }
}

TEST(WriterQuality, PngLevelChangesTheSize) {
    const Pixels src = photo(200, 150);
    ASSERT_TRUE(save_as(src, path("level0.png"), 0));
    ASSERT_TRUE(save_as(src, path("level9.png"), 9));
    const auto size0 = std::filesystem::file_size(path("level0.png")), size9 = std::filesystem::file_size(path("level9.png"));
    EXPECT_GT(size0, size9 + size9 / 4) << "level 0 stores, level 9 compresses";
}

TEST(WriterQuality, TiffQualityPicksTheCompression) {
    const Pixels src = photo(64, 48);
    const char *const want[] = {"None", "JPEG", "JPEG", "RLE", "LZW", "Zip", "LZW"};  // ImageMagick calls PackBits RLE
    for (int q = 0; q <= 6; ++q) {
        const std::string f = path("c" + std::to_string(q) + ".tif");
        ASSERT_TRUE(save_as(src, f, q));
        EXPECT_EQ(run_text(std::string(kConvert) + " -ping -format %C " + fixtures::q(f) + " info:"), want[q]) << q;
    }
}

TEST(WriterIco, SizesUpTo256LargestFirstPngAbove48) {
    const Pixels src = photo(400, 200);
    const std::string f = path("big.ico");
    ASSERT_TRUE(save_as(src, f, 3));
    const std::vector<uint8_t> b = load(f);
    ASSERT_GE(b.size(), 6u + 4 * 16);
    EXPECT_EQ(b[4], 4) << "256, 48, 32 and 16";
    const int widths[] = {0, 48, 32, 16};  // 256 is written as 0
    for (int i = 0; i < 4; ++i) {
        const uint8_t *e = &b[6 + 16 * i];
        EXPECT_EQ(e[0], widths[i]);
        const uint32_t off = e[12] | e[13] << 8 | e[14] << 16 | e[15] << 24;
        ASSERT_LT(off + 4, b.size());
        EXPECT_EQ(b[off] == 0x89 && b[off + 1] == 'P', i == 0) << "only the 256 entry is PNG";
    }
    const Decoded d = decode(f);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.px.w, 256);
    EXPECT_EQ(d.px.h, 128);
    EXPECT_EQ(d.frames, 4);
}

TEST(WriterJpeg, JpegToJpegKeepsExifXmpIccWithOrientationReset) {
    const std::string src = path("meta-src.jpg"), icc = path("fake.icc"), out = path("meta-out.jpg");
    ASSERT_TRUE(sh("cjpeg -outfile " + q(src) + " " + q(photo_ppm(64, 48))));
    // A minimal ICC profile header is enough for the segment to be carried.
    std::vector<uint8_t> profile(132, 0);
    profile[3] = 132;
    profile[8] = 2;
    std::memcpy(&profile[12], "mntrRGB XYZ ", 12);
    std::memcpy(&profile[36], "acsp", 4);
    ASSERT_TRUE(save(icc, profile));
    ASSERT_TRUE(sh("exiftool -q -overwrite_original -Make=Vela -Model=Tester -Orientation#=6 "
                   "-XMP-dc:Title=Kept -XMP-tiff:Orientation#=6 '-ICC_Profile<=" + icc + "' " + q(src)));
    // The picture as the viewer holds it: upright.
    const Decoded upright = decode(src);
    ASSERT_TRUE(upright.ok);
    ASSERT_EQ(upright.px.w, 48);
    ASSERT_TRUE(save_as(upright.px, out, 90, src));
    const std::string tags = run_text("exiftool -s -s -s -n -Make -Model -Orientation -XMP-dc:Title "
                                      "-XMP-tiff:Orientation " + q(out));
    EXPECT_EQ(tags, "Vela\nTester\n1\nKept\n1");
    // The ICC segment: "ICC_PROFILE\0", sequence 1 of 1, then the profile.
    const std::vector<uint8_t> bytes = load(out);
    const std::string marker("ICC_PROFILE\0\1\1", 14);
    const auto it = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
    ASSERT_NE(it, bytes.end());
    ASSERT_GE(static_cast<size_t>(bytes.end() - it), 14 + profile.size());
    EXPECT_TRUE(std::equal(profile.begin(), profile.end(), it + 14));
    const Decoded back = decode(out);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.px.w, 48) << "orientation 1: shown as saved";
    EXPECT_LT(mean_diff(back.px, upright.px), 3.0);
}

TEST(WriterAtomic, ExistingFileKeepsPermissionsAndNoTemporaryIsLeft) {
    const std::string folder = path("atomic");
    std::filesystem::create_directories(folder);
    const std::string f = folder + "/keep.png";
    ASSERT_TRUE(save_as(photo(20, 10), f, 6));
    ASSERT_EQ(chmod(f.c_str(), 0640), 0);
    ASSERT_TRUE(save_as(photo(30, 10), f, 6));
    struct stat st {};
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(decode(f).px.w, 30);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "no temporary file";
}

TEST(WriterAtomic, RefusedWritesLeaveTheOldFileWhole) {
    const std::string folder = path("atomic-fail");
    std::filesystem::create_directories(folder);
    const std::string f = folder + "/old.tga";
    ASSERT_TRUE(save_as(photo(50, 40), f, 3));
    const std::vector<uint8_t> before = load(f);
    // A size the format can't hold, an unknown extension, a folder as target.
    EXPECT_FALSE(save_as(photo(70000, 1), f, 3));
    EXPECT_FALSE(save_as(photo(5, 5), folder + "/old.xyz", 3));
    std::filesystem::create_directories(folder + "/dir.png");
    EXPECT_FALSE(save_as(photo(5, 5), folder + "/dir.png", 3));
    EXPECT_EQ(load(f), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2) << "only old.tga and dir.png";
}

TEST(WriterAtomic, AWriteThatFailsHalfwayLeavesTheOldFileWhole) {
    const std::string folder = path("atomic-half");
    std::filesystem::create_directories(folder);
    const std::string f = folder + "/big.bmp";
    ASSERT_TRUE(save_as(photo(20, 20), f, 3));
    const std::vector<uint8_t> before = load(f);
    // In a child: the file size limit makes the write fail after 4 KiB.
    const Pixels big = photo(300, 300);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        _exit(save_as(big, f, 3) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save reported failure";
    EXPECT_EQ(load(f), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "no temporary file";
}

}  // namespace
