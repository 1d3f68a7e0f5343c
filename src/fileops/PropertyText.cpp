#include "fileops/PropertyText.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>

#include "app/PathBytes.h"
#include "browse/PictureTypes.h"

namespace PropertyText {

std::optional<TFileFacts> ReadFileFacts(const QString &path) {
    const QByteArray bytes = PathBytes::ToBytes(path);
    if (bytes.isEmpty()) return std::nullopt;
    struct statx st {};
    // statx, not stat: only it tells the birth time, where the file system keeps one.
    if (::statx(AT_FDCWD, bytes.constData(), 0, STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_TYPE, &st) != 0)
        return std::nullopt;
    if (S_ISDIR(st.stx_mode)) return std::nullopt;
    TFileFacts f;
    const int slash = int(path.lastIndexOf(u'/'));
    f.name = PathBytes::Readable(path.mid(slash + 1));
    f.folder = PathBytes::Readable(path.left(slash + 1));
    f.size = qint64(st.stx_size);
    f.modifiedSecs = st.stx_mtime.tv_sec;
    if ((st.stx_mask & STATX_BTIME) && st.stx_btime.tv_sec != 0) f.createdSecs = st.stx_btime.tv_sec;
    return f;
}

QString SizeText(qint64 s) {
    if (s >= 1 && s <= 1024) return QStringLiteral("%1 Bytes").arg(s);
    if (s > 1024 && s <= 1048575) return QStringLiteral("%1 KB").arg(s / 1024);
    return QString::asprintf("%.2f MB", double(s) / 1048576.0);
}

QString TimeText(qint64 secs) {
    return QDateTime::fromSecsSinceEpoch(secs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString FileRows(const QString &path, const TFileFacts &facts, int width, int height) {
    const QStringView ext = FileExtension(path);
    const QString type = (ext.isEmpty() ? QString() : ext.mid(1).toString()).toUpper();
    return QStringLiteral("文件名=") + facts.name + QStringLiteral("\r\n位置=") + facts.folder +
           QStringLiteral("\r\n类型=") + type + QStringLiteral(" 文件\r\n大小=") + SizeText(facts.size) +
           QStringLiteral("\r\n图像大小=%1X%2").arg(width).arg(height) + QStringLiteral("\r\n创建时间=") +
           (facts.createdSecs ? TimeText(*facts.createdSecs) : QString()) + QStringLiteral("\r\n修改时间=") +
           TimeText(facts.modifiedSecs);
}

QString ReadExifText(const QString &path, TExifGPS &gps) {
    gps = TExifGPS();
    if (!TVelaImageLib::HasEntry("MyReadParametersOfEXIF")) return {};
    QString text;
    switch (PictureTypeOf(path)) {
    case ptJpeg: TVelaImageLib::ReadParametersOfEXIF(text, path, gps); break;
    case ptTiff:
        TVelaImageLib::ReadParametersOfEXIF(text, path, gps);
        // A TIFF without the EXIF parameter block may still have camera tags.
        if (text.isEmpty()) TVelaImageLib::GetRawExifInfo(text, path);
        break;
    case ptCameraRaw: TVelaImageLib::GetRawExifInfo(text, path); break;
    default: break;
    }
    return text;
}

QList<QPair<QString, QString>> SplitRows(const QString &text) {
    QList<QPair<QString, QString>> rows;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.isEmpty()) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            rows.append({line.toString(), QString()});
        else
            rows.append({line.left(eq).toString(), line.mid(eq + 1).toString()});
    }
    return rows;
}

namespace {

bool coordinateOk(const QString &text, double limit) {
    static const QRegularExpression plain(QStringLiteral("^-?[0-9]{1,3}(\\.[0-9]{1,12})?$"));
    if (!plain.match(text).hasMatch()) return false;
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::fabs(v) <= limit;
}

}  // namespace

QUrl MapUrl(const TExifGPS &gps) {
    if (!gps.Valid || !coordinateOk(gps.Latitude, 90.0) || !coordinateOk(gps.Longitude, 180.0)) return {};
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromLatin1(kMapHost));
    url.setPath(QStringLiteral("/maps"));
    // The coordinates as the library wrote them; the check above keeps them to digits, "-" and ".".
    url.setQuery(QStringLiteral("q=") + gps.Latitude + QStringLiteral(",+") + gps.Longitude +
                 QStringLiteral("&spn=0.0,0.0&t=h"));
    return url;
}

}  // namespace PropertyText
