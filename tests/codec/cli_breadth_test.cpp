// The velaimage commands save, rotate and exif, run as a user would: exit
// codes, what they write, and their one-line errors.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/fixtures.h"

using namespace fixtures;

namespace {

const std::string kTool = std::string(VELA_BIN_DIR) + "/velaimage";

struct Outcome {
    int code = -1;
    std::string out;
};

Outcome run(const std::string &args) {
    Outcome r;
    if (FILE *f = popen((q(kTool) + " " + args + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, f)) r.out += buf;
        const int st = pclose(f);
        r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    return r;
}

TEST(CliBreadth, SaveWritesTheFormatOfTheExtension) {
    const std::string in = path("cli-in.ppm"), out = path("cli-out.tga"), jpg = path("cli-out.jpg");
    ASSERT_TRUE(write_ppm(in, photo(40, 30)));
    EXPECT_EQ(run("save " + q(in) + " " + q(out)).code, 0);
    const Decoded d = decode(out);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(max_diff(d.px, photo(40, 30)), 0);
    EXPECT_EQ(run("save " + q(in) + " " + q(jpg) + " --quality 60").code, 0);
    EXPECT_TRUE(sh(std::string(kConvert) + " -ping -format %Q " + q(jpg) + " info: | grep -qx 60"));
    const Outcome bad_ext = run("save " + q(in) + " " + q(path("cli-out.xyz")));
    EXPECT_EQ(bad_ext.code, 1);
    EXPECT_NE(bad_ext.out.find("can't write"), std::string::npos);
    EXPECT_EQ(run("save " + q(in) + " " + q(out) + " --quality 101").code, 1);
    EXPECT_EQ(run("save " + q(path("missing.png")) + " " + q(out)).code, 1);
    EXPECT_EQ(run("save " + q(in)).code, 2) << "usage";
}

TEST(CliBreadth, RotateAndExif) {
    const std::string f = path("cli-rot.jpg");
    ASSERT_TRUE(sh("cjpeg -outfile " + q(f) + " " + q(photo_ppm(64, 48))));
    ASSERT_TRUE(sh("exiftool -q -overwrite_original -Make=Vela -GPSLatitude=1.5 -GPSLatitudeRef=S "
                   "-GPSLongitude=2.25 -GPSLongitudeRef=E " + q(f)));
    EXPECT_EQ(run("rotate " + q(f) + " 3").code, 0);
    EXPECT_EQ(decode(f).px.w, 48);
    EXPECT_EQ(run("rotate " + q(f) + " 9").code, 2);
    const Outcome e = run("exif " + q(f));
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.out, "相机制造商=Vela\nGPS纬度=-1.500000\nGPS经度=2.250000\nGPS=-1.500000,2.250000\n");
    const std::string png = path("cli-plain.png");
    ASSERT_TRUE(sh(std::string(kConvert) + " " + q(photo_ppm(8, 8)) + " " + q(png)));
    const Outcome none = run("exif " + q(png));
    EXPECT_EQ(none.code, 1);
    EXPECT_NE(none.out.find("no EXIF"), std::string::npos);
    EXPECT_EQ(run("rotate " + q(png) + " 1").code, 1);
}

}  // namespace
