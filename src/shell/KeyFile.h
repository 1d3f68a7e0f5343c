// A freedesktop key file (mimeapps.list, desktop entries, the viewer's backup
// list) edited in place: lines the viewer does not change stay as they were,
// comments and unknown groups included. Values are the stored text; escapes
// are the caller's affair.
#pragma once

#include <QString>
#include <QStringList>

class TKeyFile {
public:
    TKeyFile() = default;
    // Reads `path`; a missing file reads as empty. A file that exists but
    // can't be read whole as UTF-8 text (or is far too big to be a key file)
    // reads as empty too, and is never written over.
    explicit TKeyFile(const QString &path);

    bool Exists() const { return exists_; }
    bool Unreadable() const { return unreadable_; }
    // True when the group holds the key (an empty value counts).
    bool Has(const QString &group, const QString &key) const;
    QString Value(const QString &group, const QString &key) const;
    void SetValue(const QString &group, const QString &key, const QString &value);
    void Remove(const QString &group, const QString &key);
    QStringList Groups() const;
    QStringList Keys(const QString &group) const;

    QString Text() const;
    void SetText(const QString &text);
    // Writes to a temporary file beside `path` and renames it into place,
    // creating the folder; false when that fails (the old file is whole) or
    // when the file read at construction was unreadable.
    bool Save(const QString &path) const;

private:
    int groupLine(const QString &group) const;
    int keyLine(int groupAt, const QString &key) const;
    int groupEnd(int groupAt) const;

    QStringList lines_;
    bool exists_ = false;
    bool unreadable_ = false;
};
