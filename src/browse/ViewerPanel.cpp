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
#include <QGuiApplication>

#include "controls/BitmapButton.h"
#include "fileops/MessageBoxes.h"
#include "shell/FolderWatch.h"
#include "view/CounterOverlay.h"
#include "view/Foreground.h"
#include "view/GifPlayer.h"
#include "view/RotateCommands.h"
#include "view/ViewCursors.h"
#include "view/ViewerInput.h"
#include "view/ViewerMenus.h"
#include "view/ViewerMouse.h"
#include "view/WindowModes.h"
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
    watch_ = new TFolderWatch(this);
    TFolderWatch::Attach(watch_, core_);

    modes_ = new TWindowModes(mainWindow, canvas_, zoom_, core_, foreground_, &later_, this);
    rotate_ = new TRotateCommands(canvas_, core_, zoom_, &later_, this);
    mouse_ = new TViewerMouse(canvas_, this, core_, modes_, timer1_, &later_, this);
    menus_ = new TViewerMenus({this, canvas_, core_, zoom_, rotate_, modes_, input_, mouse_, timer1_, &later_}, this);
    wheelClock_.start();

    connect(canvas_, &TImageCC::ReLoadPic, core_, &TViewerCore::ReloadFullResolution);
    connect(core_, &TViewerCore::CounterChanged, counter_, [this](const QString &text) {
        counter_->SetText(text);
        PlaceChildren();
    });
    connect(core_, &TViewerCore::LoadStarted, counter_, &TCounterOverlay::ShowFor4s);
    connect(core_, &TViewerCore::StopPlayback, gif_, &TGifPlayer::Stop);
    connect(core_, &TViewerCore::AnimationReady, gif_, &TGifPlayer::Start);
    connect(core_, &TViewerCore::ForegroundRequested, foreground_, &TForeground::Bring);
    connect(modes_, &TWindowModes::FullScreenChanged, mouse_, &TViewerMouse::FullScreenChanged);
    modes_->placeChildren = [this] { PlaceChildren(); };
    const auto sideArrow = [this](const char *glyph, const char *hint) {
        auto *b = new TBitmapButton(this);
        b->SetTransparent(true);
        b->SetGlyphCount(TBitmapButton::kDefaultGlyphCount);
        b->LoadSvgPicture(QStringLiteral(":/glyphs/%1.svg").arg(QLatin1String(glyph)),
                          QSize(TViewerMouse::kArrowSize * TBitmapButton::kDefaultGlyphCount, TViewerMouse::kArrowSize));
        b->SetHint(QString::fromUtf8(hint));
        return b;
    };
    mouse_->SetSideArrows(sideArrow("arrow-left", "上一张"), sideArrow("arrow-right", "下一张"));

    const auto openDialog = [this] {
        // The window may set its own (it keeps hand-offs out while the dialog is up).
        if (input_->openDialog) input_->openDialog();
    };
    input_->openDialog = [this] { OpenDialog(); };
    input_->enter = [this] { mouse_->DoubleClick(dsWindow); };
    input_->escape = [this] { mouse_->DoubleClick(dsExitItem); };
    input_->closeWindow = [this] { window()->close(); };
    input_->fullScreen = [this] {
        // In full screen Ctrl+F leaves it the way the exit item does.
        if (modes_->FullScreen())
            mouse_->DoubleClick(dsExitItem);
        else
            modes_->EnterFullScreen();
    };
    input_->rotate = [this](int tag) { rotate_->NRotate270Click(tag); };
    input_->about = [this] { AboutBox(); };
    input_->later = [this](TLaterCommand c) { later_.Run(c); };
    input_->deleteEnabled = [this] {
        return later_.deleteEnabled ? later_.deleteEnabled() : !core_->ShownPath().isEmpty();
    };
    input_->SetDeferredActions(timer1_);
    const QString platform = QGuiApplication::platformName();
    input_->SetXkbScanCodes(platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland")));
    mouse_->openDialog = openDialog;
    mouse_->closeWindow = [this] { window()->close(); };
    menus_->about = [this] { AboutBox(); };
    timer1_->openDialog = openDialog;
    timer1_->runViewCommand = [this] { input_->RunDeferredKey(); };
}

TViewerPanel::~TViewerPanel() { Shutdown(); }

void TViewerPanel::Shutdown() {
    gif_->Shutdown();
    core_->Shutdown();
}

QMenu *TViewerPanel::PopMenuAll() const { return menus_->PopMenuAll(); }

QMenu *TViewerPanel::ShortMenu() const { return menus_->ShortMenu(); }

void TViewerPanel::SetSettingsFile(const QString &file) {
    menus_->SetSettingsFile(file);
    modes_->SetSettingsFile(file);
}

void TViewerPanel::AboutBox() {
    MessageBoxes::Information(window(), MessageBoxes::Caption() + QStringLiteral("\n版本 ") +
                                            QLatin1String(VELA_VERSION));
}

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

void TViewerPanel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    PlaceChildren();
}

void TViewerPanel::PlaceChildren() {
    canvas_->setGeometry(rect());
    if (zoom_->flashVisible && zoom_->flashVisible() && zoom_->flashFocus) zoom_->flashFocus();
    mouse_->PlaceArrows();
    counter_->Place(width(), height(), modes_->FullScreen() ? later_.StripHeight() : 0);
    later_.Run(TLaterCommand::PlaceTips);
}

void TViewerPanel::AttachKeysAndWheel(QWidget *w) {
    if (w) w->installEventFilter(this);
}

bool TViewerPanel::eventFilter(QObject *watched, QEvent *event) {
    if (watched == this || !watched->isWidgetType()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel: {
        event->setAccepted(false);
        if (event->type() == QEvent::KeyPress)
            keyPressEvent(static_cast<QKeyEvent *>(event));
        else if (event->type() == QEvent::KeyRelease)
            keyReleaseEvent(static_cast<QKeyEvent *>(event));
        else
            wheelEvent(static_cast<QWheelEvent *>(event));
        return event->isAccepted();
    }
    default: return QWidget::eventFilter(watched, event);
    }
}

void TViewerPanel::keyPressEvent(QKeyEvent *event) {
    if (input_->KeyDown(event->key(), event->modifiers(), event->nativeScanCode(), event->isAutoRepeat()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void TViewerPanel::keyReleaseEvent(QKeyEvent *event) {
    if (input_->KeyUp(event->key(), event->modifiers(), event->nativeScanCode(), event->isAutoRepeat()))
        event->accept();
    else
        QWidget::keyReleaseEvent(event);
}

void TViewerPanel::wheelEvent(QWheelEvent *event) {
    bool handled = false;
    try {
        handled = input_->Wheel(event->angleDelta().y(), event->modifiers(), wheelClock_.elapsed());
    } catch (...) {
        // A failing command must not take the window down from a wheel notch.
        handled = true;
    }
    if (handled)
        event->accept();
    else
        QWidget::wheelEvent(event);
}

void TViewerPanel::mousePressEvent(QMouseEvent *event) {
    mouse_->PanelPress(event);
    QWidget::mousePressEvent(event);
}

void TViewerPanel::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) mouse_->DoubleClick(dsPanel);
}

void TViewerPanel::contextMenuEvent(QContextMenuEvent *event) { ShortMenu()->popup(event->globalPos()); }

void TViewerPanel::dragEnterEvent(QDragEnterEvent *event) {
    if (event->mimeData()->hasUrls() && !firstDroppedPicture(event->mimeData()->urls()).isEmpty())
        event->acceptProposedAction();
}

void TViewerPanel::dropEvent(QDropEvent *event) {
    if (event->mimeData()->hasUrls() && DropUrls(event->mimeData()->urls())) event->acceptProposedAction();
}
