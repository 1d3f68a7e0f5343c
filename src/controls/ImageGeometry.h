// The canvas's layout and zoom arithmetic as pure functions, so that it can be
// checked without a widget: displayed size per view style, visible source and
// destination rectangles with offset clamping, the displayed rectangle, hit
// kinds and the step zoom.
#pragma once

#include <cstdint>

#include "controls/ImageCCTypes.h"

// Edges in pixels; right and bottom are exclusive.
struct TIntRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const TIntRect &) const = default;
};

// Nearest integer, ties to the even neighbour; clamped to the int range
// (NaN gives 0) so that an absurd scale cannot overflow a size.
int RoundHalfEven(double v);

// ----- device pixels -----
// The layout below works in device pixels: a control w logical pixels wide
// covers ToDevicePixels(w, dpr) of them. Rounded as Qt sizes a widget's
// backing store and grab (nearest, halves up), so that at a fractional ratio
// the layout covers exactly the pixels that get painted.
int ToDevicePixels(int logical, double dpr);
// The device pixel under a logical position (a mouse position): the one whose
// area contains it.
int DevicePixelAt(double logical, double dpr);

// Displayed size of a pw x ph picture in a cw x ch control. False (nothing is
// drawn) when the picture has no pixels. scale is the internal scale used by
// ccvsFree.
bool CalcDisplaySize(TImageCCViewStyle style, double scale, int pw, int ph, int cw, int ch,
                     int *dispW, int *dispH);

// Visible part of the picture (src, picture pixels) and where it goes (dst,
// control pixels). A picture wider than the control has offsX clamped to its
// scroll range; a narrower one is centred and offsX becomes -left. Same for y.
void CalcRects(int pw, int ph, int cw, int ch, int dispW, int dispH, int *offsX, int *offsY,
               TIntRect *src, TIntRect *dst);

// Where the whole displayed picture lies in control coordinates (may extend
// past the control). Offsets are clamped as in CalcRects when the picture is
// wider (taller) than the control and left alone otherwise.
TIntRect CalcDisplayRect(int pw, int ph, int cw, int ch, int dispW, int dispH, int *offsX,
                         int *offsY);

// Hit kinds: 3 left of the picture, 2 right of it, 1 over it while the picture
// is larger than the control on either axis, 0 otherwise. Only x is examined.
enum : uint8_t { kHitNone = 0, kHitScroll = 1, kHitRight = 2, kHitLeft = 3 };
uint8_t HitTestKind(const TIntRect &display, int cw, int ch, int x);

// ----- zoom -----

constexpr int kZoomSteps[17] = {5, 10, 20, 30, 40, 50, 60, 80, 100, 120, 150, 200, 300, 400, 500, 800, 1000};

struct TZoomInfo {
    int refWidth = 0;         // SrcImgWidth when known, else the held picture's width
    double fitPercent = 0.0;  // percent at which the picture fits the control
    int percent = 0;          // current displayed width in percent of refWidth
    int step = 0;             // distance the next step must exceed
};

TZoomInfo CalcZoomInfo(int pw, int ph, int cw, int ch, int srcImgWidth, int displayWidth);
// The zoom (1.0 = 100 %) the next step in or out goes to, from the current
// info and internal scale. The fit percent is an extra stop between steps.
double ZoomInTarget(const TZoomInfo &info, double scale);
double ZoomOutTarget(const TZoomInfo &info, double scale);
bool CanZoomInAt(int displayWidth, int pw);
bool CanZoomOutAt(int displayWidth, int pw);

// Zoom as the user sees it (relative to the source file's width when the held
// picture is a reduced decode), rounded to one decimal above 3.0.
double ZoomFromScale(double scale, int pw, int srcImgWidth);
// Internal scale for a zoom value.
double ScaleFromZoom(double zoom, int pw, int srcImgWidth);
