// Handing a picture file to the desktop the user runs as its wallpaper.
//
// Each desktop keeps its wallpaper in its own settings: the GNOME family
// (GNOME, Unity, Budgie, Pantheon) in gsettings org.gnome.desktop.background,
// Cinnamon and MATE in their own gsettings schemas, KDE Plasma in its shell,
// reached through its D-Bus scripting interface, Xfce in xfconf, one property
// per monitor and workspace. Elsewhere feh or xwallpaper paint the X root
// window. Every command goes through TCommandRunner as an argument list.
#pragma once

#include <QByteArray>
#include <QString>

class TCommandRunner;

// The menu's styles: tag mod 3.
enum TWallpaperStyle : int { wsCenter = 0, wsTile = 1, wsStretch = 2 };

enum class TDesktopKind { Gnome, Cinnamon, Mate, Kde, Xfce, Other };

enum class TWallpaperResult {
    Done,
    Failed,       // the desktop's command failed (or the file name can't be told to it)
    Unsupported,  // a desktop we don't know, and neither feh nor xwallpaper is there
};

namespace WallpaperDesktop {

// The desktop from XDG_CURRENT_DESKTOP (a colon list, the first name we know
// wins) or else DESKTOP_SESSION.
TDesktopKind Detect(const QString &currentDesktop, const QString &desktopSession);
TDesktopKind DetectFromEnvironment();

// Sets `file` (an absolute path in the viewer's form) as the wallpaper of
// `desktop` with `style`, through `runner`.
TWallpaperResult Apply(TDesktopKind desktop, const QString &file, int style, TCommandRunner &runner);

// ----- the pieces, public for tests -----
// "file:///..." with every byte of the path other than unreserved characters
// and "/" percent-encoded: a pure ASCII text whatever the name holds.
QByteArray FileUri(const QString &file);
// A GVariant text literal of a string ('...' with \\, \' and control characters
// escaped), as gsettings parses it. `utf8` must be UTF-8.
QByteArray GVariantString(const QByteArray &utf8);
// A JavaScript (JSON) string literal, pure ASCII: quotes, backslashes, control
// characters, U+2028/U+2029 and everything past ASCII are escaped.
QByteArray ScriptString(const QString &text);
// The Plasma shell script that sets `fileUri` with the fill mode of `style` on every desktop.
QByteArray PlasmaScript(const QByteArray &fileUri, int style);

}  // namespace WallpaperDesktop
