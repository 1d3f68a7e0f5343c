// File names that are not UTF-8 (a GBK name from a Windows archive): the
// library turns the escaped UTF-16 form back into the very bytes for every
// entry point, and the velaimage command passes argv bytes on in that form.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/utf.h"
#include "support/fixtures.h"
#include "velaimage.h"

using namespace fixtures;

namespace {

// "你好" in GBK, and a name holding one byte that is neither UTF-8 nor GBK.
const std::string kGbkJpg = "\xC4\xE3\xBA\xC3.jpg";
const std::string kLoneFFPng = "\xFF.png";

struct Utf16Case {
    const char *name;
    std::u16string in;
    bool ok;
    std::string bytes;
};

TEST(PathNames, Utf16NamesBecomeTheirBytes) {
    const Utf16Case cases[] = {
        {"ascii", u"a/b.jpg", true, "a/b.jpg"},
        {"chinese_utf8", u"\u4F60\u597D.jpg", true, "\xE4\xBD\xA0\xE5\xA5\xBD.jpg"},
        {"gbk_escaped", u"\xDCC4\xDCE3\xDCBA\xDCC3.jpg", true, kGbkJpg},
        {"lone_ff", u"\xDCFF.png", true, kLoneFFPng},
        {"escape_range_ends", u"\xDC80\xDCFF", true, "\x80\xFF"},
        // The escaped bytes of a surrogate's own UTF-8 form come back as those three bytes.
        {"escaped_ed_b2_80", u"\xDCED\xDCB2\xDC80", true, "\xED\xB2\x80"},
        {"mixed", u"\u597D\xDCFF-\xDCC4\xDCE3", true, "\xE5\xA5\xBD\xFF-\xC4\xE3"},
        // A pair whose low half lies in the escape range is one character, U+10080.
        {"pair_with_low_half_in_escape_range", u"\xD800\xDC80", true, "\xF0\x90\x82\x80"},
        {"astral", u"\U0001F600", true, "\xF0\x9F\x98\x80"},
        {"lone_high", u"a\xD800.jpg", false, ""},
        {"high_at_end", u"a\xD83D", false, ""},
        {"lone_low_below_escapes", u"\xDC7F.jpg", false, ""},
        {"lone_low_above_escapes", u"\xDD00.jpg", false, ""},
        {"empty", u"", false, ""},
    };
    for (const Utf16Case &c : cases) {
        std::string out = "unchanged";
        const bool ok = vela::utf16_to_utf8(c.in.c_str(), &out);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(out, c.bytes) << c.name;
        }
    }
}

// What the test's own conversion makes of bytes the file system may hold,
// and back through the library: every sequence survives.
TEST(PathNames, BytesSurviveTheTripThroughUtf16) {
    const std::string cases[] = {
        kGbkJpg, kLoneFFPng, "\xE4\xBD\xA0\xE5\xA5\xBD.jpg", "\xE5\xA5\xBD\xFF\xC4\xE3",
        "\xC0\xAF",          // overlong "/"
        "\xE0\x80\xAF",      // overlong, three bytes
        "\xE4\xBD",          // cut short
        "\xED\xB2\x80",      // U+DC80 encoded as if it were a character
        "\xED\xA0\x80\xED\xB0\x80",  // a surrogate pair encoded as two characters
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "\x80\xBF\xFE\xFF",
    };
    for (const std::string &bytes : cases) {
        std::string back;
        ASSERT_TRUE(vela::utf16_to_utf8(name16(bytes).c_str(), &back));
        EXPECT_EQ(back, bytes);
    }
}

bool exists(const std::string &bytes) {
    struct stat st {};
    return ::stat(bytes.c_str(), &st) == 0;
}

// A JPEG with EXIF (orientation 6) made at a plain name, then renamed to `name`.
std::string photoAt(const std::string &name) {
    const std::string plain = path("paths-photo.jpg"), target = path(name);
    EXPECT_TRUE(sh("cjpeg -outfile " + q(plain) + " " + q(photo_ppm(60, 40)) +
                   " && exiftool -q -overwrite_original -n -Orientation=6 " + q(plain)));
    EXPECT_EQ(std::rename(plain.c_str(), target.c_str()), 0);
    return target;
}

TEST(PathNames, DecodeExifRotateAndSaveUnderNonUtf8Names) {
    const std::string jpg = photoAt(kGbkJpg);
    const std::string twin = path("paths-twin.jpg");
    ASSERT_TRUE(save(twin, load(jpg)));

    const Decoded d = decode(jpg);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(max_diff(d.px, decode(twin).px), 0);
    EXPECT_EQ(d.px.w, 40);  // upright: the EXIF orientation was read from this very file

    const std::u16string jpg16 = name16(jpg);
    EXPECT_TRUE(MyisHaveJpegExif(jpg16.c_str()));
    char16_t *text = nullptr;
    EXPECT_TRUE(MyReadParametersOfEXIF(&text, jpg16.c_str(), nullptr));
    VelaFreeString(text);

    // Rotation replaces the file under its own bytes and leaves nothing beside it.
    EXPECT_TRUE(MyJpegLosslessRotate(jpg16.c_str(), 1));
    EXPECT_NE(load(jpg), load(twin));
    const std::string lossy = path("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.jpg");  // U+FFFD x4
    EXPECT_FALSE(exists(lossy));

    // Saving to a name with a byte that is neither UTF-8 nor GBK.
    struct Out {
        VelaBitmap bmp{};
        std::vector<uint8_t> bits;
    } out;
    out.bits.assign(size_t(8) * 4 * 3, 0);
    for (size_t i = 0; i < out.bits.size(); i += 3) out.bits[i + 2] = 200;  // BGR: red
    out.bmp.struct_size = sizeof out.bmp;
    out.bmp.width = 8;
    out.bmp.height = 4;
    out.bmp.stride = 8 * 3;
    out.bmp.bits = out.bits.data();
    const std::string png = path(kLoneFFPng);
    ASSERT_TRUE(MySaveImgFile(&out.bmp, name16(png).c_str(), 90, nullptr, 0, 0, 0));
    EXPECT_TRUE(exists(png));
    EXPECT_FALSE(exists(path("\xEF\xBF\xBD.png")));
    const Decoded saved = decode(png);
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.px.w, 8);
    EXPECT_EQ(saved.px.at(3, 2)[0], 200);
}

TEST(PathNames, ANameWithAnUnpairedSurrogateFailsCleanly) {
    int32_t frame = 0;
    VelaBitmap bmp{};
    bmp.struct_size = sizeof bmp;
    EXPECT_FALSE(MyLoadImgFile(&bmp, u"/tmp/\xD800.jpg", &frame, nullptr, nullptr, nullptr, 1));
    EXPECT_FALSE(MyisHaveJpegExif(u"/tmp/\xDC10.jpg"));
}

std::pair<int, std::string> velaimage(const std::string &args) {
    const std::string cmd = std::string(VELA_BIN_DIR) + "/velaimage " + args + " 2>&1";
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return {-1, out};
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int rc = pclose(p);
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, out};
}

TEST(PathNames, CommandLineTakesTheArgumentBytes) {
    const std::string jpg = photoAt("\xB2\xE2\xCA\xD4.jpg");  // "测试" in GBK
    const auto [rc, out] = velaimage("info " + q(jpg));
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("size: 40x60\n"), std::string::npos) << out;

    const std::string png = path("\xB3\xF6\xFF.png");
    EXPECT_EQ(velaimage("save " + q(jpg) + " " + q(png)).first, 0);
    EXPECT_TRUE(decode(png).ok);
}

}  // namespace
