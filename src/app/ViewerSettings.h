// The keys of the viewer's settings file and the groups of them read when the
// main window is created and written at shutdown. Each call opens the file
// through its own short-lived TmhQuickIni.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

namespace SettingsKeys {
inline constexpr char kCommon[] = "Common";
inline constexpr char kValidJpg[] = "ValidJpg";  // int 0: 1 = re-check the .jpg association at start
inline constexpr char kWheelAct[] = "WheelAct";  // int 0: 1 = the wheel zooms, else it changes picture
inline constexpr char kDblAct[] = "DblAct";      // int 1: double-click behaviour 0, 1 or 2
inline constexpr char kHideTips[] = "HideTips";  // bool 0: the tips window was shown once
inline constexpr char kBrowser[] = "Browser";
inline constexpr char kCycview[] = "Cycview";    // bool 1: browsing wraps around
inline constexpr char kGlance[] = "Glance";
inline constexpr char kViewExif[] = "ViewExif";  // bool 0: property panel visible
inline constexpr char kMaxed[] = "Maxed";        // bool 0: start maximised
inline constexpr char kWidth[] = "Width";
inline constexpr char kHeight[] = "Height";
inline constexpr char kLeft[] = "Left";
inline constexpr char kTop[] = "Top";
inline constexpr char kQuality[] = "Quality";    // int 3: save quality level 0..5
inline constexpr char kBTop[] = "bTop";          // bool 0: always on top
inline constexpr char kFullMemMB[] = "FullMemMB";  // int 0: memory for a full decode, 0 = half the machine's
inline constexpr char kSelPath[] = "SelPath";
inline constexpr char kLastSel[] = "LastSel";    // string: last folder chosen for copy/move
inline constexpr char kColorManaged[] = "ColorManaged";  // bool 1: pictures' colour profiles are applied
}  // namespace SettingsKeys

// What the main window reads when it is created.
struct TMainWindowSettings {
    int WheelAct = 0;
    int DblAct = 1;
    bool Cycview = true;
    bool ViewExif = false;
    bool Maxed = false;
    QRect Bounds;  // Left, Top, Width, Height: usable on the current screens
    int Quality = 3;
    bool AlwaysOnTop = false;
    int FullMemMB = 0;
};

// What shutdown writes.
struct TShutdownSettings {
    bool ViewExif = false;
    bool Maxed = false;   // the window state was not normal
    QRect NormalBounds;   // written only when not maximised
    int Quality = 3;
};

namespace ViewerSettings {

// `createdSize` is the window's size as created; `primaryScreen` the primary
// screen's geometry, `screens` the available areas of all screens.
TMainWindowSettings ReadMainWindow(const QString &iniFile, QSize createdSize,
                                   const QRect &primaryScreen, const QList<QRect> &screens);
void WriteShutdown(const QString &iniFile, const TShutdownSettings &s);
int ReadValidJpg(const QString &iniFile);
// Whether pictures with a colour profile are converted for the display
// ([Glance] ColorManaged, on unless set to 0).
bool ReadColorManaged(const QString &iniFile);

}  // namespace ViewerSettings
