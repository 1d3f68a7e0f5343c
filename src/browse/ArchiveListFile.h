// The archiver's list file: which pictures of an archive the viewer browses.
//
//   [files]
//   a.jpg
//   sub/b.png
//   [param]
//   current=K
//   handle=H
//
// Read as Unicode text with byte-order-mark detection (like the settings file).
// Everything up to "[files]" is dropped; the lines below "[param]" are the
// parameters ("current" gives the current index, "handle" the archiver's
// handle, each the integer after "="), the lines between are the item names
// relative to the extraction folder, in archive order. A list is accepted when
// the index is 0 or more, the handle not 0 and at least one name remains.
//
// Beyond that rule a list is checked field by field, because its names become
// paths the archiver writes to and the viewer later treats as its own files:
//  - a list without "[param]" is rejected: the parameter scan would otherwise
//    run through the names and eat any name containing "current" or "handle";
//  - a name that is absolute, has an empty, "." or ".." component, or holds a
//    control character (NUL included) is dropped, as is a repeated name;
//  - every name keeps its position in the list as its archive index, so that
//    dropped names and later list edits never shift the index the archiver is
//    asked for.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>

struct TArchiveList {
    QStringList Names;
    QList<int> Indices;  // archive index of each name
    int Current = -1;
    int32_t Handle = 0;
    bool Accepted = false;
    QString Rejection;  // why it was not accepted
};

namespace ArchiveListFile {

// Lists are small: past these the file is refused rather than read.
inline constexpr qint64 kMaxBytes = 32 * 1024 * 1024;
inline constexpr int kMaxNames = 200000;

TArchiveList Parse(const QByteArray &bytes);
// Reads and parses the file (a regular file of at most kMaxBytes).
TArchiveList Read(const QString &path);

// A name that stays inside the folder it is joined to.
bool SafeName(const QString &name);

// The bytes the archiver writes: UTF-16LE with a mark, CR LF after every line.
QByteArray Serialise(const QStringList &names, int current, int32_t handle);

// The extraction folder (with its trailing "/") and the item's name for the
// path the list came with: the path minus the list's current name when it ends
// with it (an item in a subfolder of the archive), else split at the last "/".
void SplitCurrentPath(const QString &path, const TArchiveList &list, QString &folder, QString &name);

}  // namespace ArchiveListFile
