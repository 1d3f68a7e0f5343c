// The frame player: a small bar over the view for pictures with several
// frames that do not animate by themselves (TIFF pages, icon images, DCX
// pages). Four zones step through the frames, a fifth is a handle that drags
// the bar around the view. The bar paints its own artwork.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>

class TImageCC;
class TViewerCore;
class TZoomCommands;

// The frame buttons' tags (lblFrmFirst, lblFrmPrev, lblFrmNext, lblFrmEnd).
enum TFrameTag : int { ftFirst = 0, ftPrevious = 1, ftNext = 2, ftLast = 3 };

// The frame a tag goes to from `index` of `count` frames; -1 when the tag does
// nothing there (a still picture, previous on the first, next on the last).
int FrameTarget(int tag, int index, int count);

class TFramePlayer : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBarWidth = 99;
    static constexpr int kBarHeight = 22;
    // Hit zones in bar coordinates; right and bottom exclusive, so the column
    // between two zones and the bottom row belong to none.
    enum TZone : int { fzNone = -1, fzDrag = 0, fzFirst = 1, fzPrevious = 2, fzNext = 3, fzLast = 4 };
    static constexpr int kZoneCount = 5;
    static QRect ZoneRect(int zone);
    // The first zone containing `p`, fzNone outside all.
    static int ZoneAt(QPoint p);
    static QString ZoneHint(int zone);

    // A child of the view panel `parent`, hidden until a multi-frame picture shows.
    TFramePlayer(TViewerCore *core, TZoomCommands *zoom, QWidget *parent);

    // tBtnFrmFirstClick: decodes the frame of the tag from the shown file. Does
    // nothing (false) unless the picture on screen is settled and has several
    // frames; a failed decode keeps the frame on screen.
    bool GotoFrame(int tag);
    // The viewer core's verdict after each load (several frames, not a GIF).
    void SetBarVisible(bool visible);

    // Height kept free below the bar at the bottom of the view (the strip).
    std::function<int()> stripHeight;

    bool Dragging() const { return dragging_; }
    // Keeps the bar inside the view, above the strip.
    void Clamp();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPoint clamped(QPoint topLeft) const;
    void placeInitially();

    TViewerCore *core_;
    TZoomCommands *zoom_;
    TImageCC *canvas_;
    bool dragging_ = false;
    bool placed_ = false;
    QPoint pressPoint_;
    int hoverZone_ = fzNone;
    int pressedZone_ = fzNone;
};
