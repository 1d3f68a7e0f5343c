// velaimage info / decode / bench, run as a user would: output, files written
// and the one-line error with a non-zero exit.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "support/fixtures.h"

using namespace fixtures;

namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

Result velaimage(const std::string &args) {
    const std::string err_file = path("cli-stderr.txt");
    const std::string cmd = std::string(VELA_BIN_DIR) + "/velaimage " + args + " 2>" + q(err_file);
    Result r;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
    const int rc = pclose(p);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    const std::vector<uint8_t> e = load(err_file);
    r.err.assign(e.begin(), e.end());
    return r;
}

std::string photo_jpeg() {
    const std::string f = path("cli-photo.jpg");
    sh("cjpeg -outfile " + q(f) + " " + q(photo_ppm(120, 80)) + " && exiftool -q -overwrite_original -n -Orientation=6 " + q(f));
    return f;
}

TEST(Cli, InfoPrintsFormatUprightSizeFramesAndExif) {
    const Result r = velaimage("info " + q(photo_jpeg()));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("format: JPEG\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("size: 80x120\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frames: 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("exif: yes\n"), std::string::npos) << r.out;
}

TEST(Cli, DecodeWritesPpmAndPngMatchingTheLibrary) {
    const std::string jpg = photo_jpeg(), ppm = path("cli-out.ppm"), png = path("cli-out.png");
    ASSERT_EQ(velaimage("decode " + q(jpg) + " " + q(ppm)).status, 0);
    Pixels written;
    ASSERT_TRUE(read_pnm(ppm, &written));
    const Decoded d = decode(jpg);
    EXPECT_EQ(max_diff(written, d.px), 0);

    ASSERT_EQ(velaimage("decode " + q(jpg) + " " + q(png) + " --fit 40x40").status, 0);
    Pixels small;
    ASSERT_TRUE(reference(png, &small));
    EXPECT_EQ(small.w, 27);
    EXPECT_EQ(small.h, 40);
    EXPECT_EQ(max_diff(small, decode(jpg, 0, 40, 40).px), 0);
}

TEST(Cli, DecodeFrameOfAnAnimation) {
    const std::string gif = path("cli-anim.gif"), ppm = path("cli-frame.ppm");
    ASSERT_TRUE(sh(std::string(kConvert) + " -size 8x8 xc:red xc:blue " + q(gif)));
    ASSERT_EQ(velaimage("decode " + q(gif) + " " + q(ppm) + " --frame 1").status, 0);
    Pixels p;
    ASSERT_TRUE(read_pnm(ppm, &p));
    EXPECT_EQ(p.at(0, 0)[2], 255);
    EXPECT_EQ(p.at(0, 0)[0], 0);
}

TEST(Cli, BenchPrintsMedianAndPeakMemory) {
    const Result r = velaimage("bench " + q(photo_jpeg()) + " -n 3 --fit 50x50");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("median"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("peak memory"), std::string::npos) << r.out;
}

TEST(Cli, ErrorsAreOneLineAndNonZero) {
    const std::string bad = path("cli-not-a-picture.jpg");
    ASSERT_TRUE(save(bad, {'n', 'o', 'p', 'e'}));
    const std::string cases[] = {
        "info " + q(bad),
        "decode " + q(bad) + " " + q(path("x.ppm")),
        "decode " + q(photo_jpeg()) + " " + q(path("x.ppm")) + " --fit 0x10",
        "decode " + q(photo_jpeg()),
        "bench " + q(path("missing.jpg")),
        "decode " + q(photo_jpeg()) + " " + q(path("no-such-folder/x.ppm")),
    };
    for (const std::string &args : cases) {
        SCOPED_TRACE(args);
        const Result r = velaimage(args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.err.rfind("velaimage: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// The one line names the reason; a picture cut short decodes (exit 0) and
// says so, on stderr for decode and as a line of info.
TEST(Cli, FailuresSayWhyAndPartialPicturesSaySo) {
    const std::string text = path("cli-text.jpg"), damaged = path("cli-damaged.jpg"), cut = path("cli-cut.jpg");
    ASSERT_TRUE(save(text, {'n', 'o', 'p', 'e'}));
    std::vector<uint8_t> b = load(photo_jpeg());
    ASSERT_GT(b.size(), 400u);
    std::vector<uint8_t> head(b.begin(), b.begin() + 200);  // ends inside the tables
    ASSERT_TRUE(save(damaged, head));
    b.resize(b.size() * 7 / 10);
    ASSERT_TRUE(save(cut, b));

    const struct {
        std::string args, line;
    } failures[] = {
        {"info " + q(text), "velaimage: cannot decode " + text + ": unsupported picture type ("},
        {"info " + q(damaged), "velaimage: cannot decode " + damaged + ": damaged file (JPEG: "},
        {"decode " + q(path("missing.jpg")) + " " + q(path("x.ppm")),
         "velaimage: cannot decode " + path("missing.jpg") + ": cannot read the file (cannot open the file: No such file"},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.args);
        const Result r = velaimage(f.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind(f.line, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }

    const Result info = velaimage("info " + q(cut));
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("\npartial: yes: partly decoded ("), std::string::npos) << info.out;
    EXPECT_NE(velaimage("info " + q(photo_jpeg())).out.find("\npartial: no\n"), std::string::npos);

    const std::string ppm = path("cli-cut.ppm");
    const Result dec = velaimage("decode " + q(cut) + " " + q(ppm));
    EXPECT_EQ(dec.status, 0);
    EXPECT_EQ(dec.err.rfind("velaimage: " + cut + ": partly decoded (", 0), 0u) << dec.err;
    EXPECT_EQ(std::count(dec.err.begin(), dec.err.end(), '\n'), 1) << dec.err;
    Pixels written;
    ASSERT_TRUE(read_pnm(ppm, &written));
    EXPECT_EQ(max_diff(written, decode(cut).px), 0);
}

}  // namespace
