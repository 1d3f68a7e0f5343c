#include "controls/BitmapButton.h"

#include <QEnterEvent>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace {

// Fuchsia is the transparent colour of pictures without alpha.
constexpr QRgb kKeyColour = 0xFFFF00FF;

QImage keyedOut(const QImage &source) {
    QImage img = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((row[x] | 0xFF000000) == kKeyColour) row[x] = 0;
    }
    return img;
}

}  // namespace

TBitmapButton::TBitmapButton(QWidget *parent) : QWidget(parent) {
    // A graphic control: a click must not take the keys away from the main window.
    setFocusPolicy(Qt::NoFocus);
    resize(kCreatedWidth, kCreatedHeight);
}

void TBitmapButton::SetAutoSize(bool on) {
    if (on == autoSize_) return;
    autoSize_ = on;
    applyAutoSize();
    update();
}

void TBitmapButton::SetTransparent(bool on) {
    if (on == transparent_) return;
    transparent_ = on;
    applyAutoSize();
    update();
}

void TBitmapButton::SetGlyphCount(int count) {
    count = std::max(1, count);
    if (count == glyphCount_) return;
    glyphCount_ = count;
    applyAutoSize();
    update();
}

void TBitmapButton::SetPicture(const QPixmap &picture, bool hasAlpha) {
    svgFile_.clear();
    hasAlpha_ = hasAlpha;
    if (picture.isNull() || hasAlpha) {
        picture_ = picture;
    } else {
        // Keyed once here rather than at every paint.
        picture_ = QPixmap::fromImage(keyedOut(picture.toImage()));
        picture_.setDevicePixelRatio(picture.devicePixelRatio());
    }
    applyAutoSize();
    update();
}

bool TBitmapButton::LoadPicture(const QString &file) {
    QImageReader reader(file);
    const QByteArray format = reader.format();
    const QImage img = reader.read();
    if (img.isNull()) return false;
    SetPicture(QPixmap::fromImage(img), format == "png");
    return true;
}

bool TBitmapButton::LoadSvgPicture(const QString &file, QSize logicalSize) {
    if (logicalSize.isEmpty() || !QSvgRenderer(file).isValid()) return false;
    svgFile_ = file;
    svgSize_ = logicalSize;
    svgRatio_ = 0;
    renderSvg();
    return true;
}

void TBitmapButton::renderSvg() {
    const qreal ratio = devicePixelRatioF();
    if (svgFile_.isEmpty() || ratio == svgRatio_) return;
    QSvgRenderer svg(svgFile_);
    // Whole device pixels per cell, so that no cell bleeds into its neighbour.
    const int cells = std::max(1, glyphCount_);
    const int cellW = int(std::lround(svgSize_.width() * ratio / cells));
    const QSize pixels(cellW * cells, int(std::lround(svgSize_.height() * ratio)));
    QImage img(pixels, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        svg.render(&p);
    }
    img.setDevicePixelRatio(ratio);
    svgRatio_ = ratio;
    picture_ = QPixmap::fromImage(img);
    hasAlpha_ = true;
    applyAutoSize();
}

void TBitmapButton::SetShowLine(bool on) {
    if (on == showLine_) return;
    showLine_ = on;
    update();
}

void TBitmapButton::SetDown(bool on) {
    if (on == down_) return;
    down_ = on;
    if (reacts()) glyph_ = on ? cellPressed : (hot_ ? cellHot : cellNormal);
    update();
}

int TBitmapButton::CellWidth() const {
    if (picture_.isNull()) return 0;
    return int(picture_.deviceIndependentSize().width()) / glyphCount_;
}

bool TBitmapButton::reacts() const { return !picture_.isNull() && isEnabled() && glyphCount_ > 2; }

void TBitmapButton::applyAutoSize() {
    // A picture narrower than its cell count has no cell to size to.
    const int e = CellWidth();
    if (!autoSize_ || e <= 0) return;
    resize(e, int(picture_.deviceIndependentSize().height()));
}

int TBitmapButton::VisibleCell() const {
    if (picture_.isNull() || CellWidth() <= 0) return -1;
    // Only a four-cell picture has a disabled look; others keep their last one.
    if (!isEnabled() && glyphCount_ == 4) return cellDisabled;
    if (isEnabled() && down_) return glyphCount_ < 3 ? -1 : cellPressed;
    return glyph_ < glyphCount_ ? glyph_ : cellNormal;
}

void TBitmapButton::paintEvent(QPaintEvent *) {
    renderSvg();  // the window may have moved to a screen of another ratio
    QPainter p(this);
    if (!transparent_) p.fillRect(rect(), palette().window());
    if (showLine_) {
        p.setPen(QPen(palette().windowText().color(), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    const int cell = VisibleCell();
    if (cell < 0) return;
    const int e = CellWidth();
    const qreal ratio = picture_.devicePixelRatio();
    const int h = int(picture_.deviceIndependentSize().height());
    // Source in the picture's own pixels; only the chosen cell, even when the
    // button is wider than one cell.
    const QRectF source(cell * e * ratio, 0, e * ratio, picture_.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform, ratio != devicePixelRatioF());
    p.drawPixmap(QRectF(0, 0, e, h), picture_, source);
}

void TBitmapButton::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    if (!reacts()) return;
    hot_ = true;
    glyph_ = down_ ? cellPressed : cellHot;
    emit mouseEnter();
    update();
}

void TBitmapButton::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    if (!reacts()) return;
    hot_ = false;
    glyph_ = down_ ? cellPressed : cellNormal;
    emit mouseLeave();
    update();
}

void TBitmapButton::mousePressEvent(QMouseEvent *event) {
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    if (!reacts()) return;
    glyph_ = cellPressed;
    update();
}

void TBitmapButton::mouseReleaseEvent(QMouseEvent *event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const bool wasPressed = pressed_;
    pressed_ = false;
    // Qt gives the release to the widget that had the press, wherever it is:
    // a release outside (the user slid off) is no click.
    const bool inside = rect().contains(event->position().toPoint());
    if (reacts()) {
        hot_ = inside;
        glyph_ = down_ ? cellPressed : (inside ? cellHot : cellNormal);
        update();
    }
    if (wasPressed && inside && isEnabled()) emit clicked();
}

void TBitmapButton::mouseDoubleClickEvent(QMouseEvent *event) {
    // The second press of a double click presses the button again, so quick
    // clicks on "next" all count.
    mousePressEvent(event);
    if (event->button() == Qt::LeftButton) emit doubleClicked();
}

void TBitmapButton::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::EnabledChange) return;
    if (picture_.isNull() || glyphCount_ <= 3) return;
    if (isEnabled()) glyph_ = down_ ? cellPressed : cellNormal;
    hot_ = hot_ && isEnabled();
    update();
}
