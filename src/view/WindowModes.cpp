#include "view/WindowModes.h"

#include <QEvent>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include "app/QuickIni.h"
#include "app/ViewerSettings.h"
#include "browse/ViewerCore.h"
#include "controls/ImageCC.h"
#include "view/Foreground.h"
#include "view/LaterCommands.h"
#include "view/ZoomCommands.h"

TWindowModes::TWindowModes(QWidget *window, TImageCC *canvas, TZoomCommands *zoom, TViewerCore *core,
                           TForeground *foreground, TLaterHooks *later, QObject *parent)
    : QObject(parent),
      window_(window),
      canvas_(canvas),
      zoom_(zoom),
      core_(core),
      foreground_(foreground),
      later_(later),
      normalBounds_(window->pos(), window->size()) {
    window_->installEventFilter(this);
}

void TWindowModes::MenuFullScreenClick() {
    if (fullScreen_)
        LeaveFullScreen();
    else
        EnterFullScreen();
}

void TWindowModes::EnterFullScreen() {
    if (fullScreen_) return;
    if (core_->Hooks().closeTips) core_->Hooks().closeTips();
    fullScreen_ = true;
    canvas_->BeginUpdate();
    later_->Run(TLaterCommand::HidePropertyPanel);
    maximisedBefore_ = window_->isMaximized();
    // The bounds are followed as the window moves; these are the last ones.
    if (!maximisedBefore_ && window_->windowState() == Qt::WindowNoState)
        normalBounds_ = QRect(window_->pos(), window_->size());
    window_->setWindowState(window_->windowState() | Qt::WindowFullScreen);
    // The strip is shown on demand, when the pointer comes near the bottom edge.
    later_->Run(TLaterCommand::HideStrip);
    if (canvas_->ViewStyle() != ccvsFitScreen) canvas_->SetViewStyle(ccvsBest);
    canvas_->EndUpdate(false);
    foreground_->Bring();
    if (placeChildren) placeChildren();
    emit FullScreenChanged(true);
}

void TWindowModes::LeaveFullScreen() {
    if (!fullScreen_) return;
    if (core_->Hooks().closeTips) core_->Hooks().closeTips();
    canvas_->BeginUpdate();
    later_->Run(TLaterCommand::RestoreStrip);
    window_->setWindowState(window_->windowState() & ~Qt::WindowFullScreen);
    // Window managers differ in what they give back: the bounds are set here
    // (a maximised window is left as it is).
    if (!window_->isMaximized()) applyNormalBounds();
    zoom_->EnsureFullResolution(false);
    canvas_->EndUpdate(false);
    core_->RefreshTitle();
    fullScreen_ = false;
    foreground_->Bring();
    if (placeChildren) placeChildren();
    emit FullScreenChanged(false);
}

void TWindowModes::applyNormalBounds() {
    if (normalBounds_.isEmpty()) return;
    window_->move(normalBounds_.topLeft());
    window_->resize(normalBounds_.size());
}

void TWindowModes::SetAlwaysOnTop(bool on) {
    onTop_ = on;
    if (bool(window_->windowFlags() & Qt::WindowStaysOnTopHint) == on) return;
    const bool visible = window_->isVisible();
    // Changing a flag hides the window; it comes back where it was.
    window_->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) window_->show();
}

void TWindowModes::MenuTopClick() {
    SetAlwaysOnTop(!onTop_);
    if (settingsFile_.isEmpty()) return;
    TmhQuickIni ini(settingsFile_);
    ini.WriteBool(QString::fromLatin1(SettingsKeys::kGlance), QString::fromLatin1(SettingsKeys::kBTop), onTop_);
}

QRect TWindowModes::NormalBounds() const {
    // A hidden window's moves raise no event until it is shown: read them.
    if (!fullScreen_ && window_->windowState() == Qt::WindowNoState) return QRect(window_->pos(), window_->size());
    return normalBounds_;
}

bool TWindowModes::StoredMaximised() const {
    return fullScreen_ ? maximisedBefore_ : window_->isMaximized();
}

bool TWindowModes::eventFilter(QObject *watched, QEvent *event) {
    if (watched != window_) return false;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        // Only a normal window's bounds are its own: maximised, minimised and
        // full-screen geometries are the window manager's.
        if (!fullScreen_ && window_->windowState() == Qt::WindowNoState)
            normalBounds_ = QRect(window_->pos(), window_->size());
        break;
    case QEvent::WindowStateChange: {
        // Restored from maximised or minimised: back to the last normal bounds.
        const auto *e = static_cast<QWindowStateChangeEvent *>(event);
        if (!fullScreen_ && (e->oldState() & (Qt::WindowMaximized | Qt::WindowMinimized)) &&
            !(e->oldState() & Qt::WindowFullScreen) && window_->windowState() == Qt::WindowNoState)
            applyNormalBounds();
        break;
    }
    default: break;
    }
    return false;
}
