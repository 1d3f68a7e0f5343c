// ViewerHandoff: the 1048-byte record a second start hands to the running
// viewer. Little-endian, zero-filled:
//
//   offset    0  520  current path, UTF-16LE, 260 code units
//   offset  520  520  list file path, UTF-16LE, 260 code units
//   offset 1040    4  start mode (int32)
//   offset 1044    4  archiver window handle (int32)
//
// A path field holds at most 260 units of its string (longer strings are cut);
// a string of 259 units or fewer is followed by at least one zero unit, one of
// exactly 260 has none. Reading stops at the first zero unit and never goes
// past the field.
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

QByteArray Encode(const TViewerHandoff &h);
// False (and `out` untouched) unless `size` is exactly kSize.
bool Decode(const char *data, qsizetype size, TViewerHandoff &out);

// A UTF-16LE field of `units` code units: written cut to the field and
// zero-filled; read up to the first zero unit.
void WriteWideField(char *field, int units, const QString &s);
QString ReadWideField(const char *field, int units);

}  // namespace ViewerHandoff
