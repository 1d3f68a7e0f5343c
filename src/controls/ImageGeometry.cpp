#include "controls/ImageGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

int RoundHalfEven(double v) {
    if (std::isnan(v)) return 0;
    constexpr double kMax = std::numeric_limits<int>::max();
    constexpr double kMin = std::numeric_limits<int>::min();
    if (v >= kMax) return std::numeric_limits<int>::max();
    if (v <= kMin) return std::numeric_limits<int>::min();
    const double fl = std::floor(v);
    const double diff = v - fl;
    double r;
    if (diff > 0.5) {
        r = fl + 1.0;
    } else if (diff < 0.5) {
        r = fl;
    } else {
        r = std::fmod(fl, 2.0) == 0.0 ? fl : fl + 1.0;
    }
    return static_cast<int>(r);
}

namespace {
int clampToInt(double v) {
    if (!(v > std::numeric_limits<int>::min())) return std::isnan(v) ? 0 : std::numeric_limits<int>::min();
    if (v >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}
}  // namespace

int ToDevicePixels(int logical, double dpr) { return clampToInt(std::floor(logical * dpr + 0.5)); }

int DevicePixelAt(double logical, double dpr) { return clampToInt(std::floor(logical * dpr)); }

bool CalcDisplaySize(TImageCCViewStyle style, double scale, int pw, int ph, int cw, int ch,
                     int *dispW, int *dispH) {
    if (pw <= 0 || ph <= 0) return false;
    const double aspect = static_cast<double>(pw) / ph;
    // The integer styles multiply before dividing: 64 bits keep cw * ph exact.
    auto fitScreen = [&](int *w, int *h) {
        if (aspect > static_cast<double>(cw) / ch) {
            *w = cw;
            *h = RoundHalfEven(cw / aspect);
        } else {
            *h = ch;
            *w = RoundHalfEven(ch * aspect);
        }
    };
    int w = pw, h = ph;
    switch (style) {
    case ccvsFree:
        w = RoundHalfEven(pw * scale);
        h = RoundHalfEven(ph * scale);
        break;
    case ccvsBest:
        if (!(cw >= pw && ch >= ph)) fitScreen(&w, &h);
        break;
    case ccvsFitScreen:
        fitScreen(&w, &h);
        break;
    case ccvsFitWidth:
        w = std::min(pw, cw);
        h = RoundHalfEven(w * (static_cast<double>(ph) / pw));
        break;
    case ccvsFitHeight:
        h = std::min(ph, ch);
        w = RoundHalfEven(h * aspect);
        break;
    case ccvsStretch:
        w = cw;
        h = ch;
        break;
    case ccvsFitMaxWidth:
        w = cw;
        h = static_cast<int>(static_cast<int64_t>(cw) * ph / pw);
        break;
    case ccvsFitMaxHeight:
        h = ch;
        w = static_cast<int>(static_cast<int64_t>(ch) * pw / ph);
        break;
    case ccvsPicSize:
        break;
    }
    *dispW = w;
    *dispH = h;
    return true;
}

namespace {

// One axis of CalcRects: p picture size, c control size, d displayed size.
void layoutAxis(int p, int c, int d, int *offs, int *srcLo, int *srcHi, int *dstLo, int *dstHi) {
    const int lo = (c - d) / 2;
    *dstLo = lo;
    *dstHi = lo + d;
    if (lo < 0) {
        // d > c > ... so d > 0 here. 64 bits: p * (d - c) exceeds int for a
        // large picture at a high zoom.
        const int64_t maxOffs = static_cast<int64_t>(p) * (d - c) / d;
        *offs = static_cast<int>(std::clamp<int64_t>(*offs, 0, maxOffs));
        *srcLo = *offs;
        *srcHi = static_cast<int>(static_cast<int64_t>(p) * c / d) + *offs;
        *dstLo = 0;
        *dstHi = c;
    } else {
        *offs = -lo;
        *srcLo = 0;
        *srcHi = p;
    }
}

void displayAxis(int p, int c, int d, int *offs, int *lo, int *hi) {
    int left = (c - d) / 2;
    if (left < 0) {
        const int64_t maxOffs = static_cast<int64_t>(p) * (d - c) / d;
        *offs = static_cast<int>(std::clamp<int64_t>(*offs, 0, maxOffs));
        left = static_cast<int>(static_cast<int64_t>(d) * -static_cast<int64_t>(*offs) / p);
    }
    *lo = left;
    *hi = left + d;
}

}  // namespace

void CalcRects(int pw, int ph, int cw, int ch, int dispW, int dispH, int *offsX, int *offsY,
               TIntRect *src, TIntRect *dst) {
    layoutAxis(pw, cw, dispW, offsX, &src->left, &src->right, &dst->left, &dst->right);
    layoutAxis(ph, ch, dispH, offsY, &src->top, &src->bottom, &dst->top, &dst->bottom);
}

TIntRect CalcDisplayRect(int pw, int ph, int cw, int ch, int dispW, int dispH, int *offsX,
                         int *offsY) {
    TIntRect r;
    displayAxis(pw, cw, dispW, offsX, &r.left, &r.right);
    displayAxis(ph, ch, dispH, offsY, &r.top, &r.bottom);
    return r;
}

uint8_t HitTestKind(const TIntRect &display, int cw, int ch, int x) {
    if (x < display.left) return kHitLeft;
    if (x >= display.right) return kHitRight;
    if (display.width() > cw || display.height() > ch) return kHitScroll;
    return kHitNone;
}

TZoomInfo CalcZoomInfo(int pw, int ph, int cw, int ch, int srcImgWidth, int displayWidth) {
    TZoomInfo z;
    z.refWidth = srcImgWidth != 0 ? srcImgWidth : pw;
    if (z.refWidth <= 0 || pw <= 0 || ph <= 0) return z;
    const double r = z.refWidth;
    if (static_cast<double>(pw) / cw > static_cast<double>(ph) / ch)
        z.fitPercent = cw * 100.0 / r;
    else
        z.fitPercent = static_cast<double>(pw) * ch * 100.0 / (static_cast<double>(ph) * r);
    z.percent = static_cast<int>(static_cast<int64_t>(displayWidth) * 100 / z.refWidth);
    z.step = z.percent <= 300 ? 2 : z.percent / 100 - 1;
    return z;
}

double ZoomInTarget(const TZoomInfo &info, double scale) {
    const int target = std::max(info.percent + info.step, 5);
    int i = 0;
    while (i < 17 && kZoomSteps[i] <= target) ++i;
    if (i == 17) i = 16;  // past the top: stay at 1000 %
    const double f = info.fitPercent;
    if (i > 0 && RoundHalfEven(scale * 100.0) == kZoomSteps[i - 1] &&
        RoundHalfEven(f) != kZoomSteps[i - 1] && kZoomSteps[i - 1] < f && f < kZoomSteps[i])
        return f / 100.0;
    return kZoomSteps[i] / 100.0;
}

double ZoomOutTarget(const TZoomInfo &info, double scale) {
    const int target = std::min(info.percent - info.step, 1000);
    int i = 16;
    while (i >= 0 && kZoomSteps[i] >= target) --i;
    if (i < 0) i = 0;  // below the bottom: stay at 5 %
    const double f = info.fitPercent;
    if (i < 16 && RoundHalfEven(scale * 100.0) == kZoomSteps[i + 1] &&
        RoundHalfEven(f) != kZoomSteps[i + 1] && kZoomSteps[i] < f && f < kZoomSteps[i + 1])
        return f / 100.0;
    return kZoomSteps[i] / 100.0;
}

bool CanZoomInAt(int displayWidth, int pw) {
    if (pw <= 0) return false;
    return static_cast<int64_t>(displayWidth) * 100 / pw + 2 < 1000;
}

bool CanZoomOutAt(int displayWidth, int pw) {
    if (pw <= 0) return false;
    return static_cast<int64_t>(displayWidth) * 100 / pw - 2 > 5;
}

double ZoomFromScale(double scale, int pw, int srcImgWidth) {
    double z = scale;
    if (srcImgWidth > 0) z = pw * scale / srcImgWidth;
    if (z > 3.0) z = RoundHalfEven(z * 10.0) / 10.0;
    return z;
}

double ScaleFromZoom(double zoom, int pw, int srcImgWidth) {
    if (srcImgWidth > 0 && pw > 0) return zoom * srcImgWidth / pw;
    return zoom;
}
