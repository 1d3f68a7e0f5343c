// The picture list of the main window: full paths in display order and the
// current index (-1 when none).
//
// The show worker replaces it, the load worker drops vanished entries from it,
// the interface thread navigates in it, and later the strip and the slideshow
// read it, all on different threads: every access goes through one mutex, and
// readers get copies (QStringList copies are shared, so a snapshot is cheap).
#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

class TPictureList {
public:
    int Count() const;
    bool IsEmpty() const { return Count() == 0; }
    // The entry at i, or an empty string when i is out of range.
    QString At(int i) const;
    int IndexOf(const QString &path) const;
    QStringList Paths() const;

    int Index() const;
    void SetIndex(int index);
    QString Current() const;  // At(Index())

    // Replaces the entries and the index together.
    void Assign(const QStringList &paths, int index);
    void Clear() { Assign({}, -1); }

    // Removes the entry at i (when it is still `expected`, so that a list
    // replaced meanwhile is left alone) and clamps the index to the last entry.
    // Returns false when nothing was removed.
    bool RemoveAt(int i, const QString &expected);

    // Path-keyed edits, for changes reported by the folder watch and made by
    // the file commands, which may arrive after the user moved on: they never
    // go by the current index.
    // Removes `path` and keeps the current entry current (the index moves
    // down when an entry before it goes). When the current entry itself goes,
    // the index stays on its successor (clamped to the last entry). Returns
    // the index the entry had, -1 when it was not listed.
    int RemovePath(const QString &path);
    // Renames the entry `from` in place; false when `from` is not listed or
    // `to` is listed already.
    bool RenamePath(const QString &from, const QString &to);
    // Appends `path` unless it is listed; true when it was appended.
    bool AppendIfAbsent(const QString &path);

    // Index brought into the list: past the end becomes 0, negative the last
    // entry (-1 for an empty list). Stores and returns it.
    int WrapIndex();

private:
    mutable QMutex mutex_;
    QStringList paths_;
    int index_ = -1;
};
