// Where the strip sits: docked below the picture in a window, or, in full
// screen, laid over the bottom of the picture and shown only while the
// pointer is over that band (hidden, it decodes nothing).
#pragma once

#include <QObject>

class QBoxLayout;
class QWidget;
class TfrmViewBanner;

class TStripDock : public QObject {
    Q_OBJECT

public:
    // `view` is the picture area the strip docks under (a member of `layout`)
    // and lies over in full screen; `pointerSource` reports the pointer's moves
    // over it (the canvas, which tracks the mouse).
    TStripDock(TfrmViewBanner *strip, QWidget *view, QWidget *pointerSource, QBoxLayout *layout,
               QObject *parent = nullptr);

    void SetFullScreen(bool on);
    bool FullScreen() const { return fullScreen_; }
    // Full screen: the pointer at `y` in the view shows or hides the strip.
    void PointerAt(int y);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    TfrmViewBanner *strip_;
    QWidget *view_;
    QWidget *pointerSource_;
    QBoxLayout *layout_;
    bool fullScreen_ = false;
};
