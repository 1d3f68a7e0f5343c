#include "shell/FileAssociations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "app/AppFolders.h"
#include "app/QuickIni.h"
#include "app/ViewerSettings.h"
#include "shell/AssociationSets.h"
#include "shell/AssociationStore.h"
#include "shell/FreedesktopStore.h"

namespace FileAssociations {

namespace {

QString desktopId(const QString &cls) { return cls + QStringLiteral(".desktop"); }

// The first desktop ID of a stored default, without ".desktop".
QString firstClass(const QString &value) {
    for (const QString &part : value.split(u';')) {
        const QString id = part.trimmed();
        if (!id.isEmpty()) return id.endsWith(QLatin1String(".desktop")) ? id.chopped(8) : id;
    }
    return QString();
}

bool isOurClass(const QString &cls) { return cls.startsWith(QLatin1String("VelaHaloFile.")); }

// Paths of Linux programs are compared as they are (they differ by case);
// a link and its target are the same program.
bool sameProgram(const QString &a, const QString &b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    if (a == b) return true;
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

QString desktopBackupKey(const QString &layer) {
    return QLatin1String(kDesktopBackupKey) + u'.' + layer;
}

}  // namespace

QList<TTypeClass> TypesOfList(const TAssociationStore &store, const QStringList &exts) {
    QList<TTypeClass> out;
    QSet<QString> seen;
    for (const QString &ext : exts) {
        for (const QString &type : store.TypesOf(ext)) {
            if (seen.contains(type)) continue;
            seen.insert(type);
            const QString cls = ClassOfType(store, type);
            out.push_back({type, cls.mid(int(sizeof("VelaHaloFile.")) - 1), cls});
        }
    }
    return out;
}

QString ClassOfType(const TAssociationStore &store, const QString &type) {
    for (const QString &ext : AssociationSets::All())
        if (store.TypesOf(ext).contains(type)) return AssociationSets::ClassOfExtension(ext);
    return QString();
}

bool AssociateType(TAssociationStore &store, const QString &type, const QString &program,
                   const QString &icon, const QString &cls) {
    const QString ours = desktopId(cls) + u';';
    // A desktop-specific list that names a default decides over the user's
    // list: it is taken over too (one that names none is left alone).
    for (const QString &layer : store.DesktopLayers()) {
        const QString current = store.Default(layer, type);
        if (current.isEmpty()) continue;
        if (firstClass(current) != cls &&
            !store.SetBackup(type, desktopBackupKey(layer), current))
            return false;
        if (!store.SetDefault(layer, type, ours)) return false;
    }
    const QString old = store.Default(QString(), type);
    if (!old.isEmpty() && firstClass(old) != cls && !store.SetBackup(type, kBackupKey, old))
        return false;
    if (!store.SetDefault(QString(), type, ours)) return false;
    return store.WriteClass({cls, program, icon.isEmpty() ? program : icon, type});
}

bool RemoveType(TAssociationStore &store, const QString &type, const QString &cls,
                const QString &program) {
    bool ok = true;
    // A desktop-specific list gets its backup back only where it still names
    // this class: a program chosen there since keeps its place. The backup
    // is spent either way.
    for (const QString &layer : store.DesktopLayers()) {
        const QString key = desktopBackupKey(layer);
        const QString backup = store.Backup(type, key);
        if (firstClass(store.Default(layer, type)) == cls)
            ok = store.SetDefault(layer, type, backup) && ok;
        ok = store.SetBackup(type, key, QString()) && ok;
    }
    const QString current = firstClass(store.Default(QString(), type));
    if (current.isEmpty() || !sameProgram(store.ClassProgram(current), program)) return ok;
    const QString backup = store.Backup(type, kBackupKey);
    ok = store.SetBackup(type, kBackupKey, QString()) && ok;
    ok = store.SetDefault(QString(), type, backup) && ok;
    // Only the viewer's own classes are deleted: the entry of the installed
    // program (or another one the user made) runs the viewer too, but is not ours.
    if (isOurClass(current)) ok = store.DeleteClass(current) && ok;
    if (current != cls && isOurClass(cls) && sameProgram(store.ClassProgram(cls), program))
        ok = store.DeleteClass(cls) && ok;
    return ok;
}

QString IconOf(const QString &ext, const QString &iconFolder) {
    const QDir dir(iconFolder);
    const QString own = dir.filePath(QStringLiteral("velaglance-%1.svg").arg(AssociationSets::IconFamily(ext)));
    if (!iconFolder.isEmpty() && QFileInfo::exists(own)) return own;
    const QString none = dir.filePath(QStringLiteral("velaglance-none.svg"));
    if (!iconFolder.isEmpty() && QFileInfo::exists(none)) return none;
    return QStringLiteral("velaglance");
}

QString IconFolderFor(const QString &programFolder) {
    return QDir::cleanPath(programFolder + QStringLiteral("/../share/icons/hicolor/scalable/mimetypes"));
}

void ApplyCommand(TAssociationStore &store, int tag, const QString &program,
                  const QString &iconFolder, const QString &settingsFile) {
    const AssociationSets::TCommand cmd = AssociationSets::CommandOfTag(tag);
    if (cmd.ValidJpg == 0) return;
    {
        TmhQuickIni ini(settingsFile);
        ini.WriteInteger(QString::fromLatin1(SettingsKeys::kCommon),
                         QString::fromLatin1(SettingsKeys::kValidJpg), cmd.ValidJpg);
    }
    const QList<TTypeClass> take = TypesOfList(store, cmd.Associate);
    QSet<QString> taken;
    for (const TTypeClass &t : take) {
        taken.insert(t.Type);
        if (!AssociateType(store, t.Type, program, IconOf(t.Ext, iconFolder), t.Class)) break;
    }
    for (const TTypeClass &t : TypesOfList(store, cmd.Remove)) {
        // A type shared with an extension of the first list stays the viewer's.
        if (taken.contains(t.Type)) continue;
        if (!RemoveType(store, t.Type, t.Class, program)) break;
    }
    store.Changed();
}

QString ReadOpenProgram(const TAssociationStore &store, const QString &ext) {
    for (const QString &type : store.TypesOf(ext)) {
        const QString id = store.EffectiveDefault(type);
        if (!id.isEmpty()) return store.ClassProgram(id);
    }
    return QString();
}

void RunCommand(int tag) {
    TFreedesktopStore store;
    const QString program = QCoreApplication::applicationFilePath();
    ApplyCommand(store, tag, program, IconFolderFor(QFileInfo(program).absolutePath()),
                 AppFolders::SettingsFilePath());
}

}  // namespace FileAssociations
