// The wallpaper commands "居中", "平铺" and "拉伸" of the "设为壁纸" menus: the
// picture on screen is scaled to the screen, written to the viewer's own
// wallpaper file and handed to the running desktop (WallpaperDesktop). An
// animated GIF is handed over as the file it is.
#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include "fileops/WallpaperDesktop.h"

class QWidget;
class TViewerCore;

namespace Wallpaper {

// The size the picture w x h is written at on a W x H screen, for `style`:
// centre and tile only ever shrink it to fit inside the screen, stretch makes
// it cover the screen; both keep its proportions. Rounding is to the nearest,
// halves to even. The picture's own size when it is not scaled.
QSize TargetSize(int style, QSize picture, QSize screen);

// n / d rounded to the nearest integer, halves to even (n >= 0, d > 0).
qint64 RoundHalfEven(qint64 n, qint64 d);

// The file name in the cache folder.
inline constexpr char kFileName[] = "VelaWallPaper.bmp";

QString NothingToSetText();
QString UnsupportedDesktopText();
QString FailedText();

}  // namespace Wallpaper

class TWallpaper : public QObject {
    Q_OBJECT

public:
    // `window` parents the message boxes.
    TWallpaper(TViewerCore *core, QWidget *window, QObject *parent = nullptr);

    // MenuClickSetWallPaper: the menu item's tag, taken mod 3 (TWallpaperStyle).
    // Does nothing while a picture is being listed or decoded; tells the user
    // when nothing is on screen or the desktop can't be told.
    void Set(int tag);

    // The folder of the wallpaper file (default: the cache folder) and the
    // desktop (default: from the environment at each command). For tests.
    void SetFolder(const QString &folder) { folder_ = folder; }
    QString FilePath() const;
    void SetDesktop(TDesktopKind kind) { desktop_ = kind; fixedDesktop_ = true; }

private:
    // Writes the scaled picture on screen; false when there is none or it can't be written.
    bool writePicture(int style, const QString &target, bool *nothing);
    void tell(TWallpaperResult result);

    TViewerCore *core_;
    QWidget *window_;
    QString folder_;
    TDesktopKind desktop_ = TDesktopKind::Other;
    bool fixedDesktop_ = false;
};
