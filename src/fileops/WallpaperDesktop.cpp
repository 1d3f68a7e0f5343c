#include "fileops/WallpaperDesktop.h"

#include <QGuiApplication>
#include <QList>
#include <QScreen>

#include "app/CommandRunner.h"
#include "app/PathBytes.h"

namespace {

using Args = QList<QByteArray>;

const QByteArray kGnomeSchema = "org.gnome.desktop.background";
const QByteArray kCinnamonSchema = "org.cinnamon.desktop.background";
const QByteArray kMateSchema = "org.mate.background";
const QByteArray kXfceChannel = "xfce4-desktop";

int normalStyle(int style) { return ((style % 3) + 3) % 3; }

// The viewer scales a stretched wallpaper to cover the screen with its
// proportions kept; a desktop's own "stretch" would then squash it to the
// screen's shape, so "拉伸" maps to the desktops' cover mode (zoom, fill, crop).
QByteArray gsettingsOption(int style) {
    switch (normalStyle(style)) {
    case wsTile: return "wallpaper";
    case wsStretch: return "zoom";
    default: return "centered";
    }
}

// Plasma's image wallpaper takes Qt's Image fill modes.
int plasmaFillMode(int style) {
    switch (normalStyle(style)) {
    case wsTile: return 3;     // Tile
    case wsStretch: return 2;  // PreserveAspectCrop
    default: return 6;         // Pad: centred, unscaled
    }
}

// xfdesktop's image-style values.
int xfceImageStyle(int style) {
    switch (normalStyle(style)) {
    case wsTile: return 2;     // tiled
    case wsStretch: return 5;  // zoomed
    default: return 1;         // centred
    }
}

QByteArray hex(uint v, int digits) { return QByteArray::number(v, 16).rightJustified(digits, '0'); }

bool ok(TCommandRunner &runner, const Args &argv) { return runner.Run(argv).Ok(); }

bool gsettingsHasKey(TCommandRunner &runner, const QByteArray &schema, const QByteArray &key) {
    const TCommandResult r = runner.Run(Args{"gsettings", "list-keys", schema});
    if (!r.Ok()) return false;
    for (const QByteArray &line : r.output.split('\n'))
        if (line.trimmed() == key) return true;
    return false;
}

TWallpaperResult gsettingsUri(TCommandRunner &runner, const QByteArray &schema, const QString &file, int style,
                              bool darkKey) {
    const QByteArray uri = WallpaperDesktop::GVariantString(WallpaperDesktop::FileUri(file));
    // The mode first: changing the picture redraws the desktop, already in the new mode.
    if (!ok(runner, {"gsettings", "set", schema, "picture-options", WallpaperDesktop::GVariantString(gsettingsOption(style))}))
        return TWallpaperResult::Failed;
    if (!ok(runner, {"gsettings", "set", schema, "picture-uri", uri})) return TWallpaperResult::Failed;
    // GNOME 42 and later show picture-uri-dark under the dark style; older schemas lack the key.
    if (darkKey && gsettingsHasKey(runner, schema, "picture-uri-dark") &&
        !ok(runner, {"gsettings", "set", schema, "picture-uri-dark", uri}))
        return TWallpaperResult::Failed;
    return TWallpaperResult::Done;
}

TWallpaperResult mate(TCommandRunner &runner, const QString &file, int style) {
    // MATE stores a path, and gsettings strings are UTF-8: a name with other
    // bytes can't be stored faithfully.
    if (PathBytes::HasEscapedBytes(file)) return TWallpaperResult::Failed;
    if (!ok(runner, {"gsettings", "set", kMateSchema, "picture-options",
                     WallpaperDesktop::GVariantString(gsettingsOption(style))}))
        return TWallpaperResult::Failed;
    if (!ok(runner, {"gsettings", "set", kMateSchema, "picture-filename",
                     WallpaperDesktop::GVariantString(file.toUtf8())}))
        return TWallpaperResult::Failed;
    return TWallpaperResult::Done;
}

TWallpaperResult plasma(TCommandRunner &runner, const QString &file, int style) {
    const QByteArray script = WallpaperDesktop::PlasmaScript(WallpaperDesktop::FileUri(file), style);
    // --print-reply waits for the answer, so a refused script fails the command.
    return ok(runner, {"dbus-send", "--session", "--print-reply", "--type=method_call", "--dest=org.kde.plasmashell",
                       "/PlasmaShell", "org.kde.PlasmaShell.evaluateScript", "string:" + script})
               ? TWallpaperResult::Done
               : TWallpaperResult::Failed;
}

TWallpaperResult xfce(TCommandRunner &runner, const QString &file, int style) {
    // xfconf strings travel over D-Bus, which takes UTF-8 only.
    if (PathBytes::HasEscapedBytes(file)) return TWallpaperResult::Failed;
    const TCommandResult listed = runner.Run(Args{"xfconf-query", "-c", kXfceChannel, "-l"});
    if (!listed.Ok()) return TWallpaperResult::Failed;
    // One "last-image" per monitor and workspace; every one gets the picture,
    // so that it shows whichever workspace is current.
    QList<QByteArray> prefixes;
    for (const QByteArray &raw : listed.output.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("/backdrop/") && line.endsWith("/last-image"))
            prefixes.append(line.left(line.size() - qsizetype(sizeof("last-image") - 1)));
    }
    if (prefixes.isEmpty()) {
        // A desktop never configured has no properties yet: xfdesktop then
        // reads those of workspace 0 of each monitor, by the monitor's name.
        for (QScreen *s : QGuiApplication::screens())
            if (!s->name().isEmpty())
                prefixes.append("/backdrop/screen0/monitor" + s->name().toUtf8() + "/workspace0/");
    }
    if (prefixes.isEmpty()) return TWallpaperResult::Failed;
    const QByteArray path = file.toUtf8();
    const QByteArray mode = QByteArray::number(xfceImageStyle(style));
    for (const QByteArray &p : prefixes) {
        if (!ok(runner, {"xfconf-query", "-c", kXfceChannel, "-p", p + "image-style", "-n", "-t", "int", "-s", mode}))
            return TWallpaperResult::Failed;
        if (!ok(runner, {"xfconf-query", "-c", kXfceChannel, "-p", p + "last-image", "-n", "-t", "string", "-s", path}))
            return TWallpaperResult::Failed;
    }
    return TWallpaperResult::Done;
}

TWallpaperResult rootWindow(TCommandRunner &runner, const QString &file, int style) {
    const QByteArray path = PathBytes::ToBytes(file);
    if (path.isEmpty()) return TWallpaperResult::Failed;
    const int s = normalStyle(style);
    if (runner.Has(QStringLiteral("feh"))) {
        const char *mode = s == wsTile ? "--bg-tile" : s == wsStretch ? "--bg-fill" : "--bg-center";
        return ok(runner, {"feh", mode, path}) ? TWallpaperResult::Done : TWallpaperResult::Failed;
    }
    if (runner.Has(QStringLiteral("xwallpaper"))) {
        const char *mode = s == wsTile ? "--tile" : s == wsStretch ? "--zoom" : "--center";
        return ok(runner, {"xwallpaper", mode, path}) ? TWallpaperResult::Done : TWallpaperResult::Failed;
    }
    return TWallpaperResult::Unsupported;
}

TDesktopKind kindOfName(const QString &name) {
    const QString n = name.trimmed().toLower();
    if (n == u"gnome" || n == u"gnome-classic" || n == u"gnome-flashback" || n == u"unity" || n == u"budgie" ||
        n == u"pantheon")
        return TDesktopKind::Gnome;
    if (n == u"x-cinnamon" || n == u"cinnamon") return TDesktopKind::Cinnamon;
    if (n == u"mate") return TDesktopKind::Mate;
    if (n == u"kde") return TDesktopKind::Kde;
    if (n == u"xfce") return TDesktopKind::Xfce;
    return TDesktopKind::Other;
}

TDesktopKind kindOfSession(const QString &session) {
    const QString s = session.trimmed().toLower();
    if (s.startsWith(u"gnome") || s.startsWith(u"ubuntu") || s.startsWith(u"unity") || s.startsWith(u"budgie") ||
        s.startsWith(u"pantheon"))
        return TDesktopKind::Gnome;
    if (s.startsWith(u"plasma") || s.startsWith(u"kde")) return TDesktopKind::Kde;
    if (s.startsWith(u"xfce") || s.startsWith(u"xubuntu")) return TDesktopKind::Xfce;
    if (s.startsWith(u"cinnamon")) return TDesktopKind::Cinnamon;
    if (s.startsWith(u"mate")) return TDesktopKind::Mate;
    return TDesktopKind::Other;
}

}  // namespace

namespace WallpaperDesktop {

TDesktopKind Detect(const QString &currentDesktop, const QString &desktopSession) {
    for (const QString &name : currentDesktop.split(u':', Qt::SkipEmptyParts)) {
        const TDesktopKind k = kindOfName(name);
        if (k != TDesktopKind::Other) return k;
    }
    return kindOfSession(desktopSession);
}

TDesktopKind DetectFromEnvironment() {
    return Detect(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), qEnvironmentVariable("DESKTOP_SESSION"));
}

TWallpaperResult Apply(TDesktopKind desktop, const QString &file, int style, TCommandRunner &runner) {
    switch (desktop) {
    case TDesktopKind::Gnome: return gsettingsUri(runner, kGnomeSchema, file, style, true);
    case TDesktopKind::Cinnamon: return gsettingsUri(runner, kCinnamonSchema, file, style, false);
    case TDesktopKind::Mate: return mate(runner, file, style);
    case TDesktopKind::Kde: return plasma(runner, file, style);
    case TDesktopKind::Xfce: return xfce(runner, file, style);
    case TDesktopKind::Other: break;
    }
    return rootWindow(runner, file, style);
}

QByteArray FileUri(const QString &file) {
    return "file://" + PathBytes::ToBytes(file).toPercentEncoding("/");
}

QByteArray GVariantString(const QByteArray &utf8) {
    QByteArray out = "'";
    for (const char c : utf8) {
        const uchar u = uchar(c);
        if (c == '\\' || c == '\'') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            out += "\\u" + hex(u, 4);
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

QByteArray ScriptString(const QString &text) {
    QByteArray out = "\"";
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == u'"' || u == u'\\') {
            out += '\\';
            out += char(u);
        } else if (u == u'\n') {
            out += "\\n";
        } else if (u < 0x20 || u >= 0x7F) {
            // Everything else outside printable ASCII, including U+2028 and
            // U+2029, which end a line inside a script.
            out += "\\u" + hex(u, 4);
        } else {
            out += char(u);
        }
    }
    out += '"';
    return out;
}

QByteArray PlasmaScript(const QByteArray &fileUri, int style) {
    return "var uri = " + ScriptString(QString::fromLatin1(fileUri)) +
           ";\n"
           "var all = desktops();\n"
           "for (var i = 0; i < all.length; i++) {\n"
           "    var d = all[i];\n"
           "    d.wallpaperPlugin = \"org.kde.image\";\n"
           "    d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
           "    d.writeConfig(\"Image\", uri);\n"
           "    d.writeConfig(\"FillMode\", " +
           QByteArray::number(plasmaFillMode(style)) +
           ");\n"
           "}\n";
}

}  // namespace WallpaperDesktop
