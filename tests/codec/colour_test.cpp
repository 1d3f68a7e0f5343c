// Colour management: pictures in a wide-gamut space land on the right sRGB
// values, computed here from the spaces' published primaries and curves
// (not through the colour library the codec uses); CMYK JPEGs match the
// colour library's own command-line converter.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>


#include "support/fixtures.h"
#include "velaimage.h"

using namespace fixtures;

namespace {

struct Space {
    const char *name;
    double prim[3][2];  // red, green, blue (x, y); the white is D65 for both
    double gamma;       // 0: the sRGB curve
};

const Space kDisplayP3 = {"Display P3", {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}}, 0};
const Space kAdobeRgb = {"Adobe RGB", {{0.640, 0.330}, {0.210, 0.710}, {0.150, 0.060}}, 563.0 / 256.0};
const Space kSrgb = {"sRGB", {{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}}, 0};

// ----- reference arithmetic -----

double srgb_to_linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double linear_to_srgb(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

using Mat = std::array<std::array<double, 3>, 3>;

// RGB -> XYZ for primaries with a D65 white.
Mat rgb_to_xyz(const Space &s) {
    const double W[3] = {0.3127 / 0.3290, 1.0, (1 - 0.3127 - 0.3290) / 0.3290};
    Mat P;
    for (int c = 0; c < 3; ++c) {
        const double x = s.prim[c][0], y = s.prim[c][1];
        P[0][c] = x / y;
        P[1][c] = 1;
        P[2][c] = (1 - x - y) / y;
    }
    // Scale each primary so that R = G = B = 1 gives the white.
    const double det = P[0][0] * (P[1][1] * P[2][2] - P[1][2] * P[2][1]) -
                       P[0][1] * (P[1][0] * P[2][2] - P[1][2] * P[2][0]) +
                       P[0][2] * (P[1][0] * P[2][1] - P[1][1] * P[2][0]);
    Mat inv;
    inv[0][0] = (P[1][1] * P[2][2] - P[1][2] * P[2][1]) / det;
    inv[0][1] = (P[0][2] * P[2][1] - P[0][1] * P[2][2]) / det;
    inv[0][2] = (P[0][1] * P[1][2] - P[0][2] * P[1][1]) / det;
    inv[1][0] = (P[1][2] * P[2][0] - P[1][0] * P[2][2]) / det;
    inv[1][1] = (P[0][0] * P[2][2] - P[0][2] * P[2][0]) / det;
    inv[1][2] = (P[0][2] * P[1][0] - P[0][0] * P[1][2]) / det;
    inv[2][0] = (P[1][0] * P[2][1] - P[1][1] * P[2][0]) / det;
    inv[2][1] = (P[0][1] * P[2][0] - P[0][0] * P[2][1]) / det;
    inv[2][2] = (P[0][0] * P[1][1] - P[0][1] * P[1][0]) / det;
    double S[3];
    for (int r = 0; r < 3; ++r) S[r] = inv[r][0] * W[0] + inv[r][1] * W[1] + inv[r][2] * W[2];
    Mat M;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) M[r][c] = P[r][c] * S[c];
    return M;
}

Mat invert(const Mat &m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Mat r;
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

// An 8-bit colour of space `s` as sRGB, 8-bit, clipped.
std::array<int, 3> to_srgb(const Space &s, const uint8_t rgb[3]) {
    double lin[3];
    for (int c = 0; c < 3; ++c) {
        const double v = rgb[c] / 255.0;
        lin[c] = s.gamma > 0 ? std::pow(v, s.gamma) : srgb_to_linear(v);
    }
    const Mat a = rgb_to_xyz(s), b = invert(rgb_to_xyz(kSrgb));
    double xyz[3], out[3];
    for (int r = 0; r < 3; ++r) xyz[r] = a[r][0] * lin[0] + a[r][1] * lin[1] + a[r][2] * lin[2];
    std::array<int, 3> res{};
    for (int r = 0; r < 3; ++r) {
        out[r] = b[r][0] * xyz[0] + b[r][1] * xyz[1] + b[r][2] * xyz[2];
        const double e = linear_to_srgb(std::min(1.0, std::max(0.0, out[r])));
        res[r] = static_cast<int>(std::lround(e * 255));
    }
    return res;
}

// ----- fixtures -----

// The space's profile, made with the colour library and saved as bytes.
std::vector<uint8_t> profile_of(const Space &s) {
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE prim = {{s.prim[0][0], s.prim[0][1], 1}, {s.prim[1][0], s.prim[1][1], 1},
                            {s.prim[2][0], s.prim[2][1], 1}};
    cmsToneCurve *curve;
    if (s.gamma > 0) {
        curve = cmsBuildGamma(nullptr, s.gamma);
    } else {
        const cmsFloat64Number p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        curve = cmsBuildParametricToneCurve(nullptr, 4, p);
    }
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &prim, curves);
    cmsSetProfileVersion(p, 4.3);
    cmsMLU *desc = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(desc, "en", "US", s.name);
    cmsWriteTag(p, cmsSigProfileDescriptionTag, desc);
    cmsMLUfree(desc);
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(p, nullptr, &n);
    std::vector<uint8_t> bytes(n);
    cmsSaveProfileToMem(p, bytes.data(), &n);
    cmsCloseProfile(p);
    cmsFreeToneCurve(curve);
    return bytes;
}

// Eight vertical bands of flat colour, 128 x 32 pixels.
const uint8_t kColours[8][3] = {{200, 40, 40}, {40, 180, 60},  {50, 60, 210},  {230, 200, 40},
                                {128, 128, 128}, {20, 200, 200}, {250, 250, 250}, {90, 30, 140}};
constexpr int kW = 128, kH = 32;

std::vector<uint8_t> bands() {
    std::vector<uint8_t> rgb(static_cast<size_t>(kW) * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) std::memcpy(&rgb[(static_cast<size_t>(y) * kW + x) * 3], kColours[x / 16], 3);
    return rgb;
}

bool write_png(const std::string &file, const std::vector<uint8_t> &icc) {
    FILE *f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!icc.empty()) png_set_iCCP(png, info, "icc", 0, icc.data(), static_cast<png_uint_32>(icc.size()));
    png_write_info(png, info);
    std::vector<uint8_t> rgb = bands();
    for (int y = 0; y < kH; ++y) png_write_row(png, &rgb[static_cast<size_t>(y) * kW * 3]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// Quality 100 without chroma subsampling: flat bands come back within a step.
bool write_jpeg(const std::string &file, const std::vector<uint8_t> &icc, bool cmyk = false,
                const uint8_t (*cmyk_colours)[4] = nullptr) {
    FILE *f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct ci;
    jpeg_error_mgr err;
    ci.err = jpeg_std_error(&err);
    jpeg_create_compress(&ci);
    jpeg_stdio_dest(&ci, f);
    ci.image_width = kW;
    ci.image_height = kH;
    ci.input_components = cmyk ? 4 : 3;
    ci.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&ci);
    jpeg_set_quality(&ci, 100, TRUE);
    for (int c = 0; c < ci.num_components; ++c) ci.comp_info[c].h_samp_factor = ci.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&ci, TRUE);
    if (!icc.empty()) jpeg_write_icc_profile(&ci, icc.data(), static_cast<unsigned>(icc.size()));
    std::vector<uint8_t> row(static_cast<size_t>(kW) * ci.input_components);
    const std::vector<uint8_t> rgb = bands();
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            if (cmyk)
                std::memcpy(&row[static_cast<size_t>(x) * 4], cmyk_colours[x / 16], 4);
            else
                std::memcpy(&row[static_cast<size_t>(x) * 3], &rgb[(static_cast<size_t>(y) * kW + x) * 3], 3);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&ci, &r, 1);
    }
    jpeg_finish_compress(&ci);
    jpeg_destroy_compress(&ci);
    return std::fclose(f) == 0;
}

bool write_tiff(const std::string &file, const std::vector<uint8_t> &icc) {
    TIFF *t = TIFFOpen(file.c_str(), "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kH);
    if (!icc.empty()) TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.data());
    std::vector<uint8_t> rgb = bands();
    for (int y = 0; y < kH; ++y) TIFFWriteScanline(t, &rgb[static_cast<size_t>(y) * kW * 3], static_cast<uint32_t>(y), 0);
    TIFFClose(t);
    return true;
}

// The colour at the middle of band `i` of a decoded picture.
std::array<int, 3> band(const Pixels &px, int i) {
    const int x = (2 * i + 1) * px.w / 16, y = px.h / 2;
    const uint8_t *p = px.at(x, y);
    return {p[0], p[1], p[2]};
}

std::string show(const std::array<int, 3> &c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

struct Restore {
    ~Restore() { VelaSetColourManagement(1); }
};

}  // namespace

// A profiled picture in each container, decoded at full size and reduced.
TEST(ColourManagement, WideGamutPicturesLandOnTheirSrgbValues) {
    struct Case {
        const char *file;
        const Space *space;
        bool (*write)(const std::string &, const std::vector<uint8_t> &);
        int tol;
    };
    auto jpeg = [](const std::string &f, const std::vector<uint8_t> &icc) { return write_jpeg(f, icc); };
    const Case cases[] = {
        {"p3.png", &kDisplayP3, write_png, 2},     {"adobe.png", &kAdobeRgb, write_png, 2},
        {"p3.jpg", &kDisplayP3, jpeg, 3},          {"adobe.jpg", &kAdobeRgb, jpeg, 3},
        {"p3.tif", &kDisplayP3, write_tiff, 2},    {"adobe.tif", &kAdobeRgb, write_tiff, 2},
    };
    for (const Case &c : cases) {
        const std::string file = path(c.file);
        ASSERT_TRUE(c.write(file, profile_of(*c.space))) << c.file;
        for (const int bound : {0, 64}) {
            const Decoded d = decode(file, 0, bound, bound);
            ASSERT_TRUE(d.ok) << c.file << " " << d.detail;
            for (int i = 0; i < 8; ++i) {
                const auto want = to_srgb(*c.space, kColours[i]);
                const auto got = band(d.px, i);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[k], want[k], c.tol)
                        << c.file << " bound " << bound << " band " << i << ": got " << show(got) << " want " << show(want);
            }
        }
    }
}

// Turned off, or with an sRGB profile, the stored values come through; a
// profile that is not a profile is ignored rather than failing the picture.
TEST(ColourManagement, OffSrgbAndBrokenProfilesLeaveTheStoredValues) {
    Restore restore;
    std::vector<uint8_t> broken(300, 0x41);
    std::vector<uint8_t> srgb;
    {
        cmsHPROFILE p = cmsCreate_sRGBProfile();
        cmsUInt32Number n = 0;
        cmsSaveProfileToMem(p, nullptr, &n);
        srgb.resize(n);
        cmsSaveProfileToMem(p, srgb.data(), &n);
        cmsCloseProfile(p);
    }
    struct Case {
        const char *file;
        std::vector<uint8_t> icc;
        bool on;
    };
    const Case cases[] = {
        {"off.png", profile_of(kDisplayP3), false},
        {"srgb.png", srgb, true},
        {"broken.jpg", broken, true},
        {"broken.tif", broken, true},
    };
    for (const Case &c : cases) {
        const std::string file = path(c.file);
        const std::string name(c.file);
        const bool tif = name.find(".tif") != std::string::npos, jpg = name.find(".jpg") != std::string::npos;
        ASSERT_TRUE(tif ? write_tiff(file, c.icc) : jpg ? write_jpeg(file, c.icc) : write_png(file, c.icc)) << c.file;
        VelaSetColourManagement(c.on ? 1 : 0);
        const Decoded d = decode(file);
        ASSERT_TRUE(d.ok) << c.file << " " << d.detail;
        for (int i = 0; i < 8; ++i) {
            const auto got = band(d.px, i);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], kColours[i][k], jpg ? 2 : 1) << c.file << " band " << i;
        }
    }
}

// PNG's chromaticities and gamma without a profile: the Adobe RGB space told by chunks.
TEST(ColourManagement, PngChromaticitiesAndGammaAreHonoured) {
    const std::string file = path("chunks.png");
    FILE *f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_gAMA(png, info, 256.0 / 563.0);
    png_set_cHRM(png, info, 0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06);
    png_write_info(png, info);
    std::vector<uint8_t> rgb = bands();
    for (int y = 0; y < kH; ++y) png_write_row(png, &rgb[static_cast<size_t>(y) * kW * 3]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    ASSERT_EQ(std::fclose(f), 0);

    const Decoded d = decode(file);
    ASSERT_TRUE(d.ok) << d.detail;
    for (int i = 0; i < 8; ++i) {
        const auto want = to_srgb(kAdobeRgb, kColours[i]);
        const auto got = band(d.px, i);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 2) << "band " << i << ": got " << show(got);
    }
}

// CMYK JPEGs, with their own profile and with none (the system's default
// profile), against the colour library's own JPEG converter.
TEST(ColourManagement, CmykJpegsMatchTheColourLibrarysConverter) {
    const std::string cmyk_profile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    if (std::system("command -v jpgicc >/dev/null") != 0) GTEST_SKIP() << "jpgicc (liblcms2-utils) is not installed";
    const std::vector<uint8_t> icc = load(cmyk_profile);
    if (icc.empty()) GTEST_SKIP() << "no default CMYK profile at " << cmyk_profile;
    // Stored inverted, as with Photoshop's Adobe marker (0 = full ink).
    const uint8_t inks[8][4] = {{255, 255, 255, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}, {255, 255, 0, 255},
                                {255, 255, 255, 0},   {155, 100, 230, 240}, {60, 200, 120, 200}, {128, 128, 128, 128}};
    for (const bool embedded : {true, false}) {
        const std::string file = path(embedded ? "cmyk_icc.jpg" : "cmyk_plain.jpg");
        ASSERT_TRUE(write_jpeg(file, embedded ? icc : std::vector<uint8_t>(), true, inks));
        const std::string ref = path(embedded ? "cmyk_icc_ref.jpg" : "cmyk_plain_ref.jpg");
        // jpgicc writes sRGB; without an embedded profile it is told the default one.
        const std::string opts = embedded ? "" : " -i " + q(cmyk_profile);
        ASSERT_TRUE(sh("jpgicc -q 100" + opts + " " + q(file) + " " + q(ref) + " >/dev/null 2>&1")) << file;
        Pixels want;
        ASSERT_TRUE(reference(ref, &want));
        const Decoded d = decode(file);
        ASSERT_TRUE(d.ok) << d.detail;
        for (int i = 0; i < 8; ++i) {
            const auto got = band(d.px, i), exp = band(want, i);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], exp[k], 4) << file << " band " << i << ": got " << show(got) << " want " << show(exp);
        }
    }
}

// A display profile replaces sRGB as the target; a non-RGB one is refused.
TEST(ColourManagement, TheDisplayProfileIsTheTarget) {
    const std::vector<uint8_t> p3 = profile_of(kDisplayP3);
    const std::vector<uint8_t> cmyk = load("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    if (!cmyk.empty()) {
        EXPECT_EQ(VelaSetDisplayProfile(cmyk.data(), static_cast<int32_t>(cmyk.size())), 0);
    }
    const std::vector<uint8_t> junk(64, 7);
    EXPECT_EQ(VelaSetDisplayProfile(junk.data(), 64), 0);

    // A P3 picture on a P3 display: its values unchanged.
    const std::string file = path("p3_on_p3.png");
    ASSERT_TRUE(write_png(file, p3));
    ASSERT_EQ(VelaSetDisplayProfile(p3.data(), static_cast<int32_t>(p3.size())), 1);
    Decoded d = decode(file);
    VelaSetDisplayProfile(nullptr, 0);
    ASSERT_TRUE(d.ok);
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(band(d.px, i)[k], kColours[i][k], 1) << "band " << i;
    // Back on sRGB it is converted again.
    d = decode(file);
    ASSERT_TRUE(d.ok);
    EXPECT_NEAR(band(d.px, 0)[0], to_srgb(kDisplayP3, kColours[0])[0], 2);
    EXPECT_NEAR(band(d.px, 0)[1], to_srgb(kDisplayP3, kColours[0])[1], 2);
}
