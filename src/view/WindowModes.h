// The main window's presentation: windowed or full screen, always on top, and
// the window's normal bounds.
//
// Full screen is the window manager's full-screen state: it puts the window
// above panels and gives a maximised window back maximised. The normal bounds
// are followed on every move and resize of a normal window, so that a restore
// and the settings written at shutdown use where the window was last, and
// quitting from full screen stores the window as it was before.
//
// Always on top is a window flag of its own that full screen leaves alone, so
// the window stays on top exactly while "总在最前" is checked.
#pragma once

#include <QObject>
#include <QRect>
#include <functional>

class QWidget;
class TForeground;
class TImageCC;
class TViewerCore;
class TZoomCommands;
struct TLaterHooks;

class TWindowModes : public QObject {
    Q_OBJECT

public:
    TWindowModes(QWidget *window, TImageCC *canvas, TZoomCommands *zoom, TViewerCore *core,
                 TForeground *foreground, TLaterHooks *later, QObject *parent = nullptr);

    // Where "bTop" is written (empty: nowhere).
    void SetSettingsFile(const QString &file) { settingsFile_ = file; }

    // ----- full screen -----
    bool FullScreen() const { return fullScreen_; }
    // MenuFullScreenClick: enters full screen, or leaves it when in it.
    void MenuFullScreenClick();
    void EnterFullScreen();
    void LeaveFullScreen();
    // The view panel re-places its children after a change of mode.
    std::function<void()> placeChildren;

    // ----- always on top -----
    bool AlwaysOnTop() const { return onTop_; }
    // MenuTopClick: toggles, applies and writes "bTop".
    void MenuTopClick();
    // Applies without writing (the stored choice at creation).
    void SetAlwaysOnTop(bool on);

    // ----- bounds -----
    // The window's last normal position and size (frame position, client size).
    QRect NormalBounds() const;
    void SetNormalBounds(const QRect &r) { normalBounds_ = r; }
    // What shutdown stores as "Maxed": in full screen, the state before it.
    bool StoredMaximised() const;

signals:
    void FullScreenChanged(bool on);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyNormalBounds();

    QWidget *window_;
    TImageCC *canvas_;
    TZoomCommands *zoom_;
    TViewerCore *core_;
    TForeground *foreground_;
    TLaterHooks *later_;
    QString settingsFile_;
    bool fullScreen_ = false;
    bool maximisedBefore_ = false;
    bool onTop_ = false;
    QRect normalBounds_;
};
