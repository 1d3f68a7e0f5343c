// ViewerHandoff: the 1048-byte record a second start hands to the running
// viewer. Little-endian, zero-filled:
//
//   offset    0  520  current path, UTF-16LE, 260 code units
//   offset  520  520  list file path, UTF-16LE, 260 code units
//   offset 1040    4  start mode (int32)
//   offset 1044    4  archiver window handle (int32)
//
// A path field holds its string and at least one zero unit, so a path of 260
// units or more does not fit. Such a path is never handed over cut (a cut path
// names another file or folder): the sender opens it in a window of its own,
// and a receiver refuses a record with a field that has no zero unit.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

struct TViewerHandoff {
    QString CurrentPath;
    QString ListFilePath;
    int32_t StartMode = 2;
    int32_t ArchiverWindow = 0;
};

namespace ViewerHandoff {

inline constexpr int kSize = 1048;
inline constexpr int kPathUnits = 260;
inline constexpr int kListPathOffset = 520;
inline constexpr int kStartModeOffset = 1040;
inline constexpr int kArchiverWindowOffset = 1044;

// True when both paths fit their fields with a terminating zero unit.
bool Fits(const TViewerHandoff &h);
// The record, or an empty array when the paths don't fit.
QByteArray Encode(const TViewerHandoff &h);
// False (and `out` untouched) unless `size` is exactly kSize and both path
// fields end inside the field.
bool Decode(const char *data, qsizetype size, TViewerHandoff &out);

// A UTF-16LE field of `units` code units: written cut to the field and
// zero-filled; read up to the first zero unit.
void WriteWideField(char *field, int units, const QString &s);
QString ReadWideField(const char *field, int units);
// True when the field holds a zero unit.
bool FieldTerminated(const char *field, int units);

}  // namespace ViewerHandoff
