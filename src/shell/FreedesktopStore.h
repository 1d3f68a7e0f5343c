// The association store on the freedesktop standards: defaults in
// $XDG_CONFIG_HOME/mimeapps.list and the desktop-specific lists beside it,
// the viewer's classes as hidden desktop entries in
// $XDG_DATA_HOME/applications, types from the shared MIME database, backups
// in the viewer's own list.
#pragma once

#include "shell/AssociationStore.h"

class TFreedesktopStore : public TAssociationStore {
public:
    struct TPaths {
        QString ConfigHome, DataHome;
        QStringList ConfigDirs, DataDirs;
        QStringList Desktops;  // lower case, from XDG_CURRENT_DESKTOP
        QString BackupFile;
    };
    // From the environment, backups in the viewer's configuration folder.
    TFreedesktopStore();
    explicit TFreedesktopStore(const TPaths &paths) : paths_(paths) {}
    static TPaths PathsFromEnvironment(const QString &backupFile);

    QStringList TypesOf(const QString &ext) const override;
    QStringList DesktopLayers() const override;
    QString Default(const QString &layer, const QString &type) const override;
    bool SetDefault(const QString &layer, const QString &type, const QString &value) override;
    bool WriteClass(const TClassEntry &entry) override;
    QString ClassProgram(const QString &id) const override;
    bool DeleteClass(const QString &id) override;
    QString Backup(const QString &type, const QString &key) const override;
    bool SetBackup(const QString &type, const QString &key, const QString &value) override;
    QString EffectiveDefault(const QString &type) const override;
    void Changed() override;

    // The text of a class's desktop entry.
    static QString ClassEntryText(const TClassEntry &entry);

private:
    QString listPath(const QString &layer) const;
    QString userEntryPath(const QString &id) const;
    // The installed entry of a desktop ID ("" when none), first match in the data folders.
    QString findEntry(const QString &id) const;
    bool installed(const QString &id) const;

    TPaths paths_;
};
