#include "view/ZoomCommands.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QMenu>

#include "browse/PictureTypes.h"
#include "browse/ViewerCore.h"
#include "controls/ImageCC.h"

TZoomCommands::TZoomCommands(TImageCC *canvas, TViewerCore *core, QWidget *menuParent)
    : QObject(menuParent), canvas_(canvas), core_(core) {
    viewMenu_ = new QMenu(QStringLiteral("查看"), menuParent);
    group_ = new QActionGroup(this);
    group_->setExclusive(true);
    struct Item {
        QAction **slot;
        const char *caption;
        int tag;
        const char *label;  // shown only: keys are dispatched by the key table
    };
    const Item items[] = {
        {&MenuZoomIn, "放大", tagZoomIn, "="},
        {&MenuZoomOut, "缩小", tagZoomOut, "-"},
        {&MenuFitScreen, "最佳显示", tagFitScreen, "\\"},
        {&MenuFitMax, "适应屏幕", tagFitMax, "Ctrl+\\"},
        {&MenuOrigin, "原始大小", tagOrigin, "Ctrl+/"},
        {&MenuFitW, "适应宽度", tagFitW, "Alt+Right"},
        {&MenuFitH, "适应高度", tagFitH, "Alt+Down"},
    };
    for (const Item &it : items) {
        auto *a = new QAction(QString::fromUtf8(it.caption) + u'\t' + QString::fromLatin1(it.label), this);
        a->setCheckable(true);
        a->setData(it.tag);
        group_->addAction(a);
        viewMenu_->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { NFitScreenClick(a); });
        *it.slot = a;
    }
    MenuFitScreen->setChecked(true);
    connect(viewMenu_, &QMenu::aboutToShow, this, &TZoomCommands::N28Click);
}

QAction *TZoomCommands::ItemByTag(int tag) const {
    for (QAction *a : group_->actions())
        if (a->data().toInt() == tag) return a;
    return nullptr;
}

void TZoomCommands::NFitScreenClick(QAction *sender) {
    if (sender) RunCommand(sender->data().toInt());
}

void TZoomCommands::RunCommand(int tag) {
    if (flashVisible && flashVisible()) {
        if (flashCommand) flashCommand(tag);
        if (tag == tagZoomOut) MenuZoomOut->setChecked(true);
        return;
    }
    canvas_->BeginUpdate();
    switch (tag) {
    case tagZoomIn: canvas_->ZoomIn(); break;
    case tagZoomOut: canvas_->ZoomOut(); break;
    case tagFitScreen: canvas_->SetViewStyle(ccvsBest); break;
    case tagFitMax: canvas_->SetViewStyle(ccvsFitScreen); break;
    case tagOrigin: canvas_->ShowPicSize(); break;
    case tagFitW: canvas_->SetViewStyle(ccvsFitWidth); break;
    case tagFitH: canvas_->SetViewStyle(ccvsFitHeight); break;
    default: break;
    }
    EnsureFullResolution(false);
    canvas_->EndUpdate(false);
    core_->RefreshTitle();
}

void TZoomCommands::EnsureFullResolution(bool refreshCaption) {
    if (flashVisible && flashVisible()) {
        if (flashFocus) flashFocus();
    } else {
        const TImageCCViewStyle style = canvas_->ViewStyle();
        if (core_->Reduced() && style != ccvsBest && style != ccvsFitScreen) {
            const bool jpegActualSize = style == ccvsPicSize && IsJpegFamily(core_->ShownPath());
            if (jpegActualSize) canvas_->SetZoom(1.0);
            const double zoom = canvas_->Zoom();
            // Show the new size with the pixels at hand while the full decode runs.
            canvas_->EndUpdate(false);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            canvas_->BeginUpdate();
            if (jpegActualSize) canvas_->SetViewStyle(ccvsPicSize);
            core_->ReloadFullResolution();
            // The zoom is relative to the source width: the better picture keeps its size on screen.
            if (canvas_->ViewStyle() == ccvsFree) canvas_->SetZoom(zoom);
            canvas_->EndUpdate(false);
        }
    }
    if (refreshCaption) core_->RefreshTitle();
}

void TZoomCommands::N28Click() {
    switch (canvas_->ViewStyle()) {
    case ccvsFree:
        if (!MenuZoomIn->isChecked() && !MenuZoomOut->isChecked()) MenuZoomIn->setChecked(true);
        break;
    case ccvsBest: MenuFitScreen->setChecked(true); break;
    case ccvsFitScreen: MenuFitMax->setChecked(true); break;
    case ccvsFitWidth: MenuFitW->setChecked(true); break;
    case ccvsFitHeight: MenuFitH->setChecked(true); break;
    case ccvsPicSize: MenuOrigin->setChecked(true); break;
    default: break;
    }
}

void TZoomCommands::UpdateZoomEnabled() {
    MenuZoomIn->setEnabled(canvas_->CanZoomIn());
    MenuZoomOut->setEnabled(canvas_->CanZoomOut());
}

void TZoomCommands::ZoomKey(bool zoomIn) {
    QAction *item = zoomIn ? MenuZoomIn : MenuZoomOut;
    if (item->isEnabled()) NFitScreenClick(item);
}

void TZoomCommands::WheelZoom(bool zoomIn) { RunCommand(zoomIn ? tagZoomIn : tagZoomOut); }
