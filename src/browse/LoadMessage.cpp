#include "browse/LoadMessage.h"

#include "velaimage.h"

QString LoadMessage(bool ok, int reason) {
    if (ok) return reason == VELA_REASON_PARTIAL ? QStringLiteral("图片不完整，只显示了能解码的部分") : QString();
    const QString head = QStringLiteral("无法显示图片");
    switch (reason) {
    case VELA_REASON_FILE:
        return head + QStringLiteral("：无法读取文件");
    case VELA_REASON_UNSUPPORTED:
        return head + QStringLiteral("：不支持的图片格式");
    case VELA_REASON_DAMAGED:
        return head + QStringLiteral("：文件已损坏");
    case VELA_REASON_TOO_LARGE:
        return head + QStringLiteral("：图片太大");
    case VELA_REASON_NO_MEMORY:
        return head + QStringLiteral("：内存不足");
    case VELA_REASON_ABORTED:
        return head + QStringLiteral("：已取消");
    default:
        // A call the viewer got wrong, or a library that doesn't say: no
        // reason the user could act on.
        return head;
    }
}
