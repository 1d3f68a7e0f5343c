// The "文件关联" commands: make the viewer the default program of picture
// types, and undo it with the earlier defaults restored, over any
// TAssociationStore.
//
// Defaults are per MIME type here, and several extensions can share a type
// (jpg, jpeg, jpe): each type is handled once, by the class named after the
// first extension of the full list that maps to it, so a shared type never
// backs up the viewer's own class and never leaves a class behind.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TAssociationStore;

namespace FileAssociations {

// Backup keys: the user's list, and a desktop-specific list (+ "." + layer).
inline constexpr char kBackupKey[] = "VelaBakHalo";
inline constexpr char kDesktopBackupKey[] = "ProgidVelaBak";

struct TTypeClass {
    QString Type;
    QString Ext;    // the extension the class is named after
    QString Class;  // "VelaHaloFile." + Ext
};

// The types of `exts`, each once, in the order of their first extension.
QList<TTypeClass> TypesOfList(const TAssociationStore &store, const QStringList &exts);

// The class of the viewer for a type ("" when no extension of the sets maps to it).
QString ClassOfType(const TAssociationStore &store, const QString &type);

// Makes `cls` (running `program`, shown with `icon`) the default of `type` in
// every layer that decides it, keeping what was there in the backups.
bool AssociateType(TAssociationStore &store, const QString &type, const QString &program,
                   const QString &icon, const QString &cls);
// Puts back the backups of `type` where the viewer's class is still the
// default; a type that another program has taken since is left alone.
bool RemoveType(TAssociationStore &store, const QString &type, const QString &cls,
                const QString &program);

// The icon of an extension's class: "velaglance-<family>.svg" in `iconFolder`,
// else "velaglance-none.svg" there, else the program's theme icon name.
QString IconOf(const QString &ext, const QString &iconFolder);
// Where the per-type icons are, seen from the program's folder: the build tree
// and an installed prefix put them at the same place.
QString IconFolderFor(const QString &programFolder);

// Applies the command of a tag (0..3): writes "ValidJpg" to `settingsFile`,
// associates the types of the command's first list, removes those of the
// second (except types the first list just took), then tells the desktop. A
// failing type ends that list's loop.
void ApplyCommand(TAssociationStore &store, int tag, const QString &program,
                  const QString &iconFolder, const QString &settingsFile);

// The program that opens files of an extension today ("" when none).
QString ReadOpenProgram(const TAssociationStore &store, const QString &ext);

// The running program, and the command with it (the callable entry of the menu).
void RunCommand(int tag);

}  // namespace FileAssociations
