#include "browse/DeferredActions.h"

#include <QDesktopServices>
#include <QUrl>

#include "browse/Navigation.h"
#include "browse/ViewerCore.h"

const char TDeferredActions::kWebPage[] = "https://zeriduv.example/vela/?f=Zeriduv";

TDeferredActions::TDeferredActions(TViewerCore *core, QObject *parent) : QObject(parent), core_(core) {
    timer_.setSingleShot(true);
    timer_.setInterval(kDelayMs);
    connect(&timer_, &QTimer::timeout, this, &TDeferredActions::fire);
}

void TDeferredActions::Start(int tag) {
    tag_ = tag;
    timer_.start();
}

void TDeferredActions::fire() {
    timer_.stop();
    switch (tag_) {
    case daViewCommand:
        if (runViewCommand) runViewCommand();
        break;
    case daOpenDialog:
        if (openDialog) openDialog();
        break;
    case daPrevious: core_->Navigate(navPrevious); break;
    case daNext: core_->Navigate(navNext); break;
    case daWebPage: QDesktopServices::openUrl(QUrl(QString::fromLatin1(kWebPage))); break;
    case daLeaveArchive:
        if (leaveArchive) leaveArchive();
        break;
    default: break;  // 7 and unknown tags do nothing
    }
}
