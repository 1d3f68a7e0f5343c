// The version a companion library carries in its ELF package-metadata note
// (section ".note.package", owner "FDO", type 0xcafe1a7e, a JSON object with a
// "version" field), read from the file as data: the file is never loaded, so
// none of its code runs. Every offset and size read from the file is checked
// against the file and against small caps before anything is read.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace ElfPackageNote {

// Reads `size` bytes at `offset` into `out`; false when they are not there.
using ReadAt = std::function<bool(quint64 offset, quint64 size, QByteArray &out)>;

// The note's JSON text from an ELF file of `fileSize` bytes (32 or 64 bits,
// either byte order); empty when there is none.
QByteArray MetadataOf(const ReadAt &read, quint64 fileSize);
// "%d.%d.%d.%d" of the JSON's "version" ("1.2" gives "1.2.0.0"; each part's
// leading digits count); empty when there is no usable version.
QString VersionFromMetadata(const QByteArray &json);

// The two together, on a file or on bytes in memory.
QString VersionOfFile(const QString &path);
QString VersionOfImage(const QByteArray &image);

}  // namespace ElfPackageNote
