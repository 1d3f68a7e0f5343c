#include "view/CounterOverlay.h"

#include <QFontMetrics>
#include <QPainter>

TCounterOverlay::TCounterOverlay(QWidget *viewPanel) : QWidget(viewPanel) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 1.15);
    f.setBold(true);
    setFont(f);
    timer_.setSingleShot(true);
    timer_.setInterval(kShowMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        timer_.stop();
        hide();
    });
    hide();
}

void TCounterOverlay::SetText(const QString &text) {
    if (text == text_) return;
    text_ = text;
    const QFontMetrics fm(font());
    // The size follows the text; the centre stays where Place put it.
    const QPoint centre = geometry().center();
    resize(fm.horizontalAdvance(text_) + 24, fm.height() + 12);
    if (isVisible()) move(centre.x() - width() / 2, y());
    update();
}

void TCounterOverlay::ShowFor4s() {
    timer_.start();
    show();
    raise();
}

void TCounterOverlay::Place(int panelWidth, int panelHeight, int stripHeight) {
    const int available = panelHeight - stripHeight;
    // div 2 truncates toward zero, also for a panel narrower than the overlay.
    move((panelWidth - width()) / 2, available - height() - 1);
}

void TCounterOverlay::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawRoundedRect(rect(), 8, 8);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, text_);
}
