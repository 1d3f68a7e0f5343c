// The EXIF text: known tags written by exiftool give the expected lines, in
// the fixed order, values written for people, and the GPS record as signed
// decimal degrees; TIFF and camera RAW through MyGetRawExifInfo; files
// without EXIF give nothing; several threads read at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/dng_writer.h"
#include "support/fixtures.h"
#include "velaimage.h"

using namespace fixtures;

namespace {

std::u16string u16(const std::string &s) { return std::u16string(s.begin(), s.end()); }

std::string utf8(const char16_t *p) {
    std::string out;
    for (; p && *p; ++p) {
        const uint32_t c = *p;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6), out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | c >> 12), out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

struct Result {
    bool ok = false;
    std::string text;
    VelaExifGPS gps{};
};

Result read_exif(const std::string &f, bool raw = false) {
    Result r;
    char16_t *t = nullptr;
    r.ok = raw ? MyGetRawExifInfo(&t, u16(f).c_str()) : MyReadParametersOfEXIF(&t, u16(f).c_str(), &r.gps);
    r.text = utf8(t);
    VelaFreeString(t);
    return r;
}

std::string jpeg_with(const std::string &name, const std::string &tags) {
    const std::string f = path(name);
    sh("cjpeg -outfile " + q(f) + " " + q(photo_ppm(32, 32)));
    sh("exiftool -q -overwrite_original " + tags + " " + q(f));
    return f;
}

const char kTags[] =
    "-Make=Canon -Model='EOS 5D Mark IV' -LensModel='EF24-70mm f/2.8L II USM' "
    "'-DateTimeOriginal=2023:05:01 12:34:56' -ExposureTime=0.004 -FNumber=2.8 -ISO=400 "
    "-FocalLength=35 -FocalLengthIn35mmFormat=35 -ExposureCompensation=0.7 -ExposureProgram#=3 "
    "-MeteringMode#=5 -EXIF:Flash#=1 -WhiteBalance#=0 -Orientation#=6 -Software='Vela 1.0' "
    "-GPSLatitude=31.230416 -GPSLatitudeRef=S -GPSLongitude=122.419416 -GPSLongitudeRef=W "
    "-GPSAltitude=12.5 -GPSAltitudeRef#=0";

TEST(Exif, KnownTagsGiveTheExpectedLinesInOrder) {
    const Result r = read_exif(jpeg_with("tags.jpg", kTags));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text,
              "相机制造商=Canon\r\n"
              "相机型号=EOS 5D Mark IV\r\n"
              "镜头型号=EF24-70mm f/2.8L II USM\r\n"
              "拍摄时间=2023-05-01 12:34:56\r\n"
              "曝光时间=1/250 秒\r\n"
              "光圈值=f/2.8\r\n"
              "ISO感光度=400\r\n"
              "焦距=35 mm\r\n"
              "35mm等效焦距=35 mm\r\n"
              "曝光补偿=+0.7 EV\r\n"
              "曝光程序=光圈优先\r\n"
              "测光模式=多区评价测光\r\n"
              "闪光灯=闪光\r\n"
              "白平衡=自动\r\n"
              "方向=顺时针旋转90°\r\n"
              "软件=Vela 1.0\r\n"
              "GPS纬度=-31.230416\r\n"
              "GPS经度=-122.419416\r\n"
              "GPS高度=12.5 米");
    EXPECT_EQ(r.gps.valid, 1);
    EXPECT_STREQ(r.gps.latitude, "-31.230416");
    EXPECT_STREQ(r.gps.longitude, "-122.419416");
}

TEST(Exif, GpsHemispheresAndOnlyPresentFields) {
    struct {
        const char *tags, *lat, *lon;
    } cases[] = {
        {"-GPSLatitude=48.858370 -GPSLatitudeRef=N -GPSLongitude=2.294481 -GPSLongitudeRef=E", "48.858370", "2.294481"},
        {"-GPSLatitude=33.856784 -GPSLatitudeRef=S -GPSLongitude=151.215297 -GPSLongitudeRef=E", "-33.856784", "151.215297"},
        {"-GPSLatitude=40.689247 -GPSLatitudeRef=N -GPSLongitude=74.044502 -GPSLongitudeRef=W", "40.689247", "-74.044502"},
    };
    int n = 0;
    for (const auto &c : cases) {
        const Result r = read_exif(jpeg_with("gps-" + std::to_string(n++) + ".jpg", c.tags));
        ASSERT_TRUE(r.ok) << c.tags;
        EXPECT_EQ(r.gps.valid, 1);
        EXPECT_STREQ(r.gps.latitude, c.lat);
        EXPECT_STREQ(r.gps.longitude, c.lon);
        EXPECT_EQ(r.text, std::string("GPS纬度=") + c.lat + "\r\nGPS经度=" + c.lon);
    }
    // A position without its longitude is no position.
    const Result half = read_exif(jpeg_with("gps-half.jpg", "-Make=Vela -GPSLatitude=10 -GPSLatitudeRef=N"));
    ASSERT_TRUE(half.ok);
    EXPECT_EQ(half.gps.valid, 0);
    EXPECT_EQ(half.text, "相机制造商=Vela");
}

TEST(Exif, ValuesWithLineBreaksStayOnOneLine) {
    const Result r = read_exif(jpeg_with("newline.jpg", "'-Software=line one\nline two'"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text, "软件=line one line two");
}

TEST(Exif, TiffAndCameraRawThroughTheRawReader) {
    const std::string tif = path("exif.tif");
    ASSERT_TRUE(sh(std::string(kConvert) + " " + q(photo_ppm(32, 32)) + " " + q(tif)));
    ASSERT_TRUE(sh("exiftool -q -overwrite_original -Make=Nikon -Model=D850 -ISO=100 " + q(tif)));
    const Result t = read_exif(tif, true);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.text, "相机制造商=Nikon\r\n相机型号=D850\r\nISO感光度=100\r\n方向=正常");

    const Pixels src = photo(64, 48);
    const std::string dng = path("exif.dng");
    ASSERT_TRUE(dng::write(dng, src.w, src.h, src.rgb, dng::Options{}));
    const Result d = read_exif(dng, true);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.text, "相机制造商=Vela\r\n相机型号=Test Camera\r\n方向=正常");
}

TEST(Exif, FilesWithoutExifGiveNothing) {
    const std::string png = path("plain.png"), jpg = path("plain.jpg"), junk = path("junk.jpg");
    ASSERT_TRUE(sh(std::string(kConvert) + " " + q(photo_ppm(16, 16)) + " " + q(png)));
    ASSERT_TRUE(sh("cjpeg -outfile " + q(jpg) + " " + q(photo_ppm(16, 16))));
    ASSERT_TRUE(save(junk, std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x40, 'E', 'x', 'i', 'f'}));
    for (const std::string &f : {png, jpg, junk, path("missing.jpg")}) {
        const Result r = read_exif(f);
        EXPECT_FALSE(r.ok) << f;
        EXPECT_TRUE(r.text.empty());
        EXPECT_EQ(r.gps.valid, 0);
    }
}

TEST(Exif, SeveralThreadsReadAtOnce) {
    const std::string f = jpeg_with("threads.jpg", kTags);
    const std::string tif = path("threads.tif");
    ASSERT_TRUE(sh(std::string(kConvert) + " " + q(photo_ppm(16, 16)) + " " + q(tif)));
    ASSERT_TRUE(sh("exiftool -q -overwrite_original -Make=Threads '-XMP-dc:Title=x' " + q(tif)));
    const std::string want = read_exif(f).text, want_tif = read_exif(tif, true).text;
    std::vector<std::thread> threads;
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                if (read_exif(f).text != want) ++bad[t];
                if (read_exif(tif, true).text != want_tif) ++bad[t];
            }
        });
    for (auto &th : threads) th.join();
    for (int b : bad) EXPECT_EQ(b, 0);
}

}  // namespace
