#include "slideshow/Transitions.h"

#include <QFuture>
#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <QThreadPool>
#include <QTransform>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace Transitions {

namespace {

// Shapes of each family (TEffectInfo::Kind).
enum TRectKind : int { rkEdge, rkCentreBand, rkBothEdges, rkCorner, rkCentreRect, rkBorders, rkCross, rkCrossSlide };
enum TShapeKind : int {
    skArcFront,
    skCornerArc,
    skRoundRect,
    skRoundRectHole,
    skDiamond,
    skDiamondHole,
    skTriangleSweep,
    skDiagonalCross,
    skSawTooth,
};
enum TTileKind : int { tkRect, tkEllipse, tkDiamond, tkDiamondWave, tkTriangleWave };
enum TWedgeKind : int { wkSectors, wkDiagonalPair };
// Bands: Option is the lag of the second set of bands (the gaps), in percent.
enum TBandKind : int { bkOneSide, bkAlternate, bkBothEnds, bkMesh, bkMeshAlternate, bkMeshVariant, bkSlats, bkSlatWave };
enum TRaggedKind : int { gkEdge, gkFromMiddle, gkFromBothSides, gkCorner, gkAlternate, gkCentre, gkToCentre, gkFlash };
enum TBlockKind : int { kkMosaicFront, kkSpeckle, kkRandom };
enum TMovingKind : int { mkRoll, mkZoomOut, mkPush };
enum TPixelKind : int { pkFade, pkDissolve, pkMosaic };

// The table. Names are stored as the effects are known; the family builder
// and its kind make the shape.
const TEffectInfo kEffects[kEffectCount] = {
    {1, "淡入淡出", fmPixel, puNone, pkFade, 0},
    {2, "向对侧拉幕", fmRects, puDirection, rkEdge, 0},
    {3, "向两边拉幕", fmRects, puAxis, rkCentreBand, 0},
    {4, "两边向中间拉幕", fmRects, puAxis, rkBothEdges, 0},
    {5, "向对侧卷开", fmMoving, puDirection, mkRoll, 0},
    {6, "向对侧马赛克状展开", fmBlocks, puDirection, kkMosaicFront, 0},
    {7, "对角线拉幕", fmRects, puDirection, rkCorner, 0},
    {8, "向中心收缩", fmMoving, puNone, mkZoomOut, 0},
    {9, "中心向四周拉幕", fmRects, puNone, rkCentreRect, 0},
    {10, "四周向中心拉幕", fmRects, puNone, rkBorders, 0},
    {11, "十字架向中心扩张", fmRects, puAxis, rkCross, 0},
    {12, "十字架向中心滑入", fmRects, puNone, rkCrossSlide, 0},
    {13, "圆弧形向对侧展开", fmShape, puDirection, skArcFront, 0},
    {14, "百叶窗向对侧拉伸", fmBands, puDirection, bkOneSide, 10},
    {15, "百叶窗向对侧回转拉伸", fmBands, puDirection, bkAlternate, 10},
    {16, "百叶窗两边向中间拉伸", fmBands, puAxis, bkBothEnds, 10},
    {17, "不规则碎布对侧拉伸", fmRagged, puDirection, gkEdge, 0},
    {18, "不规则碎布向两边拉伸", fmRagged, puAxis, gkFromMiddle, 0},
    {19, "不规则碎布向中间拉伸", fmRagged, puAxis, gkFromBothSides, 0},
    {20, "圆弧形对角线展开", fmShape, puDirection, skCornerArc, 0},
    {21, "中心圆形展开", fmShape, puNone, skRoundRect, 0},
    {22, "中心圆形收缩", fmShape, puNone, skRoundRectHole, 0},
    {23, "中心菱形展开", fmShape, puNone, skDiamond, 0},
    {24, "中心菱形收缩", fmShape, puNone, skDiamondHole, 0},
    {25, "对角线网状展开", fmBands, puDirection, bkMesh, 10},
    {26, "对角线网状交替展开", fmBands, puDirection, bkMeshAlternate, 10},
    {27, "多向网状交替展开", fmBands, puVariant, bkMeshVariant, 10},
    {28, "碎布对角线展开", fmRagged, puDirection, gkCorner, 0},
    {29, "碎布向对侧两边扩散", fmRagged, puDirection, gkAlternate, 0},
    {30, "碎布从中心扩散", fmRagged, puNone, gkCentre, 0},
    {31, "碎布向中心收缩", fmRagged, puNone, gkToCentre, 0},
    {32, "对角线斜向拉幕", fmShape, puDirection, skTriangleSweep, 0},
    {33, "对角线旋转清除", fmWedges, puAxis, wkDiagonalPair, 0},
    {34, "顺时针星形旋转", fmWedges, puNone, wkSectors, 8},
    {35, "向左上方三角形碎布", fmTiles, puNone, tkTriangleWave, 0},
    {36, "斑点向对侧展开", fmBlocks, puDirection, kkSpeckle, 0},
    {37, "随机方块", fmBlocks, puNone, kkRandom, 0},
    {38, "对侧推出", fmMoving, puDirection, mkPush, 0},
    {39, "百叶窗", fmBands, puAxis, bkSlats, 0},
    {40, "向对侧不规则闪入", fmRagged, puDirection, gkFlash, 0},
    {41, "矩形碎布", fmTiles, puNone, tkRect, 0},
    {42, "圆形碎布", fmTiles, puNone, tkEllipse, 0},
    {43, "菱形碎布", fmTiles, puNone, tkDiamond, 0},
    {44, "旋转清除", fmWedges, puAxis, wkSectors, 1},
    {45, "百叶窗向对侧消失", fmBands, puDirection, bkSlatWave, 0},
    {46, "斜向十字交叉", fmShape, puAxis, skDiagonalCross, 0},
    {47, "星爆式(逆时针)", fmWedges, puNone, wkSectors, -12},
    {48, "向两边锯齿展开", fmShape, puAxis, skSawTooth, 0},
    {49, "菱形缩放展开", fmTiles, puNone, tkDiamondWave, 0},
    {50, "溶解", fmPixel, puNone, pkDissolve, 0},
    {51, "渐变马赛克", fmPixel, puNone, pkMosaic, 0},
};

// Where a builder's own coordinates land on the screen. Builders work in
// (u, v): u runs from the entering edge (or corner) into the picture over
// length L, v across it over M. Direction 0..3 = from the left, right, top,
// bottom edge; a corner 0..3 = top-left, bottom-left, bottom-right, top-right.
struct TMap {
    bool swap = false, flipX = false, flipY = false;
    int W = 0, H = 0;
    int L() const { return swap ? H : W; }
    int M() const { return swap ? W : H; }

    static TMap Edge(int direction, int w, int h) {
        TMap m;
        m.W = w;
        m.H = h;
        m.swap = direction >= 2;
        m.flipX = direction == 1;
        m.flipY = direction == 3;
        return m;
    }
    static TMap Corner(int corner, int w, int h) {
        TMap m;
        m.W = w;
        m.H = h;
        m.flipX = corner == 2 || corner == 3;
        m.flipY = corner == 1 || corner == 2;
        return m;
    }
    // The screen rectangle of u in [u0, u1), v in [v0, v1), clipped to the screen.
    QRect Rect(int u0, int u1, int v0, int v1) const {
        int x0 = swap ? v0 : u0, x1 = swap ? v1 : u1;
        int y0 = swap ? u0 : v0, y1 = swap ? u1 : v1;
        if (flipX) std::tie(x0, x1) = std::pair(W - x1, W - x0);
        if (flipY) std::tie(y0, y1) = std::pair(H - y1, H - y0);
        return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)).intersected(QRect(0, 0, W, H));
    }
    QTransform Transform() const {
        QTransform t;
        if (swap) t = QTransform(0, 1, 1, 0, 0, 0);
        if (flipX) t = t * QTransform(-1, 0, 0, 1, W, 0);
        if (flipY) t = t * QTransform(1, 0, 0, -1, 0, H);
        return t;
    }
};

double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Local progress of a member whose start is delayed by `delay` (0..1): it
// runs twice as fast, so the last member is still complete at 100 percent and
// nearly so just before.
double delayed(double q, double delay) { return clamp01(2 * q - delay); }

QThreadPool &pool() {
    static QThreadPool p;
    static const bool init = [] {
        p.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return true;
    }();
    (void)init;
    return p;
}

}  // namespace

const TEffectInfo *Effect(int number) {
    if (number < 1 || number > kEffectCount) return nullptr;
    return &kEffects[number - 1];
}

QString EffectName(int number) {
    const TEffectInfo *e = Effect(number);
    return e ? QString::fromUtf8(e->Name) : QString();
}

int StepFor(int effect, int animStep) { return effect == efFade ? animStep / 2 : animStep; }

int MulDiv(int a, int b, int c) {
    if (c == 0) return 0;
    const int64_t n = int64_t(a) * b;
    const int64_t half = std::abs(int64_t(c)) / 2;
    const bool negative = (n < 0) != (c < 0);
    const int64_t r = negative ? -((std::abs(n) + half) / std::abs(int64_t(c)))
                               : (std::abs(n) + half) / std::abs(int64_t(c));
    return int(r);
}

TGeometry Geometry(int w, int h, int progress, int step) {
    TGeometry g;
    g.W = w;
    g.H = h;
    if (w >= h) {
        g.RevealX = MulDiv(w, progress, 100);
        g.RevealY = MulDiv(g.RevealX, h, w);
    } else {
        g.RevealY = MulDiv(h, progress, 100);
        g.RevealX = MulDiv(g.RevealY, w, h);
    }
    g.Unit = MulDiv(std::max(w, h), step, 90);
    return g;
}

void ParallelRows(int rows, int threads, int pixelsPerRow, const std::function<void(int, int)> &fn) {
    if (rows <= 0) return;
    if (threads <= 0) {
        // Below about a quarter of a megapixel the hand-over costs more than it saves.
        const int64_t pixels = int64_t(rows) * std::max(1, pixelsPerRow);
        threads = pixels < 250000 ? 1 : std::min(8, std::max(1, QThread::idealThreadCount()));
    }
    threads = std::min(threads, rows);
    if (threads <= 1) {
        fn(0, rows);
        return;
    }
    QList<QFuture<void>> jobs;
    for (int t = 1; t < threads; ++t) {
        const int a = int(int64_t(rows) * t / threads), b = int(int64_t(rows) * (t + 1) / threads);
        jobs.append(QtConcurrent::run(&pool(), [&fn, a, b] { fn(a, b); }));
    }
    fn(0, int(int64_t(rows) / threads));
    for (QFuture<void> &j : jobs) j.waitForFinished();
}

TTransition::TTransition(QImage *visible, const QImage &frame, const TChoice &choice, int threads)
    : vis_(visible),
      frame_(frame.convertToFormat(QImage::Format_RGB32)),
      choice_(choice),
      info_(Effect(choice.Effect)),
      threads_(threads),
      w_(visible->width()),
      h_(visible->height()),
      rng_(choice.Seed) {
    if (!info_) info_ = Effect(efFade);
    choice_.Direction &= 3;
    choice_.Variant = std::clamp(choice_.Variant, 0, 5);
    // A frame of another size (a screen that changed meanwhile) is drawn at (0, 0) cut to the screen.
    if (frame_.size() != vis_->size()) {
        QImage fitted(vis_->size(), QImage::Format_RGB32);
        fitted.fill(Qt::black);
        QPainter p(&fitted);
        p.drawImage(0, 0, frame_);
        p.end();
        frame_ = fitted;
    }
}

TTransition::~TTransition() = default;

void TTransition::Frame(int progress, int step) {
    if (w_ <= 0 || h_ <= 0) return;
    // A bitmap that shares its data (a copy of another) is detached here, on
    // this thread: scanLine() on the band threads would each try to detach it.
    vis_->bits();
    const int p = std::clamp(progress, 0, 100);
    if (p >= 100) {
        copyWhole();
        return;
    }
    switch (info_->Family) {
    case fmPixel:
        if (info_->Kind == pkFade)
            fade(p);
        else if (info_->Kind == pkDissolve)
            dissolve(p);
        else
            mosaic(p);
        return;
    case fmMoving:
        if (info_->Kind == mkRoll)
            roll(p, step);
        else if (info_->Kind == mkZoomOut)
            zoomOut(p, step);
        else
            push(p, step);
        return;
    default:
        paintMask(p, step);
        copyThroughMask();
        return;
    }
}

void TTransition::copyWhole() {
    const int bytes = w_ * 4;
    ParallelRows(h_, threads_, w_, [&](int a, int b) {
        for (int y = a; y < b; ++y) std::memcpy(vis_->scanLine(y), frame_.constScanLine(y), bytes);
    });
}

// ----- the mask of the revealed part -----

namespace {

QPolygonF fan(QPointF centre, double radius, double startDeg, double endDeg) {
    QPolygonF poly;
    poly << centre;
    const int count = std::max(8, int(std::abs(endDeg - startDeg) / 2));
    const double stepDeg = (endDeg - startDeg) / count;
    for (int i = 0; i <= count; ++i) {
        const double a = (startDeg + stepDeg * i) * M_PI / 180.0;
        poly << QPointF(centre.x() + radius * std::cos(a), centre.y() + radius * std::sin(a));
    }
    return poly;
}

}  // namespace

void TTransition::paintMask(int p, int s) {
    if (mask_.size() != QSize(w_, h_)) {
        mask_ = QImage(w_, h_, QImage::Format_Alpha8);
        lastMask_ = QImage(w_, h_, QImage::Format_Alpha8);
        lastMask_.fill(0);
    }
    // Shapes with curves and slopes are painted; rectangle sets are collected
    // and written row by row (flushRects).
    const TFamily family = info_->Family;
    const bool painted = family == fmShape || family == fmTiles || family == fmWedges;
    if (painted) mask_.fill(0);
    rects_.clear();
    const QRect screen(0, 0, w_, h_);
    auto addRect = [&](const QRect &r) {
        const QRect c = r.intersected(screen);
        if (!c.isEmpty()) rects_.push_back(c);
    };
    const TGeometry g = Geometry(w_, h_, p, s);
    const int W = w_, H = h_, RX = g.RevealX, RY = g.RevealY;
    const double q = p / 100.0;
    const int d = choice_.Direction, axis = choice_.Axis();
    const int kind = info_->Kind;

    // Painter-drawn shapes share one set-up: no antialiasing, as region fills.
    auto painter = [&](QPainter &pt, const QTransform &t = QTransform()) {
        pt.setRenderHint(QPainter::Antialiasing, false);
        pt.setPen(Qt::NoPen);
        pt.setBrush(QColor(0, 0, 0, 255));
        pt.setTransform(t);
    };
    auto holeBrush = [](QPainter &pt) {
        pt.setCompositionMode(QPainter::CompositionMode_Source);
        pt.setBrush(Qt::transparent);
    };

    switch (info_->Family) {
    case fmRects: {
        const TMap m = (kind == rkCorner) ? TMap::Corner(d, W, H) : TMap::Edge(kind == rkEdge ? d : axis * 2, W, H);
        const int L = m.L(), M = m.M();
        const int revU = m.swap ? RY : RX, revV = m.swap ? RX : RY;
        switch (kind) {
        case rkEdge: addRect(m.Rect(0, revU, 0, M)); break;
        case rkCorner: addRect(m.Rect(0, RX, 0, RY)); break;
        case rkCentreBand: addRect(m.Rect((L - revU) / 2, (L + revU) / 2, 0, M)); break;
        case rkBothEdges:
            addRect(m.Rect(0, revU / 2 + 1, 0, M));
            addRect(m.Rect(L - revU / 2 - 1, L, 0, M));
            break;
        case rkCentreRect: addRect(QRect((W - RX) / 2, (H - RY) / 2, RX, RY)); break;
        case rkBorders:
            addRect(QRect(0, 0, W, RY / 2 + 1));
            addRect(QRect(0, H - RY / 2 - 1, W, RY / 2 + 1));
            addRect(QRect(0, 0, RX / 2 + 1, H));
            addRect(QRect(W - RX / 2 - 1, 0, RX / 2 + 1, H));
            break;
        case rkCross: {
            // The arm across the axis leads; the other follows at the square of the progress.
            addRect(m.Rect((L - revU) / 2, (L + revU) / 2, 0, M));
            const int t = int(revV * q);
            addRect(m.Rect(0, L, (M - t) / 2, (M + t) / 2));
            break;
        }
        case rkCrossSlide: {
            // Four arms slide in from the edges, thickening as they go.
            const int ax = RX / 2 + 1, ay = RY / 2 + 1;
            addRect(QRect(0, (H - RY) / 2, ax, RY));
            addRect(QRect(W - ax, (H - RY) / 2, ax, RY));
            addRect(QRect((W - RX) / 2, 0, RX, ay));
            addRect(QRect((W - RX) / 2, H - ay, RX, ay));
            break;
        }
        }
        break;
    }
    case fmShape: {
        QPainter pt(&mask_);
        switch (kind) {
        case skArcFront: {
            // A rounded rectangle whose corner ellipse is twice the screen
            // long: its leading edge, at 2 x Reveal, is an arc.
            const TMap m = TMap::Edge(d, W, H);
            painter(pt, m.Transform());
            const double L = m.L(), M = m.M(), rev = m.swap ? RY : RX;
            pt.drawRoundedRect(QRectF(-2 * L, 0, 2 * rev + 2 * L, M), L, M / 2, Qt::AbsoluteSize);
            break;
        }
        case skCornerArc: {
            const TMap m = TMap::Corner(d, W, H);
            painter(pt, m.Transform());
            // sqrt(2) x Reveal reaches the far corner at 100 percent.
            pt.drawEllipse(QPointF(0, 0), RX * 1.415 + 1, RY * 1.415 + 1);
            break;
        }
        case skRoundRect:
            painter(pt);
            pt.drawRoundedRect(QRectF(W / 2 - RX, H / 2 - RY, 2.0 * RX, 2.0 * RY), RX * 9.0 / 10, RY * 9.0 / 10,
                               Qt::AbsoluteSize);
            break;
        case skRoundRectHole: {
            painter(pt);
            pt.fillRect(QRect(0, 0, W, H), QColor(0, 0, 0, 255));
            holeBrush(pt);
            const QRectF hole(QPointF(RX - W / 2, RY - H / 2), QPointF(3 * W / 2 - RX, 3 * H / 2 - RY));
            pt.drawRoundedRect(hole, (W - RX) * 9.0 / 10, (H - RY) * 9.0 / 10, Qt::AbsoluteSize);
            break;
        }
        case skDiamond:
        case skDiamondHole: {
            painter(pt);
            const bool hole = kind == skDiamondHole;
            const double hx = hole ? W - RX : RX, hy = hole ? H - RY : RY;
            if (hole) {
                pt.fillRect(QRect(0, 0, W, H), QColor(0, 0, 0, 255));
                holeBrush(pt);
            }
            const QPointF c(W / 2.0, H / 2.0);
            pt.drawPolygon(QPolygonF({c + QPointF(0, -hy), c + QPointF(hx, 0), c + QPointF(0, hy), c + QPointF(-hx, 0)}));
            break;
        }
        case skTriangleSweep: {
            painter(pt, TMap::Corner(d, W, H).Transform());
            pt.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(2.0 * RX + 2, 0), QPointF(0, 2.0 * RY + 2)}));
            break;
        }
        case skDiagonalCross: {
            painter(pt);
            // Half-thickness measured along the width (axis 0) or the height
            // (axis 1); half the screen covers it, as every point is at most
            // that far from one of the diagonals.
            const double t = (axis == 0 ? RX : RY) / 2.0 + 1;
            QPainterPath path;
            path.setFillRule(Qt::WindingFill);
            if (axis == 0) {
                path.addPolygon(QPolygonF({QPointF(-t, 0), QPointF(t, 0), QPointF(W + t, H), QPointF(W - t, H)}));
                path.addPolygon(QPolygonF({QPointF(W - t, 0), QPointF(W + t, 0), QPointF(t, H), QPointF(-t, H)}));
            } else {
                path.addPolygon(QPolygonF({QPointF(0, -t), QPointF(0, t), QPointF(W, H + t), QPointF(W, H - t)}));
                path.addPolygon(QPolygonF({QPointF(0, H - t), QPointF(0, H + t), QPointF(W, t), QPointF(W, -t)}));
            }
            pt.drawPath(path);
            break;
        }
        case skSawTooth: {
            const TMap m = TMap::Edge(axis * 2, W, H);
            painter(pt, m.Transform());
            const double L = m.L(), M = m.M(), rev = m.swap ? RY : RX;
            const double A = std::max(4.0, L / 24);  // tooth depth; teeth are 2A apart
            const double h = rev * (L / 2 + A) / L;  // the teeth's tips reach the edges at 100 percent
            QPolygonF right, left;
            int k = 0;
            for (double v = 0;; v += A, ++k) {
                const double vv = std::min(v, M);
                const double tooth = (k % 2 == 0) ? A : 0;
                right << QPointF(std::max(L / 2, L / 2 + h - tooth), vv);
                left.prepend(QPointF(std::min(L / 2, L / 2 - h + tooth), vv));
                if (vv >= M) break;
            }
            pt.drawPolygon(right + left);
            break;
        }
        }
        break;
    }
    case fmTiles: {
        QPainter pt(&mask_);
        painter(pt);
        const int cell = std::max(16, std::max(W, H) / 12);
        const int cols = (W + cell - 1) / cell, rows = (H + cell - 1) / cell;
        const double diag = std::hypot(cols - 1.0, rows - 1.0);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const QRectF box(c * cell, r * cell, cell, cell);
                const QPointF ctr = box.center();
                double local = q;
                if (kind == tkDiamondWave)
                    local = delayed(q, diag > 0 ? std::hypot(c - (cols - 1) / 2.0, r - (rows - 1) / 2.0) / (diag / 2) : 0);
                else if (kind == tkTriangleWave)
                    local = delayed(q, (cols + rows > 2) ? double((cols - 1 - c) + (rows - 1 - r)) / (cols + rows - 2) : 0);
                if (local <= 0) continue;
                switch (kind) {
                case tkRect: {
                    const double w = cell * local, h = cell * local;
                    pt.drawRect(QRectF(ctr.x() - w / 2, ctr.y() - h / 2, w + 1, h + 1));
                    break;
                }
                case tkEllipse: pt.drawEllipse(ctr, cell * 0.71 * local + 1, cell * 0.71 * local + 1); break;
                case tkDiamond:
                case tkDiamondWave: {
                    const double a = cell * local + 1;
                    pt.drawPolygon(QPolygonF({ctr + QPointF(0, -a), ctr + QPointF(a, 0), ctr + QPointF(0, a), ctr + QPointF(-a, 0)}));
                    break;
                }
                case tkTriangleWave: {
                    const QPointF br = box.bottomRight() + QPointF(1, 1);
                    const double a = 2 * cell * local + 1;
                    pt.drawPolygon(QPolygonF({br, br - QPointF(a, 0), br - QPointF(0, a)}));
                    break;
                }
                }
            }
        break;
    }
    case fmWedges: {
        QPainter pt(&mask_);
        painter(pt);
        if (kind == wkDiagonalPair) {
            // Two triangles turning about the corners of a diagonal until they meet on it.
            const double t = H * q + 1;
            QPolygonF a({QPointF(0, 0), QPointF(W, 0), QPointF(W, t)});
            QPolygonF b({QPointF(W, H), QPointF(0, H), QPointF(0, H - t)});
            if (axis == 1) {
                const QTransform mirror(-1, 0, 0, 1, W, 0);
                a = mirror.map(a);
                b = mirror.map(b);
            }
            pt.drawPolygon(a);
            pt.drawPolygon(b);
        } else {
            // Option: arms (sign: clockwise when positive). Axis turns a single sector's start.
            const int arms = std::abs(info_->Option);
            const double span = 360.0 / arms, dir = info_->Option > 0 ? 1 : -1;
            const double start0 = (arms == 1 && axis == 1) ? 0.0 : -90.0;
            const QPointF c(W / 2.0, H / 2.0);
            const double radius = std::hypot(W, H);
            for (int k = 0; k < arms; ++k) {
                const double start = start0 + k * span * dir;
                pt.drawPolygon(fan(c, radius, start, start + dir * span * q));
            }
        }
        break;
    }
    case fmBands: {
        const double lagOf = info_->Option / 100.0;
        auto bandLength = [&](int L, bool second, double lag) {
            return int(L * (second ? clamp01((q - lag) / (1 - lag)) : q));
        };
        // One set of 5-pixel bands along u, growing from the start (0), the
        // far end (1) or both ends (2); the second band of each 10-pixel pitch
        // fills the gaps a little later.
        auto bands = [&](const TMap &m, int from, bool alternate, double lag) {
            const int L = m.L(), M = m.M();
            for (int v = 0, k = 0; v < M; v += 5, ++k) {
                const bool second = k % 2 == 1;
                const int len = bandLength(L, second, lag);
                int f = from;
                if (alternate && second) f = from == 0 ? 1 : 0;
                if (f == 0) addRect(m.Rect(0, len, v, v + 5));
                else if (f == 1) addRect(m.Rect(L - len, L, v, v + 5));
                else {
                    addRect(m.Rect(0, (len + 1) / 2, v, v + 5));
                    addRect(m.Rect(L - (len + 1) / 2, L, v, v + 5));
                }
            }
        };
        // The mesh: bands across the width and across the height, growing from a corner.
        auto mesh = [&](int corner, int from, bool alternate, double lag) {
            const bool fx = corner == 2 || corner == 3, fy = corner == 1 || corner == 2;
            bands(TMap::Edge(fx ? 1 : 0, W, H), from, alternate, lag);
            bands(TMap::Edge(fy ? 3 : 2, W, H), from, alternate, lag);
        };
        switch (kind) {
        case bkOneSide: bands(TMap::Edge(d, W, H), 0, false, lagOf); break;
        case bkAlternate: bands(TMap::Edge(d, W, H), 0, true, lagOf); break;
        case bkBothEnds: bands(TMap::Edge(axis * 2, W, H), 2, false, lagOf); break;
        case bkMesh: mesh(d, 0, false, lagOf); break;
        case bkMeshAlternate: mesh(d, 0, true, lagOf); break;
        case bkMeshVariant: {
            // Variant: the growth (one side, alternating, both ends) and whether the gaps lag far behind.
            const int v = choice_.Variant;
            const int growth = v % 3;
            mesh(0, growth == 2 ? 2 : 0, growth == 1, v >= 3 ? 0.3 : lagOf);
            break;
        }
        case bkSlats:
        case bkSlatWave: {
            const TMap m = TMap::Edge(kind == bkSlats ? axis * 2 : d, W, H);
            const int L = m.L(), M = m.M();
            const int pitch = std::max(10, L / 12 / 10 * 10);
            const int n = (L + pitch - 1) / pitch;
            for (int j = 0; j < n; ++j) {
                const double local = kind == bkSlats ? q : delayed(q, double(j) / n);
                const int t = int(std::ceil(pitch * local));
                // Classic blinds: every other slat opens from its far side.
                if (kind == bkSlats && j % 2 == 1)
                    addRect(m.Rect((j + 1) * pitch - t, (j + 1) * pitch, 0, M));
                else
                    addRect(m.Rect(j * pitch, j * pitch + t, 0, M));
            }
            break;
        }
        }
        break;
    }
    case fmRagged: {
        const TMap m = TMap::Edge(kind == gkCorner ? (d == 2 || d == 3 ? 1 : 0) : (kind == gkFromMiddle || kind == gkFromBothSides ? axis * 2 : (kind == gkCentre || kind == gkToCentre ? 0 : d)), W, H);
        const int L = m.L(), M = m.M();
        // A leading edge over `span` at local progress `lq`, jittered by up to
        // about a seventh of the span; it starts before 0 and ends past the
        // span so that the jitter never holds a band back at the end.
        auto edge = [&](double lq, int span) {
            const int J = int(int64_t(span) * 9362 / 65536);
            const int jitter = J > 0 ? int(rng_() % uint32_t(J + 1)) : 0;
            return std::clamp(int((span + J) * lq) - J + jitter, 0, span);
        };
        const int bandsN = (M + 4) / 5;
        if (kind == gkFlash && int(order_.size()) != bandsN) {
            order_.resize(bandsN);
            for (float &o : order_) o = float(rng_() % 1000) / 1000.0f;
        }
        for (int k = 0; k < bandsN; ++k) {
            const int v = k * 5;
            const double mid = (M > 5) ? std::abs((v + 2.5) - M / 2.0) / (M / 2.0) : 0;  // 0 centre .. 1 edges
            switch (kind) {
            case gkEdge: addRect(m.Rect(0, edge(q, L), v, v + 5)); break;
            case gkFromMiddle:
                addRect(m.Rect(L / 2 - edge(q, L / 2), L / 2, v, v + 5));
                addRect(m.Rect(L / 2, L / 2 + edge(q, L - L / 2), v, v + 5));
                break;
            case gkFromBothSides:
                addRect(m.Rect(0, edge(q, L / 2), v, v + 5));
                addRect(m.Rect(L - edge(q, L - L / 2), L, v, v + 5));
                break;
            case gkCorner: {
                // Bands nearer the corner's own edge set off first.
                const bool fromBottom = d == 1 || d == 2;
                const double delay = M > 5 ? double(fromBottom ? M - v - 5 : v) / M : 0;
                addRect(m.Rect(0, edge(delayed(q, delay), L), v, v + 5));
                break;
            }
            case gkAlternate:
                if (k % 2 == 0)
                    addRect(m.Rect(0, edge(q, L), v, v + 5));
                else
                    addRect(m.Rect(L - edge(q, L), L, v, v + 5));
                break;
            case gkCentre: {
                const double lq = delayed(q, mid);
                addRect(m.Rect(L / 2 - edge(lq, L / 2), L / 2, v, v + 5));
                addRect(m.Rect(L / 2, L / 2 + edge(lq, L - L / 2), v, v + 5));
                break;
            }
            case gkToCentre: {
                const double lq = delayed(q, 1 - mid);
                addRect(m.Rect(0, edge(lq, L / 2), v, v + 5));
                addRect(m.Rect(L - edge(lq, L - L / 2), L, v, v + 5));
                break;
            }
            case gkFlash: addRect(m.Rect(0, edge(delayed(q, order_[k]), L), v, v + 5)); break;
            }
        }
        break;
    }
    case fmBlocks: {
        if (kind == kkSpeckle) {
            const TMap m = TMap::Edge(d, W, H);
            const int L = m.L(), M = m.M();
            const int grain = (L / 10 >= 40) ? L / 200 : 2;
            const int reach = L / 10;
            const int edgeU = int(int64_t(L) * p / 100);
            const int most = reach / grain;
            for (int v = 0; v < M; v += std::max(1, grain / 2)) {
                addRect(m.Rect(0, edgeU, v, v + grain));
                const int count = most > 0 ? int(rng_() % uint32_t(most + 1)) : 0;
                for (int i = 0; i < count; ++i) {
                    const int u = edgeU + int(rng_() % uint32_t(std::max(1, reach)));
                    addRect(m.Rect(u, u + grain, v, v + grain));
                }
            }
            break;
        }
        // Blocks revealed in an order drawn once per transition.
        const int side = std::max(16, std::max(W, H) / (kind == kkRandom ? 32 : 40));
        const int cols = (W + side - 1) / side, rows = (H + side - 1) / side;
        const int n = cols * rows;
        if (int(order_.size()) != n) {
            order_.assign(n, 0.0f);
            if (kind == kkRandom) {
                // A shuffled rank: exactly n x p / 100 blocks are shown at p.
                std::vector<int> perm(n);
                std::iota(perm.begin(), perm.end(), 0);
                std::shuffle(perm.begin(), perm.end(), rng_);
                for (int i = 0; i < n; ++i) order_[perm[i]] = float(i) / n;
            } else {
                // The block's place along the direction, loosened by a fifth of chance.
                const TMap m = TMap::Edge(d, W, H);
                for (int r = 0; r < rows; ++r)
                    for (int c = 0; c < cols; ++c) {
                        const QRect b(c * side, r * side, side, side);
                        const int u = m.swap ? (m.flipY ? H - b.bottom() - 1 : b.top()) : (m.flipX ? W - b.right() - 1 : b.left());
                        order_[r * cols + c] = float(0.8 * std::max(0, u) / m.L() + 0.2 * (rng_() % 1000) / 1000.0);
                    }
            }
        }
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if (order_[r * cols + c] < q) addRect(QRect(c * side, r * side, side, side));
        break;
    }
    case fmPixel:
    case fmMoving: break;
    }
    if (!painted) flushRects();
}

void TTransition::flushRects() {
    // The band and block families make thousands of rectangles per frame, many
    // of them a few pixels wide and the screen high. Rows between two
    // rectangle edges are alike: each such run of rows is composed once and
    // copied, so the cost follows the rows, not rows x rectangles.
    std::vector<int> edges{0, h_};
    edges.reserve(rects_.size() * 2 + 2);
    for (const QRect &r : rects_) {
        edges.push_back(r.top());
        edges.push_back(r.bottom() + 1);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::sort(rects_.begin(), rects_.end(), [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
    std::vector<uchar> row(static_cast<size_t>(w_));
    std::vector<QRect> active;
    size_t next = 0;
    for (size_t i = 0; i + 1 < edges.size() && edges[i] < h_; ++i) {
        const int ya = edges[i], yb = std::min(h_, edges[i + 1]);
        active.erase(std::remove_if(active.begin(), active.end(), [ya](const QRect &r) { return r.bottom() < ya; }),
                     active.end());
        while (next < rects_.size() && rects_[next].top() <= ya) active.push_back(rects_[next++]);
        std::fill(row.begin(), row.end(), uchar(0));
        for (const QRect &r : active) std::memset(row.data() + r.left(), 255, size_t(r.width()));
        for (int y = ya; y < yb; ++y) std::memcpy(mask_.scanLine(y), row.data(), size_t(w_));
    }
}

void TTransition::copyThroughMask() {
    // Only pixels revealed since the last frame are copied: those of the last
    // mask are new already, and nothing else draws on the visible bitmap
    // between two frames.
    ParallelRows(h_, threads_, w_, [&](int a, int b) {
        for (int y = a; y < b; ++y) {
            const uchar *m = mask_.constScanLine(y);
            const uchar *last = lastMask_.constScanLine(y);
            const QRgb *src = reinterpret_cast<const QRgb *>(frame_.constScanLine(y));
            QRgb *dst = reinterpret_cast<QRgb *>(vis_->scanLine(y));
            int x = 0;
            for (; x + 8 <= w_; x += 8) {
                uint64_t now, before;
                std::memcpy(&now, m + x, 8);
                std::memcpy(&before, last + x, 8);
                if (!(now & ~before)) continue;
                for (int i = x; i < x + 8; ++i)
                    if (m[i] && !last[i]) dst[i] = src[i];
            }
            for (; x < w_; ++x)
                if (m[x] && !last[x]) dst[x] = src[x];
        }
    });
    std::swap(mask_, lastMask_);
}

// ----- per-pixel routines -----

void TTransition::fade(int p) {
    // The weights as the effect defines them; they sum to 255 or 256, and the
    // blend starts from the previous frame's result.
    const uint16_t wv = uint16_t((100 - p) * 256 / 100), wf = uint16_t(p * 256 / 100);
    const int bytes = w_ * 4;
    ParallelRows(h_, threads_, w_, [&](int a, int b) {
        const uint16_t kv = wv, kf = wf;
        const int n = bytes, w = w_;
        for (int y = a; y < b; ++y) {
            // Local weights, bounds and unaliased rows: a byte store could
            // otherwise change them behind the compiler's back, and no vector
            // code would result.
            uchar *__restrict v = vis_->scanLine(y);
            const uchar *__restrict f = frame_.constScanLine(y);
            // Byte by byte in 16-bit lanes (255 x 256 fits), which the compiler
            // turns into vector code; the fourth byte of each pixel is set
            // back to opaque afterwards, while the row is still in the cache.
            for (int i = 0; i < n; ++i) v[i] = uchar((uint16_t(v[i] * kv) + uint16_t(f[i] * kf)) >> 8);
            QRgb *__restrict px = reinterpret_cast<QRgb *>(v);
            for (int x = 0; x < w; ++x) px[x] |= 0xff000000u;
        }
    });
}

void TTransition::dissolve(int p) {
    if (h_ <= 1) {
        copyWhole();
        return;
    }
    if (thresholds_.empty()) {
        // One number 0..99 per pixel, drawn once: each pixel keeps its number
        // in every frame, so the copied set only grows. The generator is the
        // transition's own, counter-based and seeded with W + H: filling the
        // table in bands gives the same numbers on any number of threads.
        thresholds_.resize(size_t(w_) * h_);
        const uint32_t seed = uint32_t(w_ + h_);
        ParallelRows(h_, threads_, w_, [&](int a, int b) {
            const int w = w_;
            const uint32_t k = seed;
            for (int y = a; y < b; ++y) {
                uint8_t *__restrict t = thresholds_.data() + size_t(y) * w;
                const uint32_t base = uint32_t(y) * uint32_t(w);
                for (int x = 0; x < w; ++x) {
                    // A 32-bit mix of the pixel's number and the seed.
                    uint32_t h = (base + uint32_t(x)) * 0x9E3779B1u + k;
                    h ^= h >> 16;
                    h *= 0x85EBCA6Bu;
                    h ^= h >> 13;
                    h *= 0xC2B2AE35u;
                    h ^= h >> 16;
                    t[x] = uint8_t(((h >> 16) * 100u) >> 16);
                }
            }
        });
    }
    ParallelRows(h_, threads_, w_, [&](int a, int b) {
        const int w = w_;
        const uint8_t limit = uint8_t(p);
        for (int y = a; y < b; ++y) {
            const uint8_t *__restrict t = thresholds_.data() + size_t(y) * w;
            QRgb *__restrict v = reinterpret_cast<QRgb *>(vis_->scanLine(y));
            const QRgb *__restrict f = reinterpret_cast<const QRgb *>(frame_.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const uint32_t take = 0u - uint32_t(t[x] < limit);  // all ones or zero
                v[x] = (f[x] & take) | (v[x] & ~take);
            }
        }
    });
}

void TTransition::mosaic(int p) {
    const int side = MulDiv(w_ + h_, std::abs(50 - p) * 3, 10000);
    if (side < 2) {
        if (p > 50) copyWhole();
        return;
    }
    // Past the middle the new frame is drawn first and then pixelated: each
    // block takes the new frame's centre pixel, read from it straight away
    // rather than through a copy of the whole frame.
    const QImage &from = p > 50 ? frame_ : *vis_;
    const int blockRows = (h_ + side - 1) / side;
    // A band of block rows reads and writes only its own rows.
    ParallelRows(blockRows, threads_, w_ * side, [&](int a, int b) {
        for (int br = a; br < b; ++br) {
            const int y0 = br * side, y1 = std::min(h_, y0 + side);
            const int cy = std::min(y0 + side / 2, y1 - 1);
            for (int x0 = 0; x0 < w_; x0 += side) {
                const int x1 = std::min(w_, x0 + side);
                const int cx = std::min(x0 + side / 2, x1 - 1);
                const QRgb c = reinterpret_cast<const QRgb *>(from.constScanLine(cy))[cx];
                for (int y = y0; y < y1; ++y) std::fill_n(reinterpret_cast<QRgb *>(vis_->scanLine(y)) + x0, x1 - x0, c);
            }
        }
    });
}

// ----- moving pixels -----

void TTransition::roll(int p, int s) {
    // The revealed part, then a strip ahead of it showing the edge of the new
    // picture mirrored and stretched twice: the back of a sheet rolling open.
    const TGeometry g = Geometry(w_, h_, p, s);
    const TMap m = TMap::Edge(choice_.Direction, w_, h_);
    const int L = m.L();
    const int rev = m.swap ? g.RevealY : g.RevealX;
    const int strip = std::max(2, L / 16);
    // u -> screen coordinate along the direction.
    auto along = [&](int u) { return (m.flipX || m.flipY) ? L - 1 - u : u; };
    std::vector<int> srcOf(L, -1);
    for (int u = 0; u < std::min(rev, L); ++u) srcOf[along(u)] = along(u);
    for (int i = 0; i < strip && rev + i < L; ++i) srcOf[along(rev + i)] = along(std::max(0, rev - 1 - i / 2));
    if (!m.swap) {
        ParallelRows(h_, threads_, w_, [&](int a, int b) {
            for (int y = a; y < b; ++y) {
                QRgb *v = reinterpret_cast<QRgb *>(vis_->scanLine(y));
                const QRgb *f = reinterpret_cast<const QRgb *>(frame_.constScanLine(y));
                for (int x = 0; x < w_; ++x)
                    if (srcOf[x] >= 0) v[x] = f[srcOf[x]];
            }
        });
    } else {
        ParallelRows(h_, threads_, w_, [&](int a, int b) {
            for (int y = a; y < b; ++y)
                if (srcOf[y] >= 0) std::memcpy(vis_->scanLine(y), frame_.constScanLine(srcOf[y]), size_t(w_) * 4);
        });
    }
}

void TTransition::zoomOut(int p, int s) {
    // The centred RevealX x RevealY part of the new frame stretched onto
    // (RevealX - W, RevealY - H, 2W - RevealX, 2H - RevealY), nearest pixel.
    const TGeometry g = Geometry(w_, h_, p, s);
    const int sw = std::max(1, g.RevealX), sh = std::max(1, g.RevealY);
    const int sx0 = (w_ - sw) / 2, sy0 = (h_ - sh) / 2;
    const int64_t dw = 3 * int64_t(w_) - 2 * g.RevealX, dh = 3 * int64_t(h_) - 2 * g.RevealY;
    const int64_t dx0 = g.RevealX - w_, dy0 = g.RevealY - h_;
    std::vector<int> col(w_);
    for (int x = 0; x < w_; ++x) col[x] = sx0 + int(std::clamp<int64_t>((x - dx0) * sw / dw, 0, sw - 1));
    ParallelRows(h_, threads_, w_, [&](int a, int b) {
        for (int y = a; y < b; ++y) {
            const int sy = sy0 + int(std::clamp<int64_t>((y - dy0) * sh / dh, 0, sh - 1));
            const QRgb *f = reinterpret_cast<const QRgb *>(frame_.constScanLine(sy));
            QRgb *v = reinterpret_cast<QRgb *>(vis_->scanLine(y));
            for (int x = 0; x < w_; ++x) v[x] = f[col[x]];
        }
    });
}

void TTransition::push(int p, int s) {
    const TGeometry g = Geometry(w_, h_, p, s);
    const TMap m = TMap::Edge(choice_.Direction, w_, h_);
    const int L = m.L();
    const int rev = m.swap ? g.RevealY : g.RevealX;
    const int unit = std::clamp(g.Unit, 1, L);
    const bool backwards = m.flipX || m.flipY;  // entering from the right or the bottom
    // Screen coordinate of u (0 at the entering edge) and the new frame's
    // coordinate shown there: the strip shows the new frame at offset L - Reveal.
    auto screen = [&](int u) { return backwards ? L - 1 - u : u; };
    auto source = [&](int i) { return screen(std::clamp(L - rev + i, 0, L - 1)); };
    if (!m.swap) {
        ParallelRows(h_, threads_, w_, [&](int a, int b) {
            for (int y = a; y < b; ++y) {
                QRgb *v = reinterpret_cast<QRgb *>(vis_->scanLine(y));
                const QRgb *f = reinterpret_cast<const QRgb *>(frame_.constScanLine(y));
                if (backwards)
                    std::memmove(v, v + unit, size_t(w_ - unit) * 4);
                else
                    std::memmove(v + unit, v, size_t(w_ - unit) * 4);
                for (int i = 0; i < unit; ++i) v[screen(i)] = f[source(i)];
            }
        });
    } else {
        // Rows move as a whole: one move of the block, rows are contiguous.
        const qsizetype bpl = vis_->bytesPerLine();
        uchar *bits = vis_->bits();
        if (backwards)
            std::memmove(bits, bits + unit * bpl, size_t(h_ - unit) * bpl);
        else
            std::memmove(bits + unit * bpl, bits, size_t(h_ - unit) * bpl);
        for (int i = 0; i < unit; ++i)
            std::memcpy(vis_->scanLine(screen(i)), frame_.constScanLine(source(i)), size_t(w_) * 4);
    }
}

}  // namespace Transitions
