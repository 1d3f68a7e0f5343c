#include "browse/ViewerTitle.h"

#include "app/PathBytes.h"
#include "browse/PictureTypes.h"

const QString kViewerAppTitle = QStringLiteral("Halo压缩图片查看器");

QString CaptionFileName(const QString &shownPath) {
    const qsizetype slash = shownPath.lastIndexOf(u'/');
    // A name that is not UTF-8 (a GBK name from a Windows archive) shows decoded.
    const QString name = PathBytes::Readable(QStringView(shownPath).mid(slash + 1));
    constexpr qsizetype kLongest = 65, kKept = 60;
    if (name.size() <= kLongest) return name;
    qsizetype kept = kKept;
    // Never cut between the two halves of a character outside the basic plane.
    if (name[kept - 1].isHighSurrogate()) --kept;
    return name.left(kept) + QStringLiteral("..") + FileExtension(name).toString();
}

QString ViewerCaption(const QString &shownPath) {
    if (shownPath.isEmpty()) return kViewerAppTitle;
    return CaptionFileName(shownPath) + QStringLiteral(" - ") + kViewerAppTitle;
}

QString CounterText(int index, int count) {
    if (count <= 0) return QStringLiteral(" 0 / 0 ");
    return QStringLiteral(" %1 / %2 ").arg(index + 1).arg(count);
}
