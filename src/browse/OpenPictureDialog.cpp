#include "browse/OpenPictureDialog.h"

#include <QFileDialog>

#include "app/PathBytes.h"
#include "browse/PictureTypes.h"

namespace {

int g_dialogsOpen = 0;

const char *const kTypeNames[kPictureTypeCount] = {
    nullptr,
    "Windows 位图",
    "CompuServe GIF",
    "JPEG 图形",
    "PNG 图形",
    "Targa 图形",
    "PCX 图形",
    "TIFF 图形",
    "Windows 光标",
    "PNM 便携式位图",
    "WBMP 无线位图",
    "JPEG 2000 图形",
    "DCX 多页 PCX",
    "数码相机 RAW",
    "SGI 图形",
    "Kodak Photo CD",
    "Photoshop 图形",
    "Paint Shop Pro 图形",
    "Windows 图元文件",
    "增强型图元文件",
    "Windows 图标",
    "Flash 动画",
    "WebP 图形",
    "AVIF 图形",
    "HEIF/HEIC 图形",
    "JPEG XL 图形",
};

bool isCommon(int type) {
    return type == ptBmp || type == ptGif || type == ptJpeg || type == ptPng || type == ptTiff;
}

QString patterns(const QList<int> &types) {
    QStringList lower, upper;
    for (int t : types)
        for (const QString &e : ExtensionsOfType(t)) {
            lower << u'*' + e;
            upper << u'*' + e.toUpper();
        }
    return (lower + upper).join(u' ');
}

QString filter(const QString &name, const QList<int> &types) {
    return name + QStringLiteral(" (") + patterns(types) + u')';
}

}  // namespace

QStringList OpenDialogFilters() {
    QList<int> common, raw, other;
    for (int t = 1; t < kPictureTypeCount; ++t) {
        if (isCommon(t))
            common << t;
        else if (t == ptCameraRaw)
            raw << t;
        else
            other << t;
    }
    QStringList out;
    out << filter(QStringLiteral("常用图片格式"), common)
        << filter(QStringLiteral("数码相机 RAW 格式"), raw)
        << filter(QStringLiteral("其他图片格式"), other);
    for (int t = 1; t < kPictureTypeCount; ++t) out << filter(QString::fromUtf8(kTypeNames[t]), {t});
    return out;
}

QString RunOpenPictureDialog(QWidget *parent, const QString &startFolder) {
    ++g_dialogsOpen;
    const QString chosen = QFileDialog::getOpenFileName(parent, QStringLiteral("打开图片"), startFolder,
                                                        OpenDialogFilters().join(QStringLiteral(";;")));
    --g_dialogsOpen;
    if (chosen.isEmpty() || !IsPicture(chosen) || !PathBytes::Exists(chosen)) return {};
    return chosen;
}

bool OpenPictureDialogShowing() { return g_dialogsOpen > 0; }
