// The view panel of the main window: the canvas filling it, the position
// counter over it, and the parts that act on them (the viewer core, the sizing
// commands, the GIF player, keys and wheel, the deferred-action timer, the
// context menu, dropped files). The main window embeds one and forwards to it.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include "view/LaterCommands.h"

class QMenu;
class TCounterOverlay;
class TDeferredActions;
class TFolderWatch;
class TForeground;
class TGifPlayer;
class TImageCC;
class TRotateCommands;
class TViewerCore;
class TViewerInput;
class TViewerMenus;
class TViewerMouse;
class TWindowModes;
class TZoomCommands;

class TViewerPanel : public QWidget {
    Q_OBJECT

public:
    explicit TViewerPanel(QWidget *mainWindow);
    ~TViewerPanel() override;

    TImageCC *Canvas() const { return canvas_; }
    TViewerCore *Core() const { return core_; }
    TZoomCommands *Zoom() const { return zoom_; }
    TGifPlayer *Gif() const { return gif_; }
    TCounterOverlay *Counter() const { return counter_; }
    TViewerInput *Input() const { return input_; }
    TDeferredActions *Timer1() const { return timer1_; }
    TForeground *Foreground() const { return foreground_; }
    TWindowModes *Modes() const { return modes_; }
    TRotateCommands *Rotate() const { return rotate_; }
    TViewerMouse *Mouse() const { return mouse_; }
    TViewerMenus *Menus() const { return menus_; }
    // The full menu (the strip's menu button) and the short one (a right click).
    QMenu *PopMenuAll() const;
    QMenu *ShortMenu() const;
    // Commands done by other parts, and what the viewing commands ask of them.
    TLaterHooks &Later() { return later_; }

    // Where the habits of the menus and "bTop" are written (empty: nowhere).
    void SetSettingsFile(const QString &file);
    // The about box ("关于", F1).
    void AboutBox();
    // ScrollBoxViewResize: the canvas, the side arrows, the counter and the tips
    // window follow the panel's size (and, in full screen, the strip's height).
    void PlaceChildren();
    TFolderWatch *Watch() const { return watch_; }
    // Keys and the wheel on `w` (the property panel's grid) act as on the
    // view: bound keys and handled wheel turns never reach `w` itself.
    void AttachKeysAndWheel(QWidget *w);

    // Runs the open dialog ("打开图片"); a chosen picture goes to OpenPath.
    void OpenDialog();
    // The first dropped name that is a picture goes to OpenFile. True when one did.
    bool DropUrls(const QList<QUrl> &urls);
    // Stops the workers and playback; the panel shows nothing new afterwards.
    void Shutdown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    TImageCC *canvas_;
    TViewerCore *core_;
    TZoomCommands *zoom_;
    TGifPlayer *gif_;
    TCounterOverlay *counter_;
    TViewerInput *input_;
    TDeferredActions *timer1_;
    TForeground *foreground_;
    TLaterHooks later_;
    TWindowModes *modes_;
    TRotateCommands *rotate_;
    TViewerMouse *mouse_;
    TViewerMenus *menus_;
    QElapsedTimer wheelClock_;  // monotonic: a clock change must not stall the wheel
    TFolderWatch *watch_;
};
