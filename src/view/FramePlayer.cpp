#include "view/FramePlayer.h"

#include <QEvent>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "browse/PictureLoader.h"
#include "browse/PictureTypes.h"
#include "browse/ViewerCore.h"
#include "controls/ImageCC.h"
#include "imagelib/Bitmap24.h"
#include "view/ZoomCommands.h"

namespace {

struct TZoneRow {
    QRect rect;  // left, top, right and bottom exclusive, as QRect(left, top, w, h)
    const char *hint;
    int tag;  // frame tag run by the zone; -1 for the drag handle
};

// Columns 22, 41, 60, 79, 98 and row 21 fall between zones on purpose: a
// press there does nothing, so a slightly missed click is not a step.
const TZoneRow kZones[TFramePlayer::kZoneCount] = {
    {QRect(0, 0, 22, 21), "按鼠标左键移动", -1},
    {QRect(23, 0, 18, 21), "第一帧", ftFirst},
    {QRect(42, 0, 18, 21), "上一帧", ftPrevious},
    {QRect(61, 0, 18, 21), "下一帧", ftNext},
    {QRect(80, 0, 18, 21), "最后一帧", ftLast},
};

constexpr int kMargin = 8;  // the bar's first place: this far from the bottom-left corner

// A triangle pointing left or right, centred on `c`.
QPainterPath arrow(QPointF c, bool right) {
    const qreal w = 5, h = 5.5;
    QPainterPath p;
    if (right) {
        p.moveTo(c.x() - w / 2, c.y() - h);
        p.lineTo(c.x() + w / 2 + 1, c.y());
        p.lineTo(c.x() - w / 2, c.y() + h);
    } else {
        p.moveTo(c.x() + w / 2, c.y() - h);
        p.lineTo(c.x() - w / 2 - 1, c.y());
        p.lineTo(c.x() + w / 2, c.y() + h);
    }
    p.closeSubpath();
    return p;
}

}  // namespace

int FrameTarget(int tag, int index, int count) {
    if (count <= 1) return -1;
    switch (tag) {
    case ftFirst: return 0;
    case ftPrevious: return index > 0 ? index - 1 : -1;
    case ftNext: return index < count - 1 ? index + 1 : -1;
    case ftLast: return count - 1;
    default: return -1;
    }
}

QRect TFramePlayer::ZoneRect(int zone) {
    return zone >= 0 && zone < kZoneCount ? kZones[zone].rect : QRect();
}

int TFramePlayer::ZoneAt(QPoint p) {
    for (int z = 0; z < kZoneCount; ++z)
        if (kZones[z].rect.contains(p)) return z;
    return fzNone;
}

QString TFramePlayer::ZoneHint(int zone) {
    return zone >= 0 && zone < kZoneCount ? QString::fromUtf8(kZones[zone].hint) : QString();
}

TFramePlayer::TFramePlayer(TViewerCore *core, TZoomCommands *zoom, QWidget *parent)
    : QWidget(parent), core_(core), zoom_(zoom), canvas_(core->Canvas()) {
    setFixedSize(kBarWidth, kBarHeight);
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
    if (parent) parent->installEventFilter(this);
}

bool TFramePlayer::GotoFrame(int tag) {
    // A load in flight will replace the picture: a frame of the old file
    // decoded now would land over it (or be overwritten by it).
    if (!core_->Settled()) return false;
    if (core_->ShownType() == ptGif) return false;  // the GIF player owns those frames
    const int target = FrameTarget(tag, core_->FrameIndex(), core_->FrameCount());
    if (target < 0) return false;

    const QString path = core_->ShownPath();
    const quint64 generation = core_->Generation();
    if (core_->Modified()) {
        const TViewerHooks &hooks = core_->Hooks();
        if (hooks.confirmLeaveModified && !hooks.confirmLeaveModified()) return false;
        if (!core_->Settled() || core_->Generation() != generation || core_->ShownPath() != path)
            return false;
    }

    // Into a bitmap of its own: a decode that fails half way leaves the frame
    // on screen and its index as they were.
    TBitmap24 spare;
    TImgLoadInfo info;
    info.FrameIndex = target;
    if (!DecodePicture(spare, path, QSize(), info) || spare.isEmpty()) return false;

    canvas_->BeginUpdate();
    {
        QMutexLocker lock(&canvas_->PictureLock());
        canvas_->Picture().assign(spare.image());
    }
    core_->SetFrame(info.FrameIndex, qMax(1, info.FrameCount));
    // Icon images and TIFF pages differ in size: the zoom readout and the
    // zoom steps are relative to this frame's size. It is a full decode.
    core_->SetSourceSize(info.SourceWidth, info.SourceHeight);
    core_->SetReduced(false);
    core_->SetModified(false);
    canvas_->SetSrcImgWidth(info.SourceWidth);
    canvas_->EndUpdate(false);
    SetBarVisible(core_->FrameCount() >= 2 && core_->ShownType() != ptGif);
    zoom_->EnsureFullResolution(true);
    return true;
}

void TFramePlayer::SetBarVisible(bool visible) {
    if (visible && !placed_) placeInitially();
    if (visible) {
        Clamp();
        raise();
    } else {
        dragging_ = false;
    }
    setVisible(visible);
}

void TFramePlayer::placeInitially() {
    placed_ = true;
    const int strip = stripHeight ? stripHeight() : 0;
    const int h = parentWidget() ? parentWidget()->height() : kBarHeight;
    move(clamped(QPoint(kMargin, h - strip - kBarHeight - kMargin)));
}

QPoint TFramePlayer::clamped(QPoint p) const {
    const QWidget *parent = parentWidget();
    if (!parent) return p;
    const int strip = stripHeight ? stripHeight() : 0;
    const int maxTop = parent->height() - kBarHeight - strip;
    const int maxLeft = parent->width() - kBarWidth;
    return QPoint(qMax(0, qMin(p.x(), maxLeft)), qMax(0, qMin(p.y(), maxTop)));
}

void TFramePlayer::Clamp() { move(clamped(pos())); }

bool TFramePlayer::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && placed_) Clamp();
    return QWidget::eventFilter(watched, event);
}

void TFramePlayer::mousePressEvent(QMouseEvent *event) {
    dragging_ = false;
    pressPoint_ = event->position().toPoint();
    const int zone = ZoneAt(pressPoint_);
    pressedZone_ = zone;
    update();
    if (zone == fzDrag) {
        if (event->button() == Qt::LeftButton) dragging_ = true;
    } else if (zone != fzNone) {
        GotoFrame(kZones[zone].tag);
    }
    event->accept();
}

void TFramePlayer::mouseMoveEvent(QMouseEvent *event) {
    const QPoint p = event->position().toPoint();
    if (dragging_) {
        move(clamped(pos() + p - pressPoint_));
        event->accept();
        return;
    }
    if (event->buttons() != Qt::NoButton || event->modifiers() != Qt::NoModifier) return;
    const int zone = ZoneAt(p);
    if (zone != hoverZone_) {
        hoverZone_ = zone;
        update();
    }
    const QString hint = ZoneHint(zone);
    setToolTip(hint);
    setCursor(zone == fzDrag ? Qt::SizeAllCursor : Qt::ArrowCursor);
    // At once, not after the tooltip delay: the bar's buttons carry no text.
    if (hint.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), hint, this);
}

void TFramePlayer::mouseReleaseEvent(QMouseEvent *event) {
    dragging_ = false;
    pressedZone_ = fzNone;
    update();
    event->accept();
}

void TFramePlayer::leaveEvent(QEvent *event) {
    hoverZone_ = fzNone;
    update();
    QWidget::leaveEvent(event);
}

// Painted as vectors in logical units, so it is sharp at every device pixel ratio.
void TFramePlayer::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(0.5, 0.5, kBarWidth - 1, kBarHeight - 1);
    QLinearGradient bg(0, 0, 0, kBarHeight);
    bg.setColorAt(0, QColor(0x4a, 0x4d, 0x52, 235));
    bg.setColorAt(1, QColor(0x26, 0x28, 0x2c, 235));
    p.setPen(QPen(QColor(0x10, 0x10, 0x12, 220), 1));
    p.setBrush(bg);
    p.drawRoundedRect(body, 4, 4);

    for (int z = 0; z < kZoneCount; ++z) {
        const QRectF r = QRectF(kZones[z].rect).adjusted(1.5, 1.5, -0.5, -0.5);
        if (z == pressedZone_ && z != fzDrag) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 90));
            p.drawRoundedRect(r, 3, 3);
        } else if (z == hoverZone_) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 40));
            p.drawRoundedRect(r, 3, 3);
        }
    }

    // The handle: two columns of three dots.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc8, 0xcc, 0xd2));
    for (int col = 0; col < 2; ++col)
        for (int row = 0; row < 3; ++row) p.drawEllipse(QPointF(8.5 + 5 * col, 5.5 + 5 * row), 1.3, 1.3);
    // Separators between the handle and the buttons.
    p.setPen(QPen(QColor(0, 0, 0, 110), 1));
    p.drawLine(QPointF(22.5, 4), QPointF(22.5, 18));

    const QColor ink(0xf0, 0xf2, 0xf5);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    auto centre = [](int zone) { return QRectF(kZones[zone].rect).center(); };
    // First: a bar and a left arrow; last mirrors it.
    QPointF c = centre(fzFirst);
    p.drawRect(QRectF(c.x() - 5, c.y() - 5.5, 1.6, 11));
    p.drawPath(arrow(c + QPointF(1, 0), false));
    p.drawPath(arrow(centre(fzPrevious), false));
    p.drawPath(arrow(centre(fzNext), true));
    c = centre(fzLast);
    p.drawRect(QRectF(c.x() + 3.4, c.y() - 5.5, 1.6, 11));
    p.drawPath(arrow(c - QPointF(1, 0), true));
}
