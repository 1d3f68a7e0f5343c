// Where the strip sits: docked below the picture in a window; in full screen
// laid over the bottom of the picture and shown only while the pointer is
// near that edge (the view's mouse handling says when). Hidden, it decodes
// nothing.
#pragma once

#include <QObject>

class QBoxLayout;
class QWidget;
class TfrmViewBanner;

class TStripDock : public QObject {
    Q_OBJECT

public:
    // `view` is the picture area the strip docks under (a member of `layout`)
    // and lies over in full screen.
    TStripDock(TfrmViewBanner *strip, QWidget *view, QBoxLayout *layout, QObject *parent = nullptr);

    // Full screen began (the strip leaves the layout), or the pointer left the bottom edge.
    void Hide();
    // Full screen: the pointer came near the bottom edge.
    void Show();
    // Full screen ended: back below the picture.
    void Restore();
    bool Undocked() const { return undocked_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    TfrmViewBanner *strip_;
    QWidget *view_;
    QBoxLayout *layout_;
    bool undocked_ = false;
};
