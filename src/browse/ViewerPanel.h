// The view panel of the main window: the canvas filling it, the position
// counter over it, and the parts that act on them (the viewer core, the sizing
// commands, the GIF player, keys and wheel, the deferred-action timer, the
// context menu, dropped files). The main window embeds one and forwards to it.
#pragma once

#include <QWidget>

class QMenu;
class TCounterOverlay;
class TDeferredActions;
class TForeground;
class TGifPlayer;
class TImageCC;
class TViewerCore;
class TViewerInput;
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
    QMenu *PopMenuAll() const { return popMenuAll_; }

    // Runs the open dialog ("打开图片"); a chosen picture goes to OpenPath.
    void OpenDialog();
    // The first dropped name that is a picture goes to OpenFile. True when one did.
    bool DropUrls(const QList<QUrl> &urls);
    // Stops the workers and playback; the panel shows nothing new afterwards.
    void Shutdown();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildMenu();
    void popMenuAllPopup();

    TImageCC *canvas_;
    TViewerCore *core_;
    TZoomCommands *zoom_;
    TGifPlayer *gif_;
    TCounterOverlay *counter_;
    TViewerInput *input_;
    TDeferredActions *timer1_;
    TForeground *foreground_;
    QMenu *popMenuAll_ = nullptr;
    uint8_t pressHitKind_ = 0;  // hit kind at the last left press on the canvas
};
