// The properties and EXIF panel docked at the right of the main window: a
// caption strip " EXIF 照片信息" with its "X", the grid of name and value rows
// (the seven file rows, then the EXIF fields as the codec library names them),
// and the GPS strip that opens the position on a web map.
//
// Unlike a grid without scroll bars, this one shows a vertical scroll bar when
// its rows don't fit, so that the last EXIF rows (the GPS ones among them) can
// be read on a small window; the wheel over it scrolls it then, and otherwise
// goes to the viewer as everywhere else.
#pragma once

#include <QDockWidget>
#include <functional>

#include "imagelib/VelaImageLib.h"

class QFrame;
class QLabel;
class QTableWidget;
class QToolButton;
class QWheelEvent;
class TViewerCore;

class TPropertyPanel : public QDockWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 245;
    static constexpr int kCaptionHeight = 20;
    static constexpr int kRowHeight = 18;
    static constexpr int kNameColumnWidth = 56;
    static constexpr int kValueColumnWidth = 256;
    static constexpr int kGpsHeight = 26;

    TPropertyPanel(TViewerCore *core, QWidget *parent = nullptr);

    // MenuPropertyClick: toggles the panel and refreshes it. Emits
    // ShownChanged (the menus take their check mark from IsShown).
    void Toggle();
    void SetShown(bool shown);
    // The panel's own state: true while shown (even when the window is not visible yet).
    bool IsShown() const { return shown_; }

    // NotebookPropertyPageChanged: rebuilds the rows for the picture on screen.
    // Nothing while hidden. Called after each load and whenever the shown file
    // changed on disk (a turn written to the file, a save over it).
    void Refresh();

    // lblGPSPosClick: opens the map of the last position read, in the browser.
    void OpenMap();

    // The wheel over the panel when the grid has nothing to scroll (the
    // viewer's wheel handler); true when it used the event.
    std::function<bool(QWheelEvent *event)> forwardWheel;

    QTableWidget *Grid() const { return grid_; }
    QFrame *GpsStrip() const { return gpsStrip_; }
    QToolButton *CloseButton() const { return close_; }
    const TExifGPS &Gps() const { return gps_; }
    // The rows shown, "name=value" each (one empty row shows as "=").
    QStringList Rows() const;

signals:
    void ShownChanged(bool shown);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void setRows(const QList<QPair<QString, QString>> &rows);

    TViewerCore *core_;
    QTableWidget *grid_;
    QFrame *gpsStrip_;
    QLabel *gpsLabel_;
    QToolButton *close_;
    TExifGPS gps_;
    bool shown_ = false;
};
