#include "view/Foreground.h"

#include <QWidget>

TForeground::TForeground(QWidget *window) : QObject(window), window_(window) {
    timer_.setSingleShot(true);
    timer_.setInterval(kGuardMs);
}

void TForeground::Bring() {
    if (timer_.isActive()) return;
    timer_.start();
    ++count_;
    // X11 window managers honour a raise and activation of a window that asks
    // for it (no focus-stealing lock to work around as on other platforms).
    if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    if (!window_->isVisible()) return;  // not shown yet, or closing: nothing to bring forward
    window_->raise();
    window_->activateWindow();
}
