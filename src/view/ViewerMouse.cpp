#include "view/ViewerMouse.h"

#include <QMouseEvent>
#include <QTimer>

#include "browse/DeferredActions.h"
#include "browse/Navigation.h"
#include "browse/ViewerCore.h"
#include "controls/BitmapButton.h"
#include "controls/ImageCC.h"
#include "controls/ImageCCTypes.h"
#include "view/LaterCommands.h"
#include "view/WindowModes.h"

namespace {

// HitTest kinds.
constexpr uint8_t kOver = 0;
constexpr uint8_t kRightOf = 2;
constexpr uint8_t kLeftOf = 3;

}  // namespace

TViewerMouse::TViewerMouse(TImageCC *canvas, QWidget *panel, TViewerCore *core, TWindowModes *modes,
                           TDeferredActions *timer1, TLaterHooks *later, QObject *parent)
    : QObject(parent),
      canvas_(canvas),
      panel_(panel),
      core_(core),
      modes_(modes),
      timer1_(timer1),
      later_(later) {
    connect(canvas_, &TImageCC::OnMouseDown, this, &TViewerMouse::canvasDown);
    connect(canvas_, &TImageCC::OnClick, this, &TViewerMouse::canvasClick);
    connect(canvas_, &TImageCC::OnMouseMove, this, &TViewerMouse::canvasMove);
    connect(canvas_, &TImageCC::OnDblClick, this, [this](QMouseEvent *) {
        if (!inDoubleClick_) DoubleClick(dsCanvas);
    });
    connect(canvas_, &TImageCC::OnMouseLeave, this, &TViewerMouse::PointerLeft);
}

void TViewerMouse::canvasDown(QMouseEvent *event) {
    if (inDoubleClick_) return;
    if (event->button() == Qt::MiddleButton) {
        if (event->type() == QEvent::MouseButtonPress) modes_->MenuFullScreenClick();
        return;
    }
    // The second press of a double-click keeps the kind of the first: it is
    // what the double-click routine decides by.
    if (event->type() == QEvent::MouseButtonPress)
        pressHitKind_ = canvas_->HitTest(int(event->position().x()), int(event->position().y()));
}

void TViewerMouse::PanelPress(QMouseEvent *event) {
    if (event->button() == Qt::MiddleButton && event->type() == QEvent::MouseButtonPress)
        modes_->MenuFullScreenClick();
}

void TViewerMouse::canvasClick() {
    if (inDoubleClick_) return;
    // A click beside the picture steps: left of it back, right of it on. The
    // kind stays recorded, so that a double-click there only steps once.
    if (pressHitKind_ == kLeftOf) core_->Navigate(navPrevious);
    if (pressHitKind_ == kRightOf) core_->Navigate(navNext);
}

void TViewerMouse::DoubleClick(TDblSender sender) {
    // The press kind belongs to the mouse: a key that runs the routine is not
    // refused because the last click was beside the picture.
    const bool mouse = sender == dsCanvas || sender == dsPanel;
    if (mouse && (pressHitKind_ == kLeftOf || pressHitKind_ == kRightOf)) return;
    if (inDoubleClick_) return;
    inDoubleClick_ = true;
    struct Reattach {
        bool &flag;
        ~Reattach() { flag = false; }
    } reattach{inDoubleClick_};

    if (modes_->FullScreen()) {
        modes_->LeaveFullScreen();
    } else if (sender == dsExitItem) {
        if (closeWindow) closeWindow();
    } else if (sender == dsWindow || core_->List().IsEmpty()) {
        if (openDialog) openDialog();
    } else if (sender == dsCanvas && pressHitKind_ == kOver) {
        // Over a picture that can be dragged (the moving hand) it does nothing.
        switch (DblAct) {
        case daClose:
            if (closeWindow) closeWindow();
            break;
        case daNothing: break;
        default: modes_->EnterFullScreen(); break;
        }
    }
}

// ----- hovering -----

void TViewerMouse::SetSideArrows(TBitmapButton *left, TBitmapButton *right) {
    left_ = left;
    right_ = right;
    for (TBitmapButton *b : {left, right}) {
        if (!b) continue;
        b->hide();
        b->resize(kArrowSize, kArrowSize);
        // The step runs after the click has been fully handled (Timer1 tags 4 and 5).
        const int tag = b == left ? TDeferredActions::daPrevious : TDeferredActions::daNext;
        connect(b, &TBitmapButton::clicked, this, [this, tag] { timer1_->Start(tag); });
        connect(b, &TBitmapButton::mouseLeave, this, [this] {
            QMetaObject::invokeMethod(this, &TViewerMouse::hideArrowsUnlessHovered, Qt::QueuedConnection);
        });
    }
    PlaceArrows();
}

int TViewerMouse::arrowTop() const { return (panel_->height() - kArrowLift) / 2; }

void TViewerMouse::PlaceArrows() {
    if (left_) left_->move(kArrowInset, arrowTop());
    if (right_) right_->move(panel_->width() - kArrowSize - kArrowInset, arrowTop());
}

void TViewerMouse::canvasMove(QMouseEvent *event) {
    if (inDoubleClick_) return;
    if (event->buttons() != Qt::NoButton || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return;
    Hover(canvas_->mapTo(panel_, event->position().toPoint()));
}

void TViewerMouse::Hover(QPoint pos) {
    if (modes_->FullScreen()) {
        const int strip = later_->StripHeight();
        const bool near = strip > 0 && pos.y() >= panel_->height() - strip;
        if (near != stripShown_) {
            stripShown_ = near;
            later_->Run(near ? TLaterCommand::ShowStrip : TLaterCommand::HideStrip);
        }
    }
    const bool file = !core_->CurrentPath().isEmpty();
    PlaceArrows();
    if (left_) {
        left_->setVisible(file && pos.x() < kArrowReach);
        if (left_->isVisible()) left_->raise();
    }
    if (right_) {
        right_->setVisible(file && panel_->width() - pos.x() < kArrowReach);
        if (right_->isVisible()) right_->raise();
    }
}

void TViewerMouse::PointerLeft() {
    // Entering an arrow takes the pointer off the canvas; the arrow learns it
    // is under the pointer only after the canvas heard it leave.
    QMetaObject::invokeMethod(this, &TViewerMouse::hideArrowsUnlessHovered, Qt::QueuedConnection);
}

void TViewerMouse::hideArrowsUnlessHovered() {
    const bool onArrow = (left_ && left_->isVisible() && left_->underMouse()) ||
                         (right_ && right_->isVisible() && right_->underMouse());
    if (onArrow || canvas_->underMouse()) return;
    if (left_) left_->hide();
    if (right_) right_->hide();
}

void TViewerMouse::FullScreenChanged(bool) {
    // Entering hides the strip, leaving puts it back: either way it is not
    // shown on demand any more.
    stripShown_ = false;
}
