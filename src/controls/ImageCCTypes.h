// Enumerations shared by the image canvas, its geometry helpers and the scalers.
// Each is stored in one byte, in the order the settings and menus rely on.
#pragma once

#include <cstdint>

enum TImageCCViewStyle : uint8_t {
    ccvsFree,          // shown at the internal scale (free zoom)
    ccvsBest,          // actual size when it fits, else fitted (never enlarges)
    ccvsFitScreen,     // fitted inside the control keeping the aspect (enlarges)
    ccvsFitWidth,      // width min(picture, control) (only shrinks)
    ccvsFitHeight,     // height min(picture, control) (only shrinks)
    ccvsStretch,       // control size, aspect ignored
    ccvsFitMaxWidth,   // control width (enlarges or shrinks)
    ccvsFitMaxHeight,  // control height (enlarges or shrinks)
    ccvsPicSize        // actual size
};

enum TImageCCMoveStyle : uint8_t { ccmsSelect, ccmsScroll, ccmsZoomInView };

enum TImageCCMouseOperate : uint8_t { ccmoNone, ccmoDrawing, ccmoMoving, ccmoResizing };

// vrfSharp selects the bilinear interpolator; every other value the
// area-averaging reduction (there is no kernel of their own).
enum TViewResampleFilter : uint8_t {
    vrfStand,
    vrfSharp,
    vrfSmooth,
    vrfTriangle,
    vrfHermite,
    vrfSpline,
    vrfLanczos3,
    vrfMitchell,
    vrfCubic
};
