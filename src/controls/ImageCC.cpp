#include "controls/ImageCC.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QFontMetrics>
#include <algorithm>
#include <cmath>

#include "app/Trace.h"
#include "controls/PixelRows.h"
#include "controls/Resample.h"

namespace {

// The press-and-hold peek at actual pixels: at most one in the process.
struct TPeekState {
    const TImageCC *owner = nullptr;
    double scale = 1.0, scaleY = 1.0;
    int offsX = 0, offsY = 0;
    TImageCCViewStyle style = ccvsBest;
    int picW = 0, picH = 0;
    bool cacheStale = false;
};
TPeekState g_peek;

}  // namespace

TImageCC::TImageCC(QWidget *parent) : QWidget(parent) {
    resize(105, 105);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);  // hover cursor follows the hit kind without a button down
}

TImageCC::~TImageCC() {
    if (g_peek.owner == this) g_peek.owner = nullptr;
    if (overrideCursor_) QApplication::restoreOverrideCursor();
}

bool TImageCC::PeekActive() const { return g_peek.owner == this; }

// ----- picture -----

void TImageCC::SetPicture(const QImage &img) {
    {
        QMutexLocker lock(&pictureLock_);
        picture_.assign(img);
    }
    PictureChanged(this);
}

void TImageCC::SetPicture(const TBitmap24 &bmp) {
    if (&bmp == &picture_) return;
    SetPicture(bmp.image());
}

bool TImageCC::pictureSize(int *pw, int *ph) {
    // A writer holding the lock may be reallocating the bitmap: use the size
    // seen last rather than read it mid-change.
    if (pictureLock_.tryLock()) {
        picW_ = picture_.width();
        picH_ = picture_.height();
        pictureLock_.unlock();
    }
    *pw = picW_;
    *ph = picH_;
    return picW_ > 0 && picH_ > 0;
}

// ----- properties -----

void TImageCC::SetViewStyle(TImageCCViewStyle style) {
    if (style == viewStyle_) return;
    viewStyle_ = style;
    emit OnViewStyleChange();
    PictureChanged(this);
}

void TImageCC::setViewStyleInternal(TImageCCViewStyle style) {
    viewStyle_ = style;
    emit OnViewStyleChange();
}

double TImageCC::Zoom() const { return ZoomFromScale(scale_, picW_, srcImgWidth_); }

void TImageCC::SetZoom(double zoom) {
    if (!std::isfinite(zoom) || zoom <= 0.0) return;
    int pw, ph;
    pictureSize(&pw, &ph);
    // Compared as internal scales: a zoom relative to the source width and the
    // held picture's scale are different quantities when SrcImgWidth is set.
    const double s = ScaleFromZoom(zoom, pw, srcImgWidth_);
    if (s == scale_) return;
    scale_ = s;
    scaleY_ = s;
    PictureChanged(this);
}

void TImageCC::SetViewResampleFilter(TViewResampleFilter filter) {
    if (filter == filter_) return;
    filter_ = filter;
    PictureChanged(this);
}

void TImageCC::SetOffsX(int x) {
    if (x == offsX_) return;
    offsX_ = x;
    PictureChanged(this);
}

void TImageCC::SetOffsY(int y) {
    if (y == offsY_) return;
    offsY_ = y;
    PictureChanged(this);
}

void TImageCC::SetMessage(const QString &text) {
    if (text == message_) return;
    message_ = text;
    update();
}

void TImageCC::SetTransparent(bool on) {
    if (on == transparent_) return;
    transparent_ = on;
    PictureChanged(this);
}

// ----- operations -----

void TImageCC::EndUpdate(bool reset) {
    int left = updateCount_.load();
    if (left == 0) return;
    if (reset) {
        updateCount_ = 0;
        drawing_ = false;
        left = 0;
    } else {
        // Decrement unless another thread brought it to 0 meanwhile.
        while (left > 0 && !updateCount_.compare_exchange_weak(left, left - 1)) {
        }
        if (left == 0) return;
        --left;
    }
    if (left == 0) PictureChanged(this);
}

void TImageCC::PictureChanged(QObject *sender) { pictureChanged(sender != nullptr, true); }

void TImageCC::pictureChanged(bool markStale, bool immediate) {
    if (QThread::currentThread() != thread()) {
        // A worker that changed the picture: the widget is only touched on its own thread.
        QMetaObject::invokeMethod(
            this, [this, markStale, immediate] { pictureChanged(markStale, immediate); },
            Qt::QueuedConnection);
        return;
    }
    if (updateCount_ > 0) return;
    if (markStale) cacheStale_ = true;
    int pw, ph;
    if (pictureSize(&pw, &ph)) {
        layoutScale();
        const TIntRect r = displayRectRaw();
        const QSize dev = DeviceSize();
        opaque_ = !transparent_ && r.left <= 0 && r.top <= 0 && r.right >= dev.width() &&
                  r.bottom >= dev.height();
    } else {
        opaque_ = false;
    }
    setAttribute(Qt::WA_OpaquePaintEvent, opaque_);
    if (drawing_) return;
    if (immediate)
        repaintNow();
    else
        update();
}

void TImageCC::repaintNow() {
    if (drawing_) return;
    if (isVisible())
        repaint();
    else
        update();
}

void TImageCC::layoutScale() {
    // Fitted styles show the picture at displayed size / picture size. A free
    // zoom keeps the scale it was given: recomputing it from the rounded size
    // would let the picture creep on every repaint.
    if (viewStyle_ == ccvsFree) return;
    int pw, ph, dw, dh;
    if (!pictureSize(&pw, &ph)) return;
    const QSize dev = DeviceSize();
    if (!CalcDisplaySize(viewStyle_, scale_, pw, ph, dev.width(), dev.height(), &dw, &dh)) return;
    scale_ = static_cast<double>(dw) / pw;
    scaleY_ = static_cast<double>(dh) / ph;
}

void TImageCC::Clear() {
    {
        QMutexLocker lock(&pictureLock_);
        picture_.clear();
    }
    picW_ = picH_ = 0;
    cache_ = QImage();
    cacheStale_ = false;
    message_.clear();
    pictureChanged(false, true);
}

QSize TImageCC::DeviceSize() const {
    const double dpr = devicePixelRatioF();
    return QSize(ToDevicePixels(width(), dpr), ToDevicePixels(height(), dpr));
}

bool TImageCC::displaySize(int *dispW, int *dispH) {
    int pw, ph;
    if (!pictureSize(&pw, &ph)) return false;
    const QSize dev = DeviceSize();
    return CalcDisplaySize(viewStyle_, scale_, pw, ph, dev.width(), dev.height(), dispW, dispH);
}

TIntRect TImageCC::displayRectRaw() {
    int pw, ph, dw, dh;
    if (!pictureSize(&pw, &ph) || !displaySize(&dw, &dh)) return {};
    const QSize dev = DeviceSize();
    return CalcDisplayRect(pw, ph, dev.width(), dev.height(), dw, dh, &offsX_, &offsY_);
}

QRect TImageCC::DisplayRect() {
    const TIntRect r = displayRectRaw();
    return QRect(r.left, r.top, r.width(), r.height());
}

uint8_t TImageCC::HitTest(int x, int /*y*/) {
    int pw, ph;
    if (!pictureSize(&pw, &ph)) return kHitNone;
    const QSize dev = DeviceSize();
    return HitTestKind(displayRectRaw(), dev.width(), dev.height(), DevicePixelAt(x, devicePixelRatioF()));
}

bool TImageCC::IsScrollable() {
    int dw, dh;
    if (!displaySize(&dw, &dh)) return false;
    const QSize dev = DeviceSize();
    return dw > dev.width() || dh > dev.height();
}

void TImageCC::ShowPicSize() {
    if (viewStyle_ == ccvsPicSize) return;
    BeginUpdate();
    setViewStyleInternal(ccvsPicSize);
    EndUpdate(false);
}

TZoomInfo TImageCC::ZoomInfo() {
    int pw, ph;
    if (!pictureSize(&pw, &ph)) return {};
    const TIntRect r = displayRectRaw();
    const QSize dev = DeviceSize();
    return CalcZoomInfo(pw, ph, dev.width(), dev.height(), srcImgWidth_, r.width());
}

void TImageCC::ZoomIn() {
    int pw, ph;
    if (!pictureSize(&pw, &ph)) return;
    applyZoomStep(ZoomInTarget(ZoomInfo(), scale_));
}

void TImageCC::ZoomOut() {
    int pw, ph;
    if (!pictureSize(&pw, &ph)) return;
    applyZoomStep(ZoomOutTarget(ZoomInfo(), scale_));
}

void TImageCC::applyZoomStep(double zoom) {
    if (viewStyle_ != ccvsFree) setViewStyleInternal(ccvsFree);
    SetZoom(zoom);
}

bool TImageCC::CanZoomIn() {
    int pw, ph;
    if (!pictureSize(&pw, &ph)) return false;
    return CanZoomInAt(displayRectRaw().width(), pw);
}

bool TImageCC::CanZoomOut() {
    int pw, ph;
    if (!pictureSize(&pw, &ph)) return false;
    return CanZoomOutAt(displayRectRaw().width(), pw);
}

// ----- painting -----

void TImageCC::paintEvent(QPaintEvent *) {
    if (updateCount_ > 0) return;
    // A writer holds the lock while it fills the picture: skip this frame
    // rather than stall the interface, and look again shortly (the load
    // worker's EndUpdate repaints anyway).
    if (!pictureLock_.tryLock()) {
        // A timer of the canvas's own: one still pending goes with the canvas.
        if (!retryPaint_) {
            retryPaint_ = new QTimer(this);
            retryPaint_->setSingleShot(true);
            retryPaint_->setInterval(20);
            connect(retryPaint_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        }
        retryPaint_->start();
        return;
    }
    const bool wasDrawing = drawing_;
    drawing_ = true;
    struct Restore {
        TImageCC *self;
        bool was;
        ~Restore() {
            self->drawing_ = was;
            self->pictureLock_.unlock();
        }
    } restore{this, wasDrawing};
    picW_ = picture_.width();
    picH_ = picture_.height();
    const bool hasPicture = picW_ > 0 && picH_ > 0;
    if (!hasPicture && message_.isEmpty()) return;
    QElapsedTimer clock;
    if (TraceEnabled()) clock.start();
    QPainter painter(this);
    if (hasPicture) paintPicture(painter);
    paintMessage(painter, hasPicture);
    if (clock.isValid())
        Trace(QStringLiteral("painted %1x%2 at %3 in %4 ms")
                  .arg(picW_)
                  .arg(picH_)
                  .arg(scale_, 0, 'g', 3)
                  .arg(double(clock.nsecsElapsed()) / 1e6, 0, 'f', 1));
    if (hasPicture && !firstPaintTraced_) {
        firstPaintTraced_ = true;
        TraceStage("first picture painted");
    }
}

void TImageCC::paintMessage(QPainter &painter, bool overPicture) {
    if (message_.isEmpty()) return;
    painter.save();
    if (!overPicture) {
        // On the background the canvas shows through: light text on a dark one.
        const bool dark = qGray(palette().color(QPalette::Window).rgb()) < 128;
        painter.setPen(dark ? QColor(0xD8, 0xD8, 0xD8) : QColor(0x30, 0x30, 0x30));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, message_);
    } else {
        // A note on a dark plate, so that it reads over any picture.
        const QFontMetrics fm(painter.font());
        const int w = std::min(width(), fm.horizontalAdvance(message_) + 16), h = fm.height() + 6;
        const QRect plate((width() - w) / 2, height() - h - 8, w, h);
        painter.fillRect(plate, QColor(0, 0, 0, 160));
        painter.setPen(QColor(0xF0, 0xF0, 0xF0));
        painter.drawText(plate, Qt::AlignCenter | Qt::TextSingleLine, message_);
    }
    painter.restore();
}

void TImageCC::paintPicture(QPainter &painter) {
    const QSize dev = DeviceSize();
    const int pw = picW_, ph = picH_, cw = dev.width(), ch = dev.height();
    int dw, dh;
    if (!CalcDisplaySize(viewStyle_, scale_, pw, ph, cw, ch, &dw, &dh)) return;
    TIntRect src, dst;
    CalcRects(pw, ph, cw, ch, dw, dh, &offsX_, &offsY_, &src, &dst);
    if (src.width() <= 0 || src.height() <= 0 || dw <= 0 || dh <= 0) return;
    layoutScale();
    // Where the visible part starts inside the displayed picture.
    const TIntRect disp = CalcDisplayRect(pw, ph, cw, ch, dw, dh, &offsX_, &offsY_);
    const int vx = dst.left - disp.left, vy = dst.top - disp.top;
    const int w = dst.width(), h = dst.height();
    if (w <= 0 || h <= 0) return;

    if (dst.width() >= 2 * src.width() || dst.height() >= 2 * src.height()) {
        // Magnified two times or more: only the visible part, as blocks, no cache.
        if (StretchNearest(zoomed_, picture_.image(), dw, dh, vx, vy, w, h))
            drawPart(painter, dst.left, dst.top, zoomed_, 0, 0, w, h);
        return;
    }
    zoomed_ = QImage();
    if (dw == pw && dh == ph) {
        drawPart(painter, dst.left, dst.top, picture_.image(), vx, vy, w, h);
        return;
    }
    if (cacheStale_ || cache_.width() != dw || cache_.height() != dh)
        rebuildCache(dw, dh, dw > pw || dh > ph);
    if (cache_.isNull()) return;
    drawPart(painter, dst.left, dst.top, cache_, vx, vy, w, h);
}

void TImageCC::drawPart(QPainter &painter, int x, int y, const QImage &img, int sx, int sy, int w,
                        int h) {
    // The painter counts logical pixels; undoing the device pixel ratio makes
    // it count device pixels, and an explicit target rectangle of the part's
    // own size is a plain copy (no scaling, whatever ratio the image carries).
    const double dpr = devicePixelRatioF();
    painter.save();
    painter.setWorldTransform(QTransform::fromScale(1.0 / dpr, 1.0 / dpr));
    if (img.format() == QImage::Format_BGR888 && sx >= 0 && sy >= 0 && sx + w <= img.width() &&
        sy + h <= img.height()) {
        // The picture itself (at 1:1): its rows go to the window's 32-bit
        // pixels a strip at a time, several times faster than the painter
        // converts them, and then are copied as they are.
        constexpr int kStripRows = 64;
        if (strip_.width() < w || strip_.height() < kStripRows) strip_ = QImage(w, kStripRows, QImage::Format_RGB32);
        for (int r = 0; r < h && !strip_.isNull(); r += kStripRows) {
            const int n = std::min(kStripRows, h - r);
            for (int k = 0; k < n; ++k)
                PixelRows::BgrToRgb32(img.constScanLine(sy + r + k) + 3 * sx,
                                      reinterpret_cast<uint32_t *>(strip_.scanLine(k)), w);
            painter.drawImage(QRectF(x, y + r, w, n), strip_, QRectF(0, 0, w, n));
        }
    } else {
        painter.drawImage(QRectF(x, y, w, h), img, QRectF(sx, sy, w, h));
    }
    painter.restore();
}

void TImageCC::rebuildCache(int w, int h, bool magnifying) {
    cache_ = QImage();  // free the old copy before asking for the new one
    ResampleBitmap(cache_, picture_.image(), w, h, magnifying ? vrfSharp : filter_);
    cache_.setDevicePixelRatio(devicePixelRatioF());
    cacheStale_ = false;
    ++cacheBuilds_;
}

void TImageCC::resizeEvent(QResizeEvent *event) {
    // Qt paints after a resize anyway: mark the layout changed without an
    // extra synchronous repaint.
    int pw, ph;
    if (pictureSize(&pw, &ph)) pictureChanged(true, false);
    QWidget::resizeEvent(event);
}

// ----- mouse -----

QCursor TImageCC::cursorFor(uint8_t kind) const {
    if (onGetCursor_) return onGetCursor_(kind);
    return QCursor(kind == kHitScroll ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TImageCC::mousePressEvent(QMouseEvent *event) {
    emit OnMouseDown(event);
    mouseOperate_ = ccmoNone;
    pressedInside_ = event->button() == Qt::LeftButton;
    if (event->button() != Qt::LeftButton) return;
    if (moveStyle_ != ccmsScroll && moveStyle_ != ccmsZoomInView) return;
    const double dpr = devicePixelRatioF();
    const QPoint pos(DevicePixelAt(event->position().x(), dpr), DevicePixelAt(event->position().y(), dpr));
    if (moveStyle_ == ccmsZoomInView) beginPeek(pos);
    if (!IsScrollable()) return;
    if (overrideCursor_)
        QApplication::changeOverrideCursor(cursorFor(kHitScroll));
    else
        QApplication::setOverrideCursor(cursorFor(kHitScroll));
    overrideCursor_ = true;
    lastMouse_ = event->globalPosition();
    mouseOperate_ = ccmoMoving;
    const int dw = DisplayRect().width();
    dragFactor_ = dw > 0 ? std::max(1.0, static_cast<double>(picW_) / dw) : 1.0;
}

void TImageCC::mouseDoubleClickEvent(QMouseEvent *event) {
    emit OnDblClick(event);
    emit OnMouseDown(event);
    // A double-click press starts no drag.
    mouseOperate_ = ccmoNone;
    pressedInside_ = false;
}

void TImageCC::mouseMoveEvent(QMouseEvent *event) {
    const bool dragging = (event->buttons() & Qt::LeftButton) &&
                          (moveStyle_ == ccmsScroll || moveStyle_ == ccmsZoomInView) &&
                          mouseOperate_ == ccmoMoving;
    if (dragging) {
        const QPointF cur = event->globalPosition();
        // Offsets change directly: a drag re-copies from the cache, it does not
        // rebuild it. The mouse moves in logical pixels, the picture in device ones.
        const double k = dragFactor_ * devicePixelRatioF();
        offsX_ += RoundHalfEven((lastMouse_.x() - cur.x()) * k);
        offsY_ += RoundHalfEven((lastMouse_.y() - cur.y()) * k);
        lastMouse_ = cur;
        // Clamp now so that offsets never run past the range while nothing paints.
        displayRectRaw();
        repaintNow();
    } else {
        mouseOperate_ = ccmoNone;
        if (event->buttons() == Qt::NoButton && event->modifiers() == Qt::NoModifier) {
            const QPoint pos = event->position().toPoint();
            setCursor(cursorFor(HitTest(pos.x(), pos.y())));
        }
    }
    emit OnMouseMove(event);
}

void TImageCC::mouseReleaseEvent(QMouseEvent *event) {
    if (moveStyle_ == ccmsZoomInView && PeekActive()) endPeek();
    mouseOperate_ = ccmoNone;
    if (overrideCursor_) {
        QApplication::restoreOverrideCursor();
        overrideCursor_ = false;
    }
    emit OnMouseUp(event);
    if (pressedInside_ && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
        emit OnClick();
    pressedInside_ = false;
}

void TImageCC::enterEvent(QEnterEvent *event) {
    emit OnMouseEnter();
    QWidget::enterEvent(event);
}

void TImageCC::leaveEvent(QEvent *event) {
    emit OnMouseLeave();
    QWidget::leaveEvent(event);
}

void TImageCC::beginPeek(const QPoint &pos) {
    if (g_peek.owner != nullptr) return;
    if (!(scale_ > 0.0 && scale_ < 1.0)) return;
    int pw, ph, dw, dh;
    if (!pictureSize(&pw, &ph) || !displaySize(&dw, &dh)) return;
    const QSize dev = DeviceSize();
    if (viewStyle_ == ccvsFree && (dw > dev.width() || dh > dev.height())) return;
    const TIntRect disp = displayRectRaw();
    if (pos.x() < disp.left || pos.x() >= disp.right || pos.y() < disp.top || pos.y() >= disp.bottom)
        return;
    g_peek = {this, scale_, scaleY_, offsX_, offsY_, viewStyle_, pw, ph, cacheStale_};
    const double oldScale = scale_;
    BeginUpdate();
    emit ReLoadPic();  // the owner may put the full-resolution decode in place
    int npw, nph;
    if (!pictureSize(&npw, &nph)) {
        npw = pw;
        nph = ph;
    }
    // Keep the picture point under the mouse under it at actual pixels. The
    // point is taken relative to the displayed picture, which also holds when
    // the reduced picture was already scrolled.
    const double px = std::round((pos.x() - disp.left) / oldScale);
    const double py = std::round((pos.y() - disp.top) / scaleY_);
    offsX_ = RoundHalfEven(px * npw / pw) - pos.x();
    offsY_ = RoundHalfEven(py * nph / ph) - pos.y();
    scale_ = 1.0;
    scaleY_ = 1.0;
    viewStyle_ = ccvsFree;
    EndUpdate(false);
}

void TImageCC::endPeek() {
    if (g_peek.owner != this) return;
    scale_ = g_peek.scale;
    scaleY_ = g_peek.scaleY;
    offsX_ = g_peek.offsX;
    offsY_ = g_peek.offsY;
    viewStyle_ = g_peek.style;
    // The cache still shows the picture at the restored size: no rebuild.
    cacheStale_ = g_peek.cacheStale;
    g_peek.owner = nullptr;
    PictureChanged(nullptr);
}
