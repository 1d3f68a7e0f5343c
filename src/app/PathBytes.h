// Path names as the viewer holds them.
//
// A Linux file name is bytes, not text: pictures copied from Windows archives
// often carry GBK names that are not UTF-8. The viewer keeps every path as a
// QString of the UTF-8 decoding of its bytes in which each byte that is not
// part of a valid UTF-8 sequence stands as the lone low surrogate U+DC80..U+DCFF
// (U+DC00 + byte). Valid UTF-8 cannot encode a surrogate, so such a code unit
// always means an escaped byte and every byte sequence survives the trip:
// ToBytes(FromBytes(b)) == b.
//
// Qt's file classes (QFile, QFileInfo, QDir) turn lone surrogates into U+FFFD
// on the way to the system, so a picture path reaches the file system only
// through the calls below. The codec library takes the same form (UTF-16 with
// escaped bytes), so a path goes to it unchanged.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

class QFile;
class QUrl;

namespace PathBytes {

// Bytes (a file name, a path, an argument) to the viewer's form.
QString FromBytes(QByteArrayView bytes);

// The viewer's form back to the bytes the system takes. A path holding a
// surrogate that FromBytes never produces (an unpaired high surrogate, a lone
// one outside U+DC80..U+DCFF) names no file: the result is empty, so every call
// made with it fails.
QByteArray ToBytes(QStringView path);

// A path to show: a name part holding escaped bytes is decoded as GB18030 (a
// superset of GBK) when all of its bytes form valid GB18030; otherwise each
// escaped byte shows as U+FFFD. Never used to reach a file.
QString Readable(QStringView path);

// True when `path` holds at least one escaped byte.
bool HasEscapedBytes(QStringView path);

// The program's arguments (argv[1] onwards) in the viewer's form. The
// application's own argument list decodes them lossily.
QStringList Arguments(int argc, const char *const *argv);

// The local file of a file: URL (a dropped file) from its percent-encoded
// bytes; empty when the URL is not a local file.
QString FromLocalFileUrl(const QUrl &url);

// `path` made absolute against the working folder (read as bytes) and cleaned
// ("a/./b.jpg" is "a/b.jpg"). Text only: nothing needs to exist.
QString Absolute(const QString &path);
// The folder of an absolute path ("/a/b.jpg" -> "/a", "/b.jpg" -> "/").
QString FolderOf(const QString &path);

// ----- file-system calls on the path's bytes -----

struct TFileStat {
    bool exists = false;
    bool isFile = false;  // a regular file (after symbolic links)
    bool isDir = false;
    int64_t size = -1;
    int64_t modifiedNs = 0;  // last modification, ns since the epoch
};

// stat(2), following symbolic links.
TFileStat Stat(const QString &path);
inline bool Exists(const QString &path) { return Stat(path).exists; }
inline bool IsFile(const QString &path) { return Stat(path).isFile; }
inline bool IsDir(const QString &path) { return Stat(path).isDir; }

// The absolute path without symbolic links or "." and ".." (realpath(3));
// empty when it does not resolve.
QString Canonical(const QString &path);

// Opens `file` for reading on the path's bytes: `file` owns the descriptor and
// closes it; read and map work as on a QFile opened by name.
bool OpenForReading(QFile &file, const QString &path);

}  // namespace PathBytes
