#include "strip/ViewBanner.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

#include "browse/Navigation.h"
#include "browse/PictureTypes.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "controls/BitmapButton.h"
#include "controls/ImageCC.h"
#include "imagelib/VelaImageLib.h"
#include "strip/StripThumbnailer.h"
#include "view/CounterOverlay.h"
#include "view/ZoomCommands.h"

using namespace StripPlan;

namespace {

constexpr int kGlyphSide = 28;  // one cell of a button's glyph strip
constexpr int kButtonTop = 11;
const QColor kBannerColour(0x24, 0x26, 0x2a);
// Points sampled along each side of a centre thumbnail pixel.
constexpr int kCentreSamples = 6;

struct TButtonRow {
    int tag;
    const char *glyph;  // :/glyphs/btn-<glyph>.svg
    const char *hint;
    int left;  // in the panel
};

// btnFitSize and btnOriSize share one place; one of them is shown.
const TButtonRow kButtons[] = {
    {TfrmViewBanner::btDel, "del", "移到回收站( Del )", 6},
    {TfrmViewBanner::btRotateLeft, "rotl", "逆时针90°( Ctrl+L 或 Shift+1 )", 40},
    {TfrmViewBanner::btRotateRight, "rotr", "顺时针90°( Ctrl+R 或 Shift+2 )", 70},
    {TfrmViewBanner::btPrev, "prev", "上一张( PgUp 或 ← )", 176},
    {TfrmViewBanner::btNext, "next", "下一张( 空格 或 PgDn 或 → )", 444},
    {TfrmViewBanner::btZoomIn, "zoomin", "放大( + )", 488},
    {TfrmViewBanner::btZoomOut, "zoomout", "缩小( - )", 518},
    {TfrmViewBanner::btFitSize, "fit", "最佳显示( \\ )", 548},
    {TfrmViewBanner::btOriSize, "ori", "原始大小( Ctrl+/ )", 548},
    {TfrmViewBanner::btSlide, "slide", "幻灯片 ( F12 )", 582},
    {TfrmViewBanner::btMenu, "menu", "显示菜单", 616},
};

const char *const kLabelHints[kSlots] = {
    "前三张", "前两张", "上一张( PgUp 或 ← )", "当前浏览图片", "下一张( 空格 或 PgDn 或 → )", "后两张", "后三张",
};

QImage renderStock(const QString &file, int side) {
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(kBannerColour);
    QSvgRenderer svg(file);
    QPainter p(&img);
    svg.render(&p);
    return img;
}

void paintGradient(QWidget *w, QColor top, QColor bottom) {
    QPainter p(w);
    QLinearGradient g(0, 0, 0, w->height());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(w->rect(), g);
}

// The inner panel: its own background, centred in the bar.
class TStripPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { paintGradient(this, QColor(0x3a, 0x3e, 0x45), QColor(0x22, 0x24, 0x28)); }
};

// Shows the banner image: every thumbnail is painted into it.
class TBannerView : public QWidget {
public:
    TBannerView(const QImage &banner, QWidget *parent) : QWidget(parent), banner_(banner) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.drawImage(rect(), banner_);
    }

private:
    const QImage &banner_;
};

// A transparent label over one slot: it takes the presses and releases.
class TStripLabel : public QWidget {
public:
    TStripLabel(TfrmViewBanner *strip, int tag, QWidget *parent) : QWidget(parent), strip_(strip), tag_(tag) {
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void mousePressEvent(QMouseEvent *e) override {
        if (e->button() == Qt::LeftButton) strip_->LabelPressed(tag_);
    }
    void mouseReleaseEvent(QMouseEvent *e) override {
        if (e->button() == Qt::LeftButton) strip_->LabelReleased(tag_, e->position().toPoint());
    }

private:
    TfrmViewBanner *strip_;
    int tag_;
};

}  // namespace

TfrmViewBanner::TfrmViewBanner(TViewerPanel *viewer, QWidget *parent)
    : QWidget(parent), viewer_(viewer) {
    setFixedHeight(kBarHeight);
    resize(kBarDesignWidth, kBarHeight);
    panel_ = new TStripPanel(this);
    panel_->setGeometry(PanelLeft(width()), 0, kPanelWidth, kBarHeight);
    bannerView_ = new TBannerView(banner_, panel_);
    bannerView_->setGeometry(kBannerRect);
    thumbnailer_ = new TStripThumbnailer(this);
    connect(thumbnailer_, &TStripThumbnailer::Finished, this, &TfrmViewBanner::thumbnailFinished);
    clock_.start();
    quietTimer_ = new QTimer(this);
    quietTimer_->setSingleShot(true);
    quietTimer_->setInterval(kQuietMs);
    connect(quietTimer_, &QTimer::timeout, this, &TfrmViewBanner::releaseHeld);
    connect(viewer_->Core(), &TViewerCore::LoadStarted, this, [this] { loadStartedAtMs_ = clock_.elapsed(); });
    ensureBanner();
    buildButtons();
    buildLabels();
    connect(viewer_->Canvas(), &TImageCC::OnViewStyleChange, this, &TfrmViewBanner::FollowViewStyle);
    FollowViewStyle();
}

TfrmViewBanner::~TfrmViewBanner() { Shutdown(); }

void TfrmViewBanner::Shutdown() {
    shutDown_ = true;
    quietTimer_->stop();
    thumbnailer_->Shutdown();
}

void TfrmViewBanner::buildButtons() {
    for (const TButtonRow &row : kButtons) {
        auto *b = new TBitmapButton(panel_);
        b->SetGlyphCount(4);
        b->SetAutoSize(true);
        b->SetTransparent(true);
        b->LoadSvgPicture(QStringLiteral(":/glyphs/btn-%1.svg").arg(QLatin1String(row.glyph)),
                          QSize(4 * kGlyphSide, kGlyphSide));
        b->SetHint(QString::fromUtf8(row.hint));
        b->move(row.left, kButtonTop);
        const int tag = row.tag;
        connect(b, &TBitmapButton::clicked, this, [this, tag] { ButtonClick(tag); });
        buttons_.insert(tag, b);
    }
    // Pointing at the arrows shows where in the list the current picture is.
    for (int tag : {btPrev, btNext})
        connect(buttons_.value(tag), &TBitmapButton::mouseEnter, viewer_->Counter(), &TCounterOverlay::ShowFor4s);
}

void TfrmViewBanner::buildLabels() {
    for (int s = 0; s < kSlots; ++s) {
        auto *l = new TStripLabel(this, kFirstLabelTag + s, panel_);
        l->setGeometry(LabelRect(s));
        l->setToolTip(QString::fromUtf8(kLabelHints[s]));
        if (s != kCentreSlot) l->setCursor(Qt::PointingHandCursor);
        l->raise();
        labels_[size_t(s)] = l;
    }
}

bool TfrmViewBanner::DeleteEnabled() const { return buttons_.value(btDel)->isEnabled(); }

void TfrmViewBanner::SetDeleteEnabled(bool on) { buttons_.value(btDel)->setEnabled(on); }

void TfrmViewBanner::FollowViewStyle() {
    const bool best = viewer_->Canvas()->ViewStyle() == ccvsBest;
    buttons_.value(btOriSize)->setVisible(best);
    buttons_.value(btFitSize)->setVisible(!best);
}

int TfrmViewBanner::PendingThumbnails() const { return thumbnailer_->Pending(); }

bool TfrmViewBanner::HoldingThumbnails() const { return quietTimer_->isActive(); }

void TfrmViewBanner::ButtonClick(int tag) {
    TViewerCore *core = viewer_->Core();
    const auto run = [](const std::function<void()> &f) {
        if (f) f();
    };
    switch (tag) {
    case btDel:
        if (DeleteEnabled()) run(deleteFile);
        break;
    case btRotateLeft: run(rotateLeft); break;
    case btRotateRight: run(rotateRight); break;
    case btPrev: core->Navigate(navPrevious); break;
    case btNext: core->Navigate(navNext); break;
    case btZoomIn: viewer_->Zoom()->RunCommand(TZoomCommands::tagZoomIn); break;
    case btZoomOut: viewer_->Zoom()->RunCommand(TZoomCommands::tagZoomOut); break;
    case btFitSize: viewer_->Zoom()->RunCommand(TZoomCommands::tagFitScreen); break;
    case btOriSize: viewer_->Zoom()->RunCommand(TZoomCommands::tagOrigin); break;
    case btSlide: run(slideshow); break;
    case btMenu:
        if (popupMenu) popupMenu(buttons_.value(btMenu)->mapToGlobal(QPoint(0, 0)));
        break;
    default: return;
    }
    if (core->Hooks().closeTips) core->Hooks().closeTips();
}

// ----- the thumbnails -----

void TfrmViewBanner::ensureBanner() {
    const qreal ratio = devicePixelRatioF();
    if (!banner_.isNull() && ratio == bannerRatio_) return;
    const QSize size(int(std::lround(kBannerRect.width() * ratio)), int(std::lround(kBannerRect.height() * ratio)));
    // Assigned in place: the banner view holds a reference to it.
    banner_ = QImage(size, QImage::Format_RGB32);
    banner_.setDevicePixelRatio(ratio);
    banner_.fill(kBannerColour);
    bannerRatio_ = ratio;
    drawn_.fill(QString());
    shownIndex_ = -1;
}

int TfrmViewBanner::deviceSide(int slot) const {
    return int(std::lround(SlotRect(slot).width() * bannerRatio_));
}

void TfrmViewBanner::drawInto(int slot, const QImage &img) {
    QPainter p(&banner_);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(SlotRect(slot)), img);
}

void TfrmViewBanner::drawStock(int slot, bool flash) {
    drawInto(slot, renderStock(flash ? QStringLiteral(":/glyphs/flash.svg") : QStringLiteral(":/glyphs/placeholder.svg"),
                               deviceSide(slot)));
}

void TfrmViewBanner::CopySlot(int from, int to) {
    if (SlotRect(from).isNull() || SlotRect(to).isNull() || from == to) return;
    // From a copy: QPainter does not define a stretch onto an overlapping area of its own device.
    const qreal r = bannerRatio_;
    const QRect src = SlotRect(from);
    const QImage piece = banner_.copy(QRect(int(std::lround(src.x() * r)), int(std::lround(src.y() * r)),
                                            deviceSide(from), deviceSide(from)));
    drawInto(to, piece.scaled(deviceSide(to), deviceSide(to), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    drawn_[size_t(to)] = drawn_[size_t(from)];
}

void TfrmViewBanner::MarkFullRedraw() {
    shownIndex_ = -1;
    drawn_.fill(QString());
}

void TfrmViewBanner::DrawCentre() {
    ensureBanner();
    TImageCC *canvas = viewer_->Canvas();
    const int side = deviceSide(kCentreSlot);
    // The canvas is hidden while a Flash movie plays in its place.
    if (canvas->isHidden()) {
        drawStock(kCentreSlot, true);
        return;
    }
    QImage square;
    {
        // Under the lock only a sample of the centred square is taken, a few
        // points a thumbnail pixel in each direction; they are averaged after.
        // Copying and smoothing the whole square of a screen-sized picture
        // took milliseconds at every step.
        QMutexLocker lock(&canvas->PictureLock());
        const QImage &img = canvas->Picture().image();
        if (!img.isNull()) {
            const int w = img.width(), h = img.height();
            const QRect centred = w > h ? QRect((w - h) / 2, 0, h, h) : QRect(0, (h - w) / 2, w, w);
            const int n = std::min(centred.width(), side * kCentreSamples);
            square = QImage(n, n, QImage::Format_RGB32);
            QPainter p(&square);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(QRect(0, 0, n, n), img, centred);
        }
    }
    if (square.isNull())
        drawStock(kCentreSlot, false);
    else
        drawInto(kCentreSlot, TStripThumbnailer::SquareThumb(square, side));
}

void TfrmViewBanner::RefreshCentre() {
    DrawCentre();
    bannerView_->update();
    centrePending_ = false;
}

void TfrmViewBanner::ShowStrip(int a) { showStrip(a, true); }

void TfrmViewBanner::showStrip(int a, bool mayHold) {
    if (shutDown_) return;
    if (archiverGone && archiverGone()) return;
    if (!isVisible()) {
        // Hidden (full screen): nothing is decoded until it shows.
        deferredIndex_ = a;
        return;
    }
    deferredIndex_ = -1;
    ensureBanner();
    const TPictureList &list = viewer_->Core()->List();
    const auto indices = SlotIndices(a, list.Count());
    std::array<QString, kSlots> wanted;
    QSet<QString> neighbours;
    for (int s = 0; s < kSlots; ++s) {
        if (indices[size_t(s)] >= 0) wanted[size_t(s)] = list.At(indices[size_t(s)]);
        if (s != kCentreSlot && !wanted[size_t(s)].isEmpty()) neighbours.insert(wanted[size_t(s)]);
    }
    if (shownIndex_ < 0) drawn_.fill(QString());
    const TRedraw plan = PlanRedraw(wanted, drawn_);

    // Copies read the slots as they were before any of them was overwritten.
    if (!plan.copies.empty()) {
        const QImage before = banner_.copy();
        const auto drawnBefore = drawn_;
        const qreal r = bannerRatio_;
        for (const TCopy &c : plan.copies) {
            const QRect src = SlotRect(c.from);
            const QImage piece = before.copy(QRect(int(std::lround(src.x() * r)), int(std::lround(src.y() * r)),
                                                   deviceSide(c.from), deviceSide(c.from)));
            drawInto(c.to, piece.scaled(deviceSide(c.to), deviceSide(c.to), Qt::IgnoreAspectRatio,
                                        Qt::SmoothTransformation));
            drawn_[size_t(c.to)] = drawnBefore[size_t(c.from)];
        }
    }
    DrawCentre();
    // The centre shows the canvas, which may still hold the picture before
    // (a load is on its way): it is labelled with what it shows, so that no
    // later step copies it into a neighbour's slot under another name.
    drawn_[kCentreSlot] = viewer_->Core()->ShownPath();
    for (int s : plan.placeholders) {
        drawStock(s, false);
        drawn_[size_t(s)].clear();
    }
    // A new picture whose load began within the quiet time of the one before
    // showing: the user is stepping through, and the neighbours wait. The
    // same picture at another index (its folder listed) is no step.
    if (!mayHold) quietTimer_->stop();
    if (wanted[kCentreSlot] != shownEntry_) {
        if (mayHold && shownAtMs_ >= 0 && loadStartedAtMs_ >= shownAtMs_ && loadStartedAtMs_ - shownAtMs_ < kQuietMs)
            quietTimer_->start();
        shownAtMs_ = clock_.elapsed();
        shownEntry_ = wanted[kCentreSlot];
    }
    wanted_ = wanted;
    shownIndex_ = a;
    // Jobs for pictures stepped past give up.
    thumbnailer_->SetWanted(neighbours);
    for (int s : plan.loads) {
        if (HoldingThumbnails()) {
            // Not the picture the slot showed before, whatever waits.
            drawStock(s, false);
            drawn_[size_t(s)].clear();
        } else {
            LoadSlot(a, indices[size_t(s)]);
        }
    }
    bannerView_->update();
    checkSettled();
}

void TfrmViewBanner::releaseHeld() {
    if (shutDown_ || shownIndex_ < 0) return;
    if (!isVisible()) {
        // Drawn when it shows again.
        deferredIndex_ = shownIndex_;
        return;
    }
    // A load on its way brings a new ShowStrip; should it end in nothing
    // shown, the slots are drawn at the next quiet moment.
    if (viewer_->Core()->Busy()) {
        quietTimer_->start();
        return;
    }
    for (int s = 0; s < kSlots; ++s)
        if (s != kCentreSlot && !wanted_[size_t(s)].isEmpty() && drawn_[size_t(s)] != wanted_[size_t(s)] &&
            !thumbnailer_->InFlight(wanted_[size_t(s)]))
            LoadSlot(shownIndex_, shownIndex_ - kCentreSlot + s);
    checkSettled();
}

bool TfrmViewBanner::LoadSlot(int a, int b) {
    const TPictureList &list = viewer_->Core()->List();
    if (shutDown_ || b == a || b < std::max(0, a - kCentreSlot) || b >= std::min(a + kCentreSlot + 1, list.Count()))
        return true;
    ensureBanner();
    const int slot = b - a + kCentreSlot;
    const QString entry = list.At(b);
    // A slot filled from outside ShowStrip (a file added to the folder) is wanted too.
    if (a == shownIndex_) wanted_[size_t(slot)] = entry;
    bool started = false;
    if (PictureTypeOf(entry) == ptSwf) {
        drawStock(slot, true);
        drawn_[size_t(slot)] = entry;
    } else {
        QString file = entry;
        const TFetch fetched = fetchEntry ? fetchEntry(entry, &file) : fetchReady;
        // Until the thumbnail (or the archive entry) is there, the slot shows the placeholder.
        drawStock(slot, false);
        drawn_[size_t(slot)] = fetched == fetchGone ? entry : QString();
        if (fetched == fetchReady) {
            thumbnailer_->AddWanted(entry);
            started = thumbnailer_->Start(entry, file, deviceSide(slot)) || thumbnailer_->InFlight(entry);
        }
    }
    bannerView_->update();
    return !started;
}

void TfrmViewBanner::EntryAvailable(const QString &entry) {
    // While held, the quiet moment draws it.
    if (shutDown_ || shownIndex_ < 0 || HoldingThumbnails()) return;
    for (int s = 0; s < kSlots; ++s)
        if (s != kCentreSlot && wanted_[size_t(s)] == entry && drawn_[size_t(s)] != entry)
            LoadSlot(shownIndex_, shownIndex_ - kCentreSlot + s);
}

void TfrmViewBanner::thumbnailFinished(const QString &entry, const QImage &thumb, int outcome) {
    if (shutDown_) return;
    for (int s = 0; s < kSlots; ++s) {
        if (s == kCentreSlot || wanted_[size_t(s)] != entry || drawn_[size_t(s)] == entry) continue;
        if (outcome == TStripThumbnailer::toDrawn || outcome == TStripThumbnailer::toFailed) {
            // A picture the library can't read shows the placeholder (already there).
            if (outcome == TStripThumbnailer::toDrawn) drawInto(s, thumb);
            drawn_[size_t(s)] = entry;
        } else if (!TVelaImageLib::Abort() && !HoldingThumbnails()) {
            // The job gave up or was aborted, yet the entry is wanted (again):
            // draw it now. While a load is being cancelled the ShowStrip that
            // follows it does this; while stepping, the quiet moment.
            LoadSlot(shownIndex_, shownIndex_ - kCentreSlot + s);
            break;
        }
    }
    bannerView_->update();
    checkSettled();
}

void TfrmViewBanner::checkSettled() {
    if (thumbnailer_->Pending() > 0 || shownIndex_ < 0) return;
    for (int s = 0; s < kSlots; ++s)
        if (!wanted_[size_t(s)].isEmpty() && drawn_[size_t(s)] != wanted_[size_t(s)]) return;
    emit SlotsSettled();
}

// ----- labels -----

void TfrmViewBanner::LabelPressed(int tag) { pressedTag_ = tag; }

void TfrmViewBanner::LabelReleased(int tag, QPoint pos) {
    const TRelease r = ReleaseTarget(pressedTag_, tag, pos);
    if (r.resetPressed) pressedTag_ = kNoPress;
    if (r.targetTag < 0) return;
    TViewerCore *core = viewer_->Core();
    // Relative to the picture the strip shows, which is what the user aimed at.
    const int current = shownIndex_ >= 0 ? shownIndex_ : core->List().Index();
    const int index = MoveTarget(r.targetTag, current, core->List().Count());
    if (index >= 0) core->Navigate(navAbsoluteBase + index);
}

// ----- the bar -----

void TfrmViewBanner::paintEvent(QPaintEvent *) { paintGradient(this, QColor(0x30, 0x33, 0x38), QColor(0x18, 0x19, 0x1c)); }

void TfrmViewBanner::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    panel_->move(PanelLeft(width()), 0);
}

void TfrmViewBanner::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Shown on demand (full screen): drawn at once, however quickly the
    // pictures went by meanwhile.
    if (deferredIndex_ >= 0) showStrip(deferredIndex_, false);
}
