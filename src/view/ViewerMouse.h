// The mouse on the view: clicks beside the picture step, the middle button
// switches full screen, the double-click routine, and hovering (the side
// arrows near the left and right edges, the strip near the bottom edge in full
// screen). The canvas's cursors come from ViewCursors.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "controls/BitmapButton.h"

class QMouseEvent;
class TDeferredActions;
class TImageCC;
class TViewerCore;
class TWindowModes;
struct TLaterHooks;

// Who runs the double-click routine.
enum TDblSender : int {
    dsCanvas,    // a double-click on the canvas
    dsPanel,     // a double-click on the view panel beside the canvas
    dsFlash,     // a double-click on the Flash frame
    dsExitItem,  // the exit items of the menus, and Esc
    dsWindow,    // Enter
};

class TViewerMouse : public QObject {
    Q_OBJECT

public:
    // The side arrows are 77 x 77, 20 px in from the edges, shown while the
    // pointer is less than 170 px from that edge.
    static constexpr int kArrowSize = 77;
    static constexpr int kArrowInset = 20;
    static constexpr int kArrowReach = 170;
    // Their top: (panel height - kArrowLift) div 2, the same whether placed by
    // hovering or by a resize, so they never jump.
    static constexpr int kArrowLift = 100;

    // "DblAct" values.
    enum TDblAct : int { daClose = 0, daFullScreen = 1, daNothing = 2 };

    TViewerMouse(TImageCC *canvas, QWidget *panel, TViewerCore *core, TWindowModes *modes,
                 TDeferredActions *timer1, TLaterHooks *later, QObject *parent = nullptr);

    int DblAct = daFullScreen;
    std::function<void()> openDialog;
    std::function<void()> closeWindow;

    // Image1DblClick.
    void DoubleClick(TDblSender sender);
    // The hit kind of the last press on the canvas (HitTest).
    uint8_t PressHitKind() const { return pressHitKind_; }

    // ----- hovering -----
    // The two side arrows (ImageLeft, ImageRight); their clicks step after 80 ms.
    void SetSideArrows(TBitmapButton *left, TBitmapButton *right);
    TBitmapButton *ImageLeft() const { return left_; }
    TBitmapButton *ImageRight() const { return right_; }
    // The pointer is at `pos` (panel coordinates) with no button or modifier down.
    void Hover(QPoint pos);
    // The pointer left the canvas: the arrows hide unless it went onto one of them.
    void PointerLeft();
    // The view panel's size changed: the arrows keep their places.
    void PlaceArrows();
    // Full screen began or ended: the strip follows the pointer only in full screen.
    void FullScreenChanged(bool on);
    bool StripShown() const { return stripShown_; }

    // A press on the view panel itself (beside the canvas).
    void PanelPress(QMouseEvent *event);

private:
    void canvasDown(QMouseEvent *event);
    void canvasClick();
    void canvasMove(QMouseEvent *event);
    int arrowTop() const;
    void hideArrowsUnlessHovered();

    TImageCC *canvas_;
    QWidget *panel_;
    TViewerCore *core_;
    TWindowModes *modes_;
    TDeferredActions *timer1_;
    TLaterHooks *later_;
    QPointer<TBitmapButton> left_, right_;
    uint8_t pressHitKind_ = 0;
    // The routine may open a modal dialog whose event loop would deliver the
    // rest of the double-click as a click or a drag: the canvas's mouse
    // signals are ignored meanwhile.
    bool inDoubleClick_ = false;
    bool stripShown_ = false;
};
