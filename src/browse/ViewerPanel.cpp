#include "browse/ViewerPanel.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWheelEvent>

#include "app/PathBytes.h"
#include "browse/DeferredActions.h"
#include "browse/Navigation.h"
#include "browse/OpenPictureDialog.h"
#include "browse/PictureTypes.h"
#include "browse/ViewerCore.h"
#include "controls/ImageCC.h"
#include "view/CounterOverlay.h"
#include "view/Foreground.h"
#include "view/GifPlayer.h"
#include "view/ViewCursors.h"
#include "view/ViewerInput.h"
#include "view/ZoomCommands.h"

namespace {

// The first local file of a drop that is a picture. The URL's own local-file
// form would turn bytes that are not UTF-8 into U+FFFD.
QString firstDroppedPicture(const QList<QUrl> &urls) {
    for (const QUrl &u : urls) {
        const QString path = PathBytes::FromLocalFileUrl(u);
        if (path.isEmpty()) continue;
        if (IsPicture(path) && PathBytes::IsFile(path)) return path;
    }
    return {};
}

}  // namespace

TViewerPanel::TViewerPanel(QWidget *mainWindow) : QWidget(mainWindow) {
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    setPalette(pal);

    canvas_ = new TImageCC(this);
    canvas_->SetMoveStyle(ccmsScroll);
    canvas_->SetOnGetCursor([](uint8_t kind) { return ViewCursorFor(kind); });
    core_ = new TViewerCore(canvas_, mainWindow, this);
    zoom_ = new TZoomCommands(canvas_, core_, this);
    gif_ = new TGifPlayer(canvas_, this);
    counter_ = new TCounterOverlay(this);
    input_ = new TViewerInput(core_, zoom_, canvas_, this);
    timer1_ = new TDeferredActions(core_, this);
    foreground_ = new TForeground(mainWindow);

    connect(canvas_, &TImageCC::ReLoadPic, core_, &TViewerCore::ReloadFullResolution);
    connect(canvas_, &TImageCC::OnMouseDown, this, [this](QMouseEvent *e) {
        if (e->button() == Qt::LeftButton && e->type() == QEvent::MouseButtonPress)
            pressHitKind_ = canvas_->HitTest(int(e->position().x()), int(e->position().y()));
    });
    connect(canvas_, &TImageCC::OnClick, this, [this] {
        // A click beside the picture steps: left of it back, right of it on.
        if (pressHitKind_ == 3) core_->Navigate(navPrevious);
        if (pressHitKind_ == 2) core_->Navigate(navNext);
        pressHitKind_ = 0;
    });

    connect(core_, &TViewerCore::CounterChanged, counter_, [this](const QString &text) {
        counter_->SetText(text);
        counter_->Place(width(), height(), 0);
    });
    connect(core_, &TViewerCore::LoadStarted, counter_, &TCounterOverlay::ShowFor4s);
    connect(core_, &TViewerCore::StopPlayback, gif_, &TGifPlayer::Stop);
    connect(core_, &TViewerCore::AnimationReady, gif_, &TGifPlayer::Start);
    connect(core_, &TViewerCore::ForegroundRequested, foreground_, &TForeground::Bring);

    input_->openDialog = [this] { OpenDialog(); };
    input_->escape = [this] { this->window()->close(); };
    input_->closeWindow = [this] { this->window()->close(); };
    timer1_->openDialog = [this] { OpenDialog(); };
    buildMenu();
}

TViewerPanel::~TViewerPanel() { Shutdown(); }

void TViewerPanel::Shutdown() {
    gif_->Shutdown();
    core_->Shutdown();
}

void TViewerPanel::buildMenu() {
    popMenuAll_ = new QMenu(this);
    QAction *open = popMenuAll_->addAction(QStringLiteral("打开图片\tCtrl+O"));
    connect(open, &QAction::triggered, this, [this] { timer1_->Start(TDeferredActions::daOpenDialog); });
    popMenuAll_->addSeparator();
    struct Nav {
        const char *caption;
        int tag;
    };
    const Nav items[] = {{"第一张\tHome", navFirst},
                         {"上一张\tPage Up", navPrevious},
                         {"下一张\tPage Down", navNext},
                         {"最后一张\tEnd", navLast}};
    for (const Nav &n : items) {
        QAction *a = popMenuAll_->addAction(QString::fromUtf8(n.caption));
        const int tag = n.tag;
        connect(a, &QAction::triggered, this, [this, tag] { core_->Navigate(tag); });
    }
    popMenuAll_->addSeparator();
    popMenuAll_->addMenu(zoom_->ViewMenu());
    popMenuAll_->addSeparator();
    QAction *quit = popMenuAll_->addAction(QStringLiteral("退出\tEsc"));
    connect(quit, &QAction::triggered, this, [this] { window()->close(); });
    connect(popMenuAll_, &QMenu::aboutToShow, this, &TViewerPanel::popMenuAllPopup);
}

void TViewerPanel::popMenuAllPopup() { zoom_->UpdateZoomEnabled(); }

void TViewerPanel::OpenDialog() {
    // The dialog names files by Qt's text form: it can neither start in nor
    // return a folder or file whose name is not UTF-8 (such pictures open by
    // the other ways). It starts in the nearest folder it can name.
    QString start = PathBytes::FolderOf(core_->ShownPath());
    while (PathBytes::HasEscapedBytes(start)) start = PathBytes::FolderOf(start);
    const QString chosen = RunOpenPictureDialog(window(), start);
    if (!chosen.isEmpty()) core_->OpenPath(chosen);
}

bool TViewerPanel::DropUrls(const QList<QUrl> &urls) {
    const QString path = firstDroppedPicture(urls);
    if (path.isEmpty()) return false;
    core_->OpenFile(path);
    return true;
}

// ScrollBoxViewResize: the canvas fills the panel, the counter sits centred at the bottom.
void TViewerPanel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    canvas_->setGeometry(rect());
    counter_->Place(width(), height(), 0);
}

void TViewerPanel::keyPressEvent(QKeyEvent *event) {
    if (input_->KeyDown(event->key(), event->modifiers()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void TViewerPanel::wheelEvent(QWheelEvent *event) {
    if (input_->Wheel(event->angleDelta().y(), event->modifiers(), QDateTime::currentMSecsSinceEpoch()))
        event->accept();
    else
        QWidget::wheelEvent(event);
}

void TViewerPanel::contextMenuEvent(QContextMenuEvent *event) { popMenuAll_->popup(event->globalPos()); }

void TViewerPanel::dragEnterEvent(QDragEnterEvent *event) {
    if (event->mimeData()->hasUrls() && !firstDroppedPicture(event->mimeData()->urls()).isEmpty())
        event->acceptProposedAction();
}

void TViewerPanel::dropEvent(QDropEvent *event) {
    if (event->mimeData()->hasUrls() && DropUrls(event->mimeData()->urls())) event->acceptProposedAction();
}
