// Where file associations live, as the association commands see it: per MIME
// type a default in the user's list and in the desktop-specific lists, one
// desktop entry per class of the viewer, and the viewer's own backups. The
// freedesktop implementation works on the user's files; the in-memory one
// serves the tests.
#pragma once

#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// A class of the viewer: one hidden desktop entry that opens one MIME type.
struct TClassEntry {
    QString Id;        // "VelaHaloFile.jpg" (the desktop ID without ".desktop")
    QString Program;   // run with the file as its one argument
    QString Icon;      // a file path or an icon name
    QString MimeType;
};

class TAssociationStore {
public:
    virtual ~TAssociationStore() = default;

    // The MIME types an extension (no dot, lower case) stands for: picture
    // types only (the movie type for swf); never another kind of file that
    // happens to share the extension.
    virtual QStringList TypesOf(const QString &ext) const = 0;

    // The layers holding defaults: "" is the user's mimeapps.list; the others
    // are the desktop-specific lists ("gnome", ...) that exist and override it.
    virtual QStringList DesktopLayers() const = 0;
    // The stored default of a type in a layer ("a.desktop;b.desktop;"), "" when none.
    virtual QString Default(const QString &layer, const QString &type) const = 0;
    // An empty value removes the type's line.
    virtual bool SetDefault(const QString &layer, const QString &type, const QString &value) = 0;

    virtual bool WriteClass(const TClassEntry &entry) = 0;
    // The program that the entry with this desktop ID (no ".desktop") runs;
    // "" when no such entry is installed.
    virtual QString ClassProgram(const QString &id) const = 0;
    virtual bool DeleteClass(const QString &id) = 0;

    // The viewer's backups, per type and key; an empty value removes the key.
    virtual QString Backup(const QString &type, const QString &key) const = 0;
    virtual bool SetBackup(const QString &type, const QString &key, const QString &value) = 0;

    // The desktop ID (no ".desktop") of the entry that opens the type today, as
    // the desktop decides it from every list; "" when none.
    virtual QString EffectiveDefault(const QString &type) const = 0;

    // Called once after a command: caches of the desktop may be refreshed.
    virtual void Changed() = 0;
};

// Everything in maps; the tests fill and inspect them directly.
class TMemoryAssociationStore : public TAssociationStore {
public:
    QMap<QString, QStringList> Types;                   // extension -> types
    QStringList Layers;                                 // desktop layers that exist
    QMap<QPair<QString, QString>, QString> Defaults;    // (layer, type) -> stored value
    QMap<QString, TClassEntry> Classes;                 // id -> entry (ours and others')
    QMap<QPair<QString, QString>, QString> Backups;     // (type, key) -> value
    QMap<QString, QString> SystemDefaults;              // type -> id, below every user layer
    int ChangedCalls = 0;
    QString FailingType;  // SetDefault of this type fails

    QStringList TypesOf(const QString &ext) const override { return Types.value(ext); }
    QStringList DesktopLayers() const override { return Layers; }
    QString Default(const QString &layer, const QString &type) const override;
    bool SetDefault(const QString &layer, const QString &type, const QString &value) override;
    bool WriteClass(const TClassEntry &entry) override;
    QString ClassProgram(const QString &id) const override;
    bool DeleteClass(const QString &id) override;
    QString Backup(const QString &type, const QString &key) const override;
    bool SetBackup(const QString &type, const QString &key, const QString &value) override;
    QString EffectiveDefault(const QString &type) const override;
    void Changed() override { ++ChangedCalls; }
};
