#include "shell/FreedesktopStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

#include "app/AppFolders.h"
#include "shell/ExecLine.h"
#include "shell/KeyFile.h"
#include "shell/PictureMimeTypes.h"

namespace {

const QString kDefaults = QStringLiteral("Default Applications");
const QString kEntryGroup = QStringLiteral("Desktop Entry");

QString envDir(const char *name, const QString &fallback) {
    const QString v = qEnvironmentVariable(name);
    // Relative values are invalid by the base-directory rules and ignored.
    return v.startsWith(u'/') ? v : fallback;
}

QStringList envDirs(const char *name, const QStringList &fallback) {
    QStringList out;
    for (const QString &d : qEnvironmentVariable(name).split(u':', Qt::SkipEmptyParts))
        if (d.startsWith(u'/')) out << d;
    return out.isEmpty() ? fallback : out;
}

QStringList ids(const QString &value) {
    QStringList out;
    for (const QString &part : value.split(u';')) {
        const QString id = part.trimmed();
        if (!id.isEmpty()) out << id;
    }
    return out;
}

// The string escapes of a key file value other than Exec=.
QString escapeValue(const QString &s) {
    QString out = s;
    out.replace(u'\\', QLatin1String("\\\\")).replace(u'\n', QLatin1String("\\n"));
    return out;
}

}  // namespace

TFreedesktopStore::TFreedesktopStore()
    : paths_(PathsFromEnvironment(AppFolders::ConfigFolder() + QStringLiteral("Associations.list"))) {}

TFreedesktopStore::TPaths TFreedesktopStore::PathsFromEnvironment(const QString &backupFile) {
    TPaths p;
    const QString home = QDir::homePath();
    p.ConfigHome = envDir("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    p.DataHome = envDir("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    p.ConfigDirs = envDirs("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")});
    p.DataDirs = envDirs("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
    for (const QString &d : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        p.Desktops << d.toLower();
    p.BackupFile = backupFile;
    return p;
}

QStringList TFreedesktopStore::TypesOf(const QString &ext) const {
    QMimeDatabase db;
    QStringList out;
    const QString ours = PictureMimeTypes::PackageType(ext);
    for (const QMimeType &t : db.mimeTypesForFileName(QStringLiteral("x.") + ext)) {
        if (PictureMimeTypes::IsViewerType(t.name()) && !out.contains(t.name())) out << t.name();
    }
    // The package's type counts once the database knows it (installed), or
    // when it is one the database always had (jfif is image/jpeg).
    if (!ours.isEmpty() && !out.contains(ours) && db.mimeTypeForName(ours).isValid()) out << ours;
    return out;
}

QString TFreedesktopStore::listPath(const QString &layer) const {
    return paths_.ConfigHome + u'/' + (layer.isEmpty() ? QString() : layer + u'-') +
           QStringLiteral("mimeapps.list");
}

QStringList TFreedesktopStore::DesktopLayers() const {
    QStringList out;
    for (const QString &d : paths_.Desktops)
        if (QFileInfo::exists(listPath(d))) out << d;
    return out;
}

QString TFreedesktopStore::Default(const QString &layer, const QString &type) const {
    return TKeyFile(listPath(layer)).Value(kDefaults, type);
}

bool TFreedesktopStore::SetDefault(const QString &layer, const QString &type, const QString &value) {
    TKeyFile f(listPath(layer));
    if (value.isEmpty()) {
        if (!f.Has(kDefaults, type)) return true;
        f.Remove(kDefaults, type);
    } else {
        f.SetValue(kDefaults, type, value);
    }
    return f.Save(listPath(layer));
}

QString TFreedesktopStore::ClassEntryText(const TClassEntry &e) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Halo压缩图片查看器\n"
                          "Exec=%1\n"
                          "Icon=%2\n"
                          "MimeType=%3;\n"
                          "NoDisplay=true\n"
                          "Terminal=false\n")
        .arg(ExecLine::Build(e.Program, QStringLiteral("%f")), escapeValue(e.Icon), e.MimeType);
}

QString TFreedesktopStore::userEntryPath(const QString &id) const {
    return paths_.DataHome + QStringLiteral("/applications/") + id + QStringLiteral(".desktop");
}

bool TFreedesktopStore::WriteClass(const TClassEntry &entry) {
    TKeyFile f;
    f.SetText(ClassEntryText(entry));
    return f.Save(userEntryPath(entry.Id));
}

QString TFreedesktopStore::findEntry(const QString &id) const {
    QStringList roots{paths_.DataHome};
    roots += paths_.DataDirs;
    const QString file = id + QStringLiteral(".desktop");
    // "vendor-name.desktop" may also live as applications/vendor/name.desktop.
    QString nested = file;
    const qsizetype dash = nested.indexOf(u'-');
    if (dash > 0) nested[dash] = u'/';
    for (const QString &root : roots) {
        for (const QString &candidate : {file, nested}) {
            const QString path = root + QStringLiteral("/applications/") + candidate;
            if (QFileInfo(path).isFile()) return path;
        }
    }
    return QString();
}

QString TFreedesktopStore::ClassProgram(const QString &id) const {
    const QString path = findEntry(id);
    if (path.isEmpty()) return QString();
    const TKeyFile f(path);
    if (f.Value(kEntryGroup, QStringLiteral("Hidden")) == QLatin1String("true")) return QString();
    return ExecLine::Program(f.Value(kEntryGroup, QStringLiteral("Exec")));
}

bool TFreedesktopStore::DeleteClass(const QString &id) {
    const QString path = userEntryPath(id);
    return !QFileInfo::exists(path) || QFile::remove(path);
}

QString TFreedesktopStore::Backup(const QString &type, const QString &key) const {
    return TKeyFile(paths_.BackupFile).Value(type, key);
}

bool TFreedesktopStore::SetBackup(const QString &type, const QString &key, const QString &value) {
    TKeyFile f(paths_.BackupFile);
    if (value.isEmpty()) {
        if (!f.Has(type, key)) return true;
        f.Remove(type, key);
    } else {
        f.SetValue(type, key, value);
    }
    return f.Save(paths_.BackupFile);
}

bool TFreedesktopStore::installed(const QString &id) const {
    const QString program = ClassProgram(id);
    if (program.isEmpty()) return false;
    // The desktop skips an entry whose program is not there.
    if (program.contains(u'/')) return QFileInfo(program).isExecutable();
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QString TFreedesktopStore::EffectiveDefault(const QString &type) const {
    // The lookup order of the association lists: per folder, the
    // desktop-specific lists first, then the plain one.
    QStringList folders{paths_.ConfigHome};
    folders += paths_.ConfigDirs;
    folders << paths_.DataHome + QStringLiteral("/applications");
    for (const QString &d : paths_.DataDirs) folders << d + QStringLiteral("/applications");
    for (const QString &folder : folders) {
        QStringList names;
        for (const QString &d : paths_.Desktops) names << d + QStringLiteral("-mimeapps.list");
        names << QStringLiteral("mimeapps.list");
        for (const QString &name : names) {
            const TKeyFile f(folder + u'/' + name);
            if (!f.Exists()) continue;
            for (QString id : ids(f.Value(kDefaults, type))) {
                if (id.endsWith(QLatin1String(".desktop"))) id.chop(8);
                if (installed(id)) return id;
            }
        }
    }
    return QString();
}

void TFreedesktopStore::Changed() {
    // The desktop watches these folders itself; the cache of the MIME types
    // that entries declare is refreshed where the tool is installed.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    const QString apps = paths_.DataHome + QStringLiteral("/applications");
    if (tool.isEmpty() || !QFileInfo(apps).isDir()) return;
    QProcess p;
    p.start(tool, {QStringLiteral("-q"), apps});
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
    }
}
