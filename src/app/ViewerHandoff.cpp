#include "app/ViewerHandoff.h"

#include <QtEndian>

#include <cstring>

namespace ViewerHandoff {

void WriteWideField(char *field, int units, const QString &s) {
    std::memset(field, 0, size_t(units) * 2);
    const qsizetype n = std::min<qsizetype>(s.size(), units);
    for (qsizetype i = 0; i < n; ++i) qToLittleEndian<quint16>(s[i].unicode(), field + 2 * i);
}

QString ReadWideField(const char *field, int units) {
    QString s;
    for (int i = 0; i < units; ++i) {
        const quint16 u = qFromLittleEndian<quint16>(field + 2 * i);
        if (u == 0) break;
        s.append(QChar(char16_t(u)));
    }
    return s;
}

bool FieldTerminated(const char *field, int units) {
    for (int i = 0; i < units; ++i)
        if (qFromLittleEndian<quint16>(field + 2 * i) == 0) return true;
    return false;
}

bool Fits(const TViewerHandoff &h) {
    return h.CurrentPath.size() < kPathUnits && h.ListFilePath.size() < kPathUnits;
}

QByteArray Encode(const TViewerHandoff &h) {
    if (!Fits(h)) return {};
    QByteArray rec(kSize, '\0');
    char *p = rec.data();
    WriteWideField(p, kPathUnits, h.CurrentPath);
    WriteWideField(p + kListPathOffset, kPathUnits, h.ListFilePath);
    qToLittleEndian<qint32>(h.StartMode, p + kStartModeOffset);
    qToLittleEndian<qint32>(h.ArchiverWindow, p + kArchiverWindowOffset);
    return rec;
}

bool Decode(const char *data, qsizetype size, TViewerHandoff &out) {
    if (!data || size != kSize) return false;
    if (!FieldTerminated(data, kPathUnits) || !FieldTerminated(data + kListPathOffset, kPathUnits))
        return false;
    out.CurrentPath = ReadWideField(data, kPathUnits);
    out.ListFilePath = ReadWideField(data + kListPathOffset, kPathUnits);
    out.StartMode = qFromLittleEndian<qint32>(data + kStartModeOffset);
    out.ArchiverWindow = qFromLittleEndian<qint32>(data + kArchiverWindowOffset);
    return true;
}

}  // namespace ViewerHandoff
