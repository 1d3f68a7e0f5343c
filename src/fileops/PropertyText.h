// The content of the properties and EXIF panel, without the widgets: the seven
// file rows, the EXIF text of the picture (the reader chosen by its type), the
// lines split into name and value, and the map address of a GPS position.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

#include "imagelib/VelaImageLib.h"

namespace PropertyText {

// What the panel shows of the file itself.
struct TFileFacts {
    QString name;    // file-name part, readable form
    QString folder;  // folder part with a trailing "/", readable form
    qint64 size = 0;
    std::optional<qint64> createdSecs;  // birth time, where the file system records one
    qint64 modifiedSecs = 0;
};

// The facts of `path` (the viewer's form); nothing when it is not there.
std::optional<TFileFacts> ReadFileFacts(const QString &path);

// "%d Bytes" up to 1024 bytes, "%d KB" up to 1048575, else "%.2f MB" (an empty
// file too). The full 64-bit size: a file of 4 GiB + 100 bytes is 4096.00 MB.
QString SizeText(qint64 bytes);

// Seconds since the epoch as local "yyyy-mm-dd hh:nn:ss".
QString TimeText(qint64 secs);

// The seven rows, "文件名=...\r\n位置=...\r\n...\r\n修改时间=...", the extension
// taken from `path`, the pixel size as recorded at load. A file system without
// creation times leaves that value empty.
QString FileRows(const QString &path, const TFileFacts &facts, int width, int height);

// ReadExifText: the library's EXIF text for `path` by its picture type (JPEG:
// the EXIF reader; TIFF: the EXIF reader, else the raw reader; camera RAW: the
// raw reader; other types: none) and the GPS position it found. Empty, and gps
// cleared, when the library lacks its EXIF reader.
QString ReadExifText(const QString &path, TExifGPS &gps);

// Lines "name=value" into rows: the name is the text before the first "=", the
// value the rest; a line without "=" is all name. Empty lines give no rows.
QList<QPair<QString, QString>> SplitRows(const QString &text);

// The web map's page of the position, or an empty URL when the position is not
// valid or a coordinate is not a plain decimal number in range (latitude within
// ±90, longitude within ±180): text read from a file never shapes the address.
QUrl MapUrl(const TExifGPS &gps);
inline constexpr char kMapHost[] = "maps.google.com";

}  // namespace PropertyText
