// The 51 transition effects of the slideshow: a table of parameters over nine
// families of shape builders. A transition turns the visible full-screen
// bitmap into the new composed frame over progress values 1..100; every frame
// draws on the visible bitmap only.
//
// Both bitmaps are QImage::Format_RGB32 of the same size (the slideshow keeps
// its screen bitmaps in the format the window paints without conversion).
// Per-pixel work is split into bands of rows over several threads; the result
// never depends on the number of threads. All randomness of a transition comes
// from its own generator, seeded once when it is created.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace Transitions {

inline constexpr int kEffectCount = 51;
// Frames are paced to this many milliseconds.
inline constexpr int kFramePaceMs = 35;
// The progress step of a transition; the fade takes it halved (integer division).
inline constexpr int kAnimStep = 3;

enum TEffectNo : int {
    efFade = 1,
    efCurtain = 2,
    efRoll = 5,
    efCornerCurtain = 7,
    efZoomOut = 8,
    efCentreCircle = 21,
    efCentreCircleHole = 22,
    efPush = 38,
    efDissolve = 50,
    efMosaic = 51,
};

// How an effect's shape is made. Only the first two move pixels; the others
// draw the static new frame through a mask of the part revealed so far, so the
// share of new pixels never decreases.
enum TFamily : int {
    fmPixel,    // per-pixel routines: fade, dissolve, gradual mosaic
    fmMoving,   // roll, zoom out, push
    fmRects,    // rectangle sets from RevealX / RevealY
    fmShape,    // one shape from an edge, a corner or the centre (or its complement)
    fmTiles,    // a grid of cells, each holding a shape scaled by its own progress
    fmWedges,   // sectors turning about a centre or a corner
    fmBands,    // 5-pixel bands on a 10-pixel pitch (blinds and mesh)
    fmRagged,   // 5-pixel bands with a jittered leading edge
    fmBlocks,   // speckles and blocks revealed in a random order
};

// Which of the random parameters an effect looks at.
enum TParamUse : int { puNone, puDirection, puAxis, puVariant };

struct TEffectInfo {
    int Number;
    const char *Name;  // UTF-8, as stored; never displayed
    TFamily Family;
    TParamUse Param;
    int Kind;    // the family builder's shape
    int Option;  // the builder's variant of that shape
};

// Effect `number` (1..51); nullptr outside that range.
const TEffectInfo *Effect(int number);
QString EffectName(int number);
// The progress step of an effect's transition for the slideshow's step.
int StepFor(int effect, int animStep = kAnimStep);

// a x b / c rounded to the nearest integer, halves away from zero; 0 when c is 0.
int MulDiv(int a, int b, int c);

struct TGeometry {
    int W = 0, H = 0;
    int RevealX = 0, RevealY = 0;
    int Unit = 0;  // a band or block size that follows the step
};
TGeometry Geometry(int w, int h, int progress, int step);

// The random parameters drawn for each picture.
struct TChoice {
    int Effect = efFade;
    int Direction = 0;  // 0 from the left edge, 1 from the right, 2 from the top, 3 from the bottom
    int Variant = 0;    // 0..5
    uint32_t Seed = 1;  // the transition's own generator
    int Axis() const { return Direction / 2; }  // 0 along the width, 1 along the height
};

// Splits [0, rows) into `threads` consecutive bands and runs fn(first, end) on
// each, the first on the calling thread; returns when all are done.
// threads <= 0 picks the machine's cores for large jobs.
void ParallelRows(int rows, int threads, int pixelsPerRow, const std::function<void(int, int)> &fn);

class TTransition {
public:
    // visible: the bitmap on screen, changed in place; frame: the new picture
    // composed at the same size. threads as for ParallelRows.
    TTransition(QImage *visible, const QImage &frame, const TChoice &choice, int threads = 0);
    ~TTransition();
    TTransition(const TTransition &) = delete;
    TTransition &operator=(const TTransition &) = delete;

    // Draws the frame of progress p (1..100) with step s. At 100 the visible
    // bitmap becomes the new frame exactly.
    void Frame(int progress, int step);

    const TChoice &Choice() const { return choice_; }

private:
    void paintMask(int p, int s);
    void flushRects();
    void copyThroughMask();
    void fade(int p);
    void dissolve(int p);
    void mosaic(int p);
    void roll(int p, int s);
    void zoomOut(int p, int s);
    void push(int p, int s);
    void copyWhole();

    QImage *vis_;
    QImage frame_;
    TChoice choice_;
    const TEffectInfo *info_;
    int threads_;
    int w_, h_;
    // The part revealed at this frame and at the last one (Format_Alpha8, 255 = revealed).
    QImage mask_, lastMask_;
    std::vector<QRect> rects_;
    std::mt19937 rng_;
    // Per-pixel thresholds of the dissolve (0..99), drawn once per transition.
    std::vector<uint8_t> thresholds_;
    // Per-cell or per-band numbers in [0, 1) drawn once per transition.
    std::vector<float> order_;
};

}  // namespace Transitions
