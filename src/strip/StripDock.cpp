#include "strip/StripDock.h"

#include <QBoxLayout>
#include <QEvent>
#include <QWidget>

#include "strip/StripPlan.h"
#include "strip/ViewBanner.h"

TStripDock::TStripDock(TfrmViewBanner *strip, QWidget *view, QBoxLayout *layout, QObject *parent)
    : QObject(parent), strip_(strip), view_(view), layout_(layout) {
    view_->installEventFilter(this);
}

void TStripDock::Hide() {
    if (!undocked_) {
        undocked_ = true;
        layout_->removeWidget(strip_);
        strip_->setParent(view_);
        place();
    }
    strip_->hide();
}

void TStripDock::Show() {
    if (!undocked_) return;  // docked it is always shown
    place();
    strip_->show();
}

void TStripDock::Restore() {
    if (!undocked_) return;
    undocked_ = false;
    layout_->addWidget(strip_);
    strip_->show();
}

void TStripDock::place() {
    strip_->setGeometry(0, view_->height() - StripPlan::kBarHeight, view_->width(), StripPlan::kBarHeight);
    strip_->raise();
}

bool TStripDock::eventFilter(QObject *watched, QEvent *event) {
    if (undocked_ && watched == view_ && event->type() == QEvent::Resize) place();
    return false;
}
