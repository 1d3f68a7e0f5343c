#include "strip/TfmTips.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "app/QuickIni.h"
#include "app/ViewerSettings.h"

namespace {

QPointer<TfmTips> theTips;
bool tipsTried = false;

// The background image, drawn stretched over the whole tip: a soft sheen
// over the tip's colour.
const QImage &backgroundImage() {
    static const QImage img = [] {
        QImage i(8, TfmTips::kHeight, QImage::Format_RGB32);
        QPainter p(&i);
        QLinearGradient g(0, 0, 0, TfmTips::kHeight);
        g.setColorAt(0, TfmTips::Colour().lighter(135));
        g.setColorAt(0.5, TfmTips::Colour());
        g.setColorAt(1, TfmTips::Colour().darker(120));
        p.fillRect(i.rect(), g);
        return i;
    }();
    return img;
}

}  // namespace

const QColor &TfmTips::Colour() {
    static const QColor c(57, 57, 57);  // 3750201
    return c;
}

QString TfmTips::Caption() { return QStringLiteral("Halo压缩可以支持连续看图了，马上点击下一张看看吧"); }

TfmTips::TfmTips(QWidget *mainWindow) : QWidget(mainWindow) {
    setObjectName(QStringLiteral("fmTips"));
    resize(kWidth, kHeight);
    // It never takes input: clicks go to the picture under it.
    setEnabled(false);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);

    label_ = new QLabel(Caption(), this);
    label_->setGeometry(27, 14, 332, 17);
    QFont font = label_->font();
    font.setPixelSize(14);
    label_->setFont(font);
    // 332 wide as designed, unless the font at hand needs a little more (never past the tip).
    label_->resize(qBound(332, label_->sizeHint().width(), kWidth - 27), 17);
    label_->setAttribute(Qt::WA_TranslucentBackground);
    QPalette pal = label_->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::WindowText, Qt::white);
    label_->setPalette(pal);

    timer1_.setSingleShot(false);
    timer1_.setInterval(kCloseAfterMs);
    connect(&timer1_, &QTimer::timeout, this, &TfmTips::timer1Timer);
    mainWindow->installEventFilter(this);
}

void TfmTips::setAlpha(int alpha) {
    alpha_ = alpha;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha / 255.0);
}

bool TfmTips::ShowTips(QWidget *mainWindow, int count, bool archiveMode, const QString &settingsFile) {
    if (tipsTried || !archiveMode || count < 2 || !mainWindow) return false;
    tipsTried = true;
    bool hidden;
    {
        TmhQuickIni ini(settingsFile);
        hidden = ini.ReadBool(QLatin1String(SettingsKeys::kCommon), QLatin1String(SettingsKeys::kHideTips), false);
        // Once per installation.
        if (!hidden) ini.WriteBool(QLatin1String(SettingsKeys::kCommon), QLatin1String(SettingsKeys::kHideTips), true);
    }
    if (hidden || theTips) return false;

    theTips = new TfmTips(mainWindow);
    PlaceTips(mainWindow);
    theTips->setAlpha(0);
    theTips->show();
    theTips->raise();
    theTips->setAlpha(kAlpha);
    theTips->timer1_.start();
    return true;
}

void TfmTips::CloseTips() {
    if (!theTips) return;
    TfmTips *t = theTips;
    theTips = nullptr;
    t->timer1_.stop();
    t->hide();
    t->deleteLater();
}

void TfmTips::PlaceTips(QWidget *mainWindow) {
    if (!theTips || !mainWindow || theTips->parentWidget() != mainWindow) return;
    theTips->setGeometry((mainWindow->width() - kWidth) / 2, mainWindow->height() / 2 - kHeight, kWidth,
                         kHeight);
    theTips->raise();
}

TfmTips *TfmTips::Current() { return theTips; }
bool TfmTips::Tried() { return tipsTried; }

void TfmTips::ResetProcessState() {
    CloseTips();
    tipsTried = false;
}

void TfmTips::timer1Timer() {
    timer1_.stop();
    if (timer1_.interval() > 500) CloseTips();
}

bool TfmTips::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) PlaceTips(parentWidget());
    return QWidget::eventFilter(watched, event);
}

void TfmTips::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The rounded outline the tip is cut to: from (1, 1), corners of a 4 x 4 ellipse.
    shape.addRoundedRect(QRectF(1, 1, width() - 1, height() - 1), 2, 2);
    p.setClipPath(shape);
    p.fillRect(rect(), Colour());
    p.drawImage(rect(), backgroundImage());
}
