// Colour management: pixels described by an embedded ICC profile (or by PNG's
// chromaticities and gamma) are converted to the display's colour space, sRGB
// unless the program names another profile.
//
// Decoders record what they find on their Output (Output::colour()); the
// pipeline converts the finished bitmap in place, after any reduction, so a
// reduced load converts only the pixels it delivers. Transforms are built once
// per profile and kept (a few at most); they are used from several threads
// at once, which lcms allows for transforms made without its pixel cache.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vela {

struct ColourInfo {
    // An embedded ICC profile, as stored in the file.
    std::vector<uint8_t> icc;
    // PNG without a profile: cHRM white point and primaries (x, y pairs) and
    // gAMA (the file's gamma, e.g. 0.45455); zero when absent.
    double white[2] = {0, 0}, red[2] = {0, 0}, green[2] = {0, 0}, blue[2] = {0, 0};
    double gamma = 0;
    // The picture says it is sRGB (PNG sRGB chunk): nothing to do.
    bool srgb = false;

    bool empty() const { return icc.empty() && gamma <= 0 && white[0] <= 0; }
    void clear() { *this = ColourInfo(); }
};

// On by default. Off: pixels are delivered as stored (the profile ignored).
void set_colour_management(bool on);
bool colour_management();

// The display's profile; nullptr/0 restores sRGB. False (and sRGB kept) when
// the bytes are not a usable RGB output profile.
bool set_display_profile(const uint8_t *icc, size_t size);

// Converts w x h BGR pixels in place from the space `c` describes to the
// display's. True when converted or when there was nothing to do; false
// when the description could not be used (the pixels are left as they were).
bool convert_bgr(const ColourInfo &c, uint8_t *data, ptrdiff_t stride, int w, int h);

// CMYK rows through a profile: `icc` is the file's CMYK profile, or empty (or
// not CMYK) for the system's default CMYK profile. Returns an opaque handle,
// or nullptr when colour management is off or no usable profile exists (the
// caller then uses its own formula). `inverted`: Adobe's inverted CMYK (0 =
// full ink). When *owned comes back true the caller frees the handle with
// free_transform after use.
const void *cmyk_transform(const uint8_t *icc, size_t size, bool inverted, bool *owned);
void free_transform(const void *transform);
// Converts one row of w CMYK pixels to BGR through a handle from cmyk_transform.
void cmyk_row_to_bgr(const void *transform, const uint8_t *cmyk, uint8_t *bgr, int w);

// For tests and VelaFree: how many transforms are kept now, and forget them
// all (no decode may be running).
int colour_cached_transforms();
void colour_forget_transforms();

}  // namespace vela
