#include "strip/StripDock.h"

#include <QBoxLayout>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

#include "strip/StripPlan.h"
#include "strip/ViewBanner.h"

TStripDock::TStripDock(TfrmViewBanner *strip, QWidget *view, QWidget *pointerSource, QBoxLayout *layout,
                       QObject *parent)
    : QObject(parent), strip_(strip), view_(view), pointerSource_(pointerSource), layout_(layout) {
    view_->installEventFilter(this);
    if (pointerSource_) pointerSource_->installEventFilter(this);
    strip_->installEventFilter(this);
}

void TStripDock::SetFullScreen(bool on) {
    if (on == fullScreen_) return;
    fullScreen_ = on;
    if (on) {
        layout_->removeWidget(strip_);
        strip_->setParent(view_);
        strip_->hide();
        place();
    } else {
        layout_->addWidget(strip_);
        strip_->show();
    }
}

void TStripDock::place() {
    strip_->setGeometry(0, view_->height() - StripPlan::kBarHeight, view_->width(), StripPlan::kBarHeight);
    strip_->raise();
}

void TStripDock::PointerAt(int y) {
    if (!fullScreen_) return;
    const bool over = y >= view_->height() - StripPlan::kBarHeight;
    if (over == strip_->isVisible()) return;
    if (over) {
        place();
        strip_->show();
    } else {
        strip_->hide();
    }
}

bool TStripDock::eventFilter(QObject *watched, QEvent *event) {
    if (!fullScreen_) return false;
    if (watched == view_ && event->type() == QEvent::Resize) place();
    if (watched == pointerSource_ && event->type() == QEvent::MouseMove) {
        auto *w = static_cast<QWidget *>(watched);
        const QPoint inView = w->mapTo(view_, static_cast<QMouseEvent *>(event)->position().toPoint());
        PointerAt(inView.y());
    }
    // Leaving the strip for anywhere but the picture below it (another screen,
    // outside the window) hides it too.
    if (watched == strip_ && event->type() == QEvent::Leave) {
        const QPoint p = view_->mapFromGlobal(QCursor::pos());
        if (!view_->rect().contains(p)) strip_->hide();
    }
    return false;
}
