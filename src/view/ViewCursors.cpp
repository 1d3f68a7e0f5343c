#include "view/ViewCursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// A round button with a chevron, drawn once: 32 x 32, hot spot at the centre.
QCursor chevronCursor(bool pointsRight) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(QColor(0, 0, 0, 170));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    QPainterPath chevron;
    if (pointsRight) {
        chevron.moveTo(13, 9);
        chevron.lineTo(20, 16);
        chevron.lineTo(13, 23);
    } else {
        chevron.moveTo(19, 9);
        chevron.lineTo(12, 16);
        chevron.lineTo(19, 23);
    }
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(chevron);
    p.end();
    return QCursor(pm, 16, 16);
}

}  // namespace

QCursor ViewCursorFor(uint8_t hitKind) {
    switch (hitKind) {
    case 1: return QCursor(Qt::OpenHandCursor);  // "crHandMove"
    // Drawn once and kept for the process: a cursor destroyed after the
    // application object would touch a gone platform layer.
    case 2: {
        static const QCursor *next = new QCursor(chevronCursor(true));  // "crNext"
        return *next;
    }
    case 3: {
        static const QCursor *prev = new QCursor(chevronCursor(false));  // "crPrev"
        return *prev;
    }
    default: return QCursor(Qt::ArrowCursor);
    }
}
