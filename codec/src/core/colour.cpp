#include "colour.h"

#include <lcms2.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

namespace vela {
namespace {

std::atomic<bool> g_on{true};

// The most transforms kept; the oldest goes first. Pictures of one camera or
// one site share a profile, so a handful covers a folder.
constexpr size_t kMaxKept = 8;

// The default CMYK profiles looked for, in order (data packages of the system).
const char *const kDefaultCmyk[] = {
    "/usr/share/color/icc/ghostscript/default_cmyk.icc",
    "/usr/share/color/icc/ghostscript/ps_cmyk.icc",
};

struct Kept {
    std::string key;  // what the transform was made from
    cmsHTRANSFORM transform = nullptr;
};

struct State {
    std::mutex mu;
    std::vector<uint8_t> display;  // empty: sRGB
    std::vector<Kept> kept;
    // Transforms made for an earlier display profile: another thread may still
    // be converting with one, so they are freed only by colour_forget_transforms.
    std::vector<cmsHTRANSFORM> retired;
};

// Never destroyed: a decode on another thread may still use a transform at exit.
State &state() {
    static State *s = new State;
    return *s;
}

// lcms reports errors through a handler; a broken profile must not print.
void quiet(cmsContext, cmsUInt32Number, const char *) {}

struct Silence {
    Silence() { cmsSetLogErrorHandler(quiet); }
};

cmsHPROFILE open_display(const State &s) {
    if (s.display.empty()) return cmsCreate_sRGBProfile();
    return cmsOpenProfileFromMem(s.display.data(), static_cast<cmsUInt32Number>(s.display.size()));
}

// A profile from PNG's chromaticities and gamma.
cmsHPROFILE profile_from_chunks(const ColourInfo &c) {
    // Without cHRM the primaries are sRGB's; without gAMA the curve is sRGB's.
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE prim = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    if (c.white[0] > 0) {
        white = {c.white[0], c.white[1], 1.0};
        prim = {{c.red[0], c.red[1], 1.0}, {c.green[0], c.green[1], 1.0}, {c.blue[0], c.blue[1], 1.0}};
    }
    cmsToneCurve *curve = nullptr;
    if (c.gamma > 0) {
        curve = cmsBuildGamma(nullptr, 1.0 / c.gamma);
    } else {
        const cmsFloat64Number p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        curve = cmsBuildParametricToneCurve(nullptr, 4, p);
    }
    if (!curve) return nullptr;
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &prim, curves);
    cmsFreeToneCurve(curve);
    return p;
}

// Is this profile sRGB, by name or by content (a matrix-shaper profile with
// sRGB's colorants and curve, as encoders synthesise)? Then nothing needs
// doing for an sRGB display, and rounding in a transform would only shift
// the values.
bool is_srgb(cmsHPROFILE p) {
    char desc[128] = "";
    cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", desc, sizeof desc);
    if (std::strncmp(desc, "sRGB IEC61966-2", 15) == 0 || std::strcmp(desc, "sRGB") == 0 ||
        std::strcmp(desc, "sRGB built-in") == 0)
        return true;
    if (!cmsIsMatrixShaper(p)) return false;
    cmsHPROFILE ref = cmsCreate_sRGBProfile();
    if (!ref) return false;
    bool same = true;
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int i = 0; i < 3 && same; ++i) {
        const auto *a = static_cast<const cmsCIEXYZ *>(cmsReadTag(p, colorants[i]));
        const auto *b = static_cast<const cmsCIEXYZ *>(cmsReadTag(ref, colorants[i]));
        const auto *ca = static_cast<const cmsToneCurve *>(cmsReadTag(p, curves[i]));
        const auto *cb = static_cast<const cmsToneCurve *>(cmsReadTag(ref, curves[i]));
        if (!a || !b || !ca || !cb) {
            same = false;
            break;
        }
        same = std::fabs(a->X - b->X) < 0.003 && std::fabs(a->Y - b->Y) < 0.003 && std::fabs(a->Z - b->Z) < 0.003;
        for (const float x : {0.02f, 0.1f, 0.3f, 0.5f, 0.8f})
            same = same && std::fabs(cmsEvalToneCurveFloat(ca, x) - cmsEvalToneCurveFloat(cb, x)) < 0.002f;
    }
    cmsCloseProfile(ref);
    return same;
}

std::string key_of(const ColourInfo &c, const char *kind) {
    std::string k(kind);
    if (!c.icc.empty()) {
        k.append(reinterpret_cast<const char *>(c.icc.data()), c.icc.size());
    } else {
        char buf[160];
        std::snprintf(buf, sizeof buf, "chunks %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f", c.white[0],
                      c.white[1], c.red[0], c.red[1], c.green[0], c.green[1], c.blue[0], c.blue[1], c.gamma);
        k += buf;
    }
    return k;
}

// A kept transform, or one made by `make` (nullptr when none can be made:
// that answer is kept too, so a broken profile is looked at once). Once
// kMaxKept are kept, new ones are not: `owned` then tells the caller to free
// the transform after use. Kept ones live until colour_forget_transforms, as
// other threads may be using them.
template <typename Make>
cmsHTRANSFORM find_or_make(const std::string &key, Make make, bool *owned) {
    static Silence silence;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    *owned = false;
    for (const Kept &k : s.kept)
        if (k.key == key) return k.transform;
    cmsHTRANSFORM t = make(s);
    if (s.kept.size() < kMaxKept)
        s.kept.push_back({key, t});
    else
        *owned = t != nullptr;
    return t;
}

}  // namespace

void set_colour_management(bool on) { g_on.store(on); }
bool colour_management() { return g_on.load(); }

bool set_display_profile(const uint8_t *icc, size_t size) {
    static Silence silence;
    std::vector<uint8_t> bytes;
    if (icc && size > 0) {
        cmsHPROFILE p = cmsOpenProfileFromMem(icc, static_cast<cmsUInt32Number>(size));
        const bool usable = p && cmsGetColorSpace(p) == cmsSigRgbData &&
                            cmsIsIntentSupported(p, INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT);
        if (p) cmsCloseProfile(p);
        if (!usable) return false;
        bytes.assign(icc, icc + size);
    }
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.display = std::move(bytes);
    for (Kept &k : s.kept)
        if (k.transform) s.retired.push_back(k.transform);
    s.kept.clear();
    return true;
}

bool convert_bgr(const ColourInfo &c, uint8_t *data, ptrdiff_t stride, int w, int h) {
    if (!colour_management() || c.empty() || c.srgb || w <= 0 || h <= 0) return true;
    bool owned = false;
    cmsHTRANSFORM t = find_or_make(key_of(c, "rgb\n"), [&c](const State &s) -> cmsHTRANSFORM {
        cmsHPROFILE in = c.icc.empty() ? profile_from_chunks(c)
                                       : cmsOpenProfileFromMem(c.icc.data(), static_cast<cmsUInt32Number>(c.icc.size()));
        if (!in) return nullptr;
        cmsHTRANSFORM made = nullptr;
        if (cmsGetColorSpace(in) == cmsSigRgbData && !(s.display.empty() && is_srgb(in))) {
            cmsHPROFILE out = open_display(s);
            if (out)
                made = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL,
                                          cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION);
            if (out) cmsCloseProfile(out);
        }
        cmsCloseProfile(in);
        return made;
    }, &owned);
    // No transform: an sRGB profile (nothing to do), or one that can't be used
    // (shown as stored).
    if (!t) return true;
    // The 8-bit transform works in place: one row at a time keeps it in cache.
    for (int y = 0; y < h; ++y) {
        uint8_t *row = data + static_cast<ptrdiff_t>(y) * stride;
        cmsDoTransform(t, row, row, static_cast<cmsUInt32Number>(w));
    }
    if (owned) cmsDeleteTransform(t);
    return true;
}

const void *cmyk_transform(const uint8_t *icc, size_t size, bool inverted, bool *owned) {
    *owned = false;
    if (!colour_management()) return nullptr;
    if (!icc) size = 0;
    std::string key(inverted ? "cmyk-inverted\n" : "cmyk\n");
    key.append(reinterpret_cast<const char *>(icc), size);
    return find_or_make(key, [icc, size, inverted](const State &s) -> cmsHTRANSFORM {
        cmsHPROFILE in = nullptr;
        if (size > 0) in = cmsOpenProfileFromMem(icc, static_cast<cmsUInt32Number>(size));
        if (in && cmsGetColorSpace(in) != cmsSigCmykData) {
            cmsCloseProfile(in);
            in = nullptr;
        }
        for (const char *path : kDefaultCmyk) {
            if (in) break;
            in = cmsOpenProfileFromFile(path, "r");
            if (in && cmsGetColorSpace(in) != cmsSigCmykData) {
                cmsCloseProfile(in);
                in = nullptr;
            }
        }
        if (!in) return nullptr;
        cmsHPROFILE out = open_display(s);
        cmsHTRANSFORM made = nullptr;
        if (out)
            made = cmsCreateTransform(in, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, out, TYPE_BGR_8,
                                      INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION);
        if (out) cmsCloseProfile(out);
        cmsCloseProfile(in);
        return made;
    }, owned);
}

void free_transform(const void *transform) {
    if (transform) cmsDeleteTransform(const_cast<void *>(transform));
}

void cmyk_row_to_bgr(const void *transform, const uint8_t *cmyk, uint8_t *bgr, int w) {
    cmsDoTransform(const_cast<void *>(transform), cmyk, bgr, static_cast<cmsUInt32Number>(w));
}

int colour_cached_transforms() {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    return static_cast<int>(s.kept.size());
}

void colour_forget_transforms() {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    for (Kept &k : s.kept)
        if (k.transform) cmsDeleteTransform(k.transform);
    s.kept.clear();
    for (cmsHTRANSFORM t : s.retired) cmsDeleteTransform(t);
    s.retired.clear();
}

}  // namespace vela
