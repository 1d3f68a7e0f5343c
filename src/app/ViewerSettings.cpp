#include "app/ViewerSettings.h"

#include "app/QuickIni.h"
#include "app/WindowBounds.h"

using namespace SettingsKeys;

namespace {
QString s(const char *latin1) { return QString::fromLatin1(latin1); }
}  // namespace

namespace ViewerSettings {

TMainWindowSettings ReadMainWindow(const QString &iniFile, QSize createdSize,
                                   const QRect &primaryScreen, const QList<QRect> &screens) {
    TmhQuickIni ini(iniFile);
    TMainWindowSettings r;
    r.WheelAct = ini.ReadInteger(s(kCommon), s(kWheelAct), 0);
    r.DblAct = ini.ReadInteger(s(kCommon), s(kDblAct), 1);
    r.Cycview = ini.ReadBool(s(kBrowser), s(kCycview), true);
    r.ViewExif = ini.ReadBool(s(kGlance), s(kViewExif), false);
    r.Maxed = ini.ReadBool(s(kGlance), s(kMaxed), false);
    // The size is brought into range first, so that the default position
    // centres the window that will actually be shown.
    const QSize size = WindowBounds::ClampSize(
        QSize(ini.ReadInteger(s(kGlance), s(kWidth), createdSize.width()),
              ini.ReadInteger(s(kGlance), s(kHeight), createdSize.height())),
        primaryScreen, screens);
    const QRect centred = WindowBounds::Centred(size, primaryScreen);
    const int left = ini.ReadInteger(s(kGlance), s(kLeft), centred.left());
    const int top = ini.ReadInteger(s(kGlance), s(kTop), centred.top());
    r.Bounds = WindowBounds::Usable(QRect(QPoint(left, top), size), primaryScreen, screens);
    // The save dialog indexes a table of six levels with it.
    r.Quality = ini.ReadInteger(s(kGlance), s(kQuality), 3);
    if (r.Quality < 0 || r.Quality > 5) r.Quality = 3;
    r.AlwaysOnTop = ini.ReadBool(s(kGlance), s(kBTop), false);
    r.FullMemMB = ini.ReadInteger(s(kGlance), s(kFullMemMB), 0);
    return r;
}

void WriteShutdown(const QString &iniFile, const TShutdownSettings &st) {
    TmhQuickIni ini(iniFile);
    ini.WriteBool(s(kGlance), s(kViewExif), st.ViewExif);
    ini.WriteBool(s(kGlance), s(kMaxed), st.Maxed);
    if (!st.Maxed) {
        ini.WriteInteger(s(kGlance), s(kWidth), st.NormalBounds.width());
        ini.WriteInteger(s(kGlance), s(kHeight), st.NormalBounds.height());
        ini.WriteInteger(s(kGlance), s(kLeft), st.NormalBounds.left());
        ini.WriteInteger(s(kGlance), s(kTop), st.NormalBounds.top());
    }
    ini.WriteInteger(s(kGlance), s(kQuality), st.Quality);
}

int ReadValidJpg(const QString &iniFile) {
    TmhQuickIni ini(iniFile);
    return ini.ReadInteger(s(kCommon), s(kValidJpg), 0);
}

bool ReadColorManaged(const QString &iniFile) {
    TmhQuickIni ini(iniFile);
    return ini.ReadBool(s(kGlance), s(kColorManaged), true);
}

}  // namespace ViewerSettings
