#include "flash/FrameFlash.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "app/PathBytes.h"
#include "flash/FlashComponent.h"

namespace {

// Zoom items' tags and the player's zoom factors.
enum TZoomTag : int { ztIn = 0, ztOut = 1, ztFit = 2, ztStretch = 3 };
constexpr int kZoomFactor[] = {80, 125, 0};

// The main window's sizing tags (its "查看" items).
constexpr int kTagFitScreen = 7, kTagZoomIn = 8, kTagZoomOut = 9, kTagFitH = 13;

QByteArray readMovie(const QString &path, qint64 limit) {
    QFile f;
    if (!PathBytes::OpenForReading(f, path) || f.size() > limit) return {};
    return f.readAll();
}

}  // namespace

TFrameFlash::TFrameFlash(QWidget *parent, TPlayerFactory factory)
    : QWidget(parent), factory_(std::move(factory)) {
    if (!factory_) factory_ = [](QWidget *p) { return FlashComponent::CreatePlayer(p); };
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAttribute(Qt::WA_OpaquePaintEvent, false);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    playerArea_ = new QWidget(this);
    auto *areaLayout = new QVBoxLayout(playerArea_);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(playerArea_, 1);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(4, 2, 4, 2);
    BtnFlashMenu = new QPushButton(QStringLiteral("Flash菜单"), this);
    BtnPlayFlash = new QPushButton(QStringLiteral("播放"), this);
    BtnPauseFlash = new QPushButton(QStringLiteral("暂停"), this);
    BtnStopFlash = new QPushButton(QStringLiteral("停止"), this);
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setRange(0, 0);
    for (QPushButton *b : {BtnFlashMenu, BtnPlayFlash, BtnPauseFlash, BtnStopFlash}) {
        b->setFocusPolicy(Qt::NoFocus);
        bar->addWidget(b);
    }
    bar->addWidget(TrackBar1, 1);
    column->addLayout(bar);

    connect(BtnFlashMenu, &QPushButton::clicked, this, &TFrameFlash::BtnFlashMenuClick);
    connect(BtnPlayFlash, &QPushButton::clicked, this, &TFrameFlash::BtnPlayFlashClick);
    connect(BtnPauseFlash, &QPushButton::clicked, this, &TFrameFlash::BtnPauseFlashClick);
    connect(BtnStopFlash, &QPushButton::clicked, this, &TFrameFlash::BtnStopFlashClick);
    connect(TrackBar1, &QSlider::valueChanged, this, &TFrameFlash::TrackBar1Change);

    timer_.setInterval(kFollowMs);
    connect(&timer_, &QTimer::timeout, this, &TFrameFlash::follow);
    buildMenu();
    hide();
    if (parent) parent->installEventFilter(this);
}

TFrameFlash::~TFrameFlash() { dropPlayer(); }

void TFrameFlash::buildMenu() {
    PopFlash = new QMenu(this);
    NPlay = PopFlash->addAction(QStringLiteral("播放"));
    NPause = PopFlash->addAction(QStringLiteral("暂停"));
    NStop = PopFlash->addAction(QStringLiteral("停止"));
    connect(NPlay, &QAction::triggered, this, &TFrameFlash::BtnPlayFlashClick);
    connect(NPause, &QAction::triggered, this, &TFrameFlash::BtnPauseFlashClick);
    connect(NStop, &QAction::triggered, this, &TFrameFlash::BtnStopFlashClick);

    QMenu *zoom = PopFlash->addMenu(QStringLiteral("缩放方式"));
    struct Item {
        QAction **slot;
        const char *caption;
        int tag;
    };
    const Item zoomItems[] = {{&NViewZoomIn, "放大", ztIn},
                              {&nViewOut, "缩小", ztOut},
                              {&NViewFitScr, "适应窗口", ztFit},
                              {&NViewStretch, "拉伸显示", ztStretch}};
    for (const Item &it : zoomItems) {
        QAction *a = zoom->addAction(QString::fromUtf8(it.caption));
        a->setData(it.tag);
        connect(a, &QAction::triggered, this, [this, a] {
            // The handler sets the stretch mark from the player: undo Qt's own toggle first.
            if (a->isCheckable()) a->setChecked(!a->isChecked());
            NViewZoomInClick(a);
        });
        *it.slot = a;
    }
    NViewStretch->setCheckable(true);

    QMenu *quality = PopFlash->addMenu(QStringLiteral("播放质量"));
    qualityGroup_ = new QActionGroup(this);
    const Item qualityItems[] = {{&NQualityBest, "高", 0}, {&NQualityGood, "中", 1}, {&NNQualityNormal, "低", 2}};
    for (const Item &it : qualityItems) {
        QAction *a = quality->addAction(QString::fromUtf8(it.caption));
        a->setData(it.tag);
        a->setCheckable(true);
        qualityGroup_->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { NQualityBestClick(a); });
        *it.slot = a;
    }
    NQualityBest->setChecked(true);
    PopFlash->addSeparator();
    NExit = PopFlash->addAction(QStringLiteral("退出"));
    connect(NExit, &QAction::triggered, this, [this] {
        if (exitRequested) exitRequested();
    });
}

bool TFrameFlash::PlayMovie(const QString &file, bool visible) {
    fileName_ = file;
    if (!player_) {
        player_ = factory_(playerArea_);
        if (!player_) return false;
        QWidget *w = player_->Widget();
        playerArea_->layout()->addWidget(w);
        // The player's own menu is off; ours shows instead.
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint &p) { popupAt(w->mapToGlobal(p)); });
        player_->StateChanged = [this] { followMaximum(); };
        // A player whose renderer died is gone, as after Stop.
        player_->Died = [this] { QMetaObject::invokeMethod(this, [this] { BtnStopFlashClick(); }, Qt::QueuedConnection); };
        w->show();
    }
    if (player_->Movie() != file) {
        const QByteArray bytes = readMovie(file, kMaxMovieBytes);
        if (bytes.isEmpty()) return false;
        player_->SetMovie(file, bytes);
        const QSignalBlocker block(TrackBar1);
        TrackBar1->setMaximum(player_->TotalFrames());
        TrackBar1->setValue(0);
    }
    player_->Play();
    NViewStretch->setChecked(player_->ScaleMode() == IFlashPlayer::fsExactFit);
    switch (player_->Quality()) {
    case IFlashPlayer::fqHigh: NQualityBest->setChecked(true); break;
    case IFlashPlayer::fqAutoLow: NQualityGood->setChecked(true); break;
    default: NNQualityNormal->setChecked(true); break;
    }
    setVisible(visible);
    timer_.start();
    return true;
}

void TFrameFlash::StopAndShow(bool visible) {
    BtnStopFlashClick();
    setVisible(visible);
}

void TFrameFlash::FocusPlayer(bool alsoFrame) {
    if (!Active) return;
    if (alsoFrame) setFocus();
    if (player_) player_->Focus();
}

void TFrameFlash::SizingCommand(int tag) {
    if (tag == kTagZoomIn)
        NViewZoomInClick(NViewZoomIn);
    else if (tag == kTagZoomOut)
        NViewZoomInClick(nViewOut);
    else if (tag == kTagFitScreen || (tag > kTagZoomOut && tag <= kTagFitH))
        NViewZoomInClick(NViewFitScr);
}

void TFrameFlash::BtnPlayFlashClick() {
    if (fileName_.isEmpty()) return;
    PlayMovie(fileName_, true);
    FocusPlayer(false);
}

void TFrameFlash::BtnPauseFlashClick() {
    if (!player_) return;
    player_->Stop();
    timer_.stop();
}

void TFrameFlash::BtnStopFlashClick() {
    if (!player_) return;
    BtnPauseFlashClick();
    dropPlayer();
    const QSignalBlocker block(TrackBar1);
    TrackBar1->setValue(0);
}

void TFrameFlash::dropPlayer() {
    if (!player_) return;
    player_->StateChanged = nullptr;
    player_->Died = nullptr;
    player_.reset();
}

void TFrameFlash::popupAt(QPoint globalPos) { PopFlash->popup(globalPos); }

void TFrameFlash::BtnFlashMenuClick() { popupAt(BtnFlashMenu->mapToGlobal(BtnFlashMenu->rect().bottomLeft())); }

void TFrameFlash::TrackBar1Change(int position) {
    if (!player_) return;
    timer_.stop();
    const bool wasPlaying = player_->Playing();
    player_->SetFrameNum(position);
    if (wasPlaying) player_->Play();
    timer_.start();
}

// Timer1: the slider shows the movie's position without seeking, and never
// takes the thumb out of the user's hand.
void TFrameFlash::follow() {
    if (!player_ || TrackBar1->isSliderDown()) return;
    const QSignalBlocker block(TrackBar1);
    if (TrackBar1->maximum() != player_->TotalFrames()) TrackBar1->setMaximum(player_->TotalFrames());
    TrackBar1->setValue(player_->FrameNum());
    TrackBar1->repaint();
}

// The real player learns the movie's length only once it is loaded.
void TFrameFlash::followMaximum() {
    if (!player_ || TrackBar1->isSliderDown() || TrackBar1->maximum() == player_->TotalFrames()) return;
    const QSignalBlocker block(TrackBar1);
    TrackBar1->setMaximum(player_->TotalFrames());
}

void TFrameFlash::NViewZoomInClick(QAction *item) {
    if (!player_ || !item) return;
    const int tag = item->data().toInt();
    if (tag == ztStretch) {
        // A plain item that keeps its own mark: it toggles here, not on the click.
        const bool on = player_->ScaleMode() != IFlashPlayer::fsExactFit;
        NViewStretch->setChecked(on);
        player_->SetScaleMode(on ? IFlashPlayer::fsExactFit : IFlashPlayer::fsShowAll);
        return;
    }
    if (tag < ztIn || tag > ztFit) return;
    if (player_->ScaleMode() == IFlashPlayer::fsExactFit) {
        NViewStretch->setChecked(false);
        player_->SetScaleMode(IFlashPlayer::fsShowAll);
    }
    player_->Zoom(kZoomFactor[tag]);
}

void TFrameFlash::NQualityBestClick(QAction *item) {
    if (!player_ || !item) return;
    static constexpr int kQuality[] = {IFlashPlayer::fqHigh, IFlashPlayer::fqAutoLow, IFlashPlayer::fqLow};
    const int tag = item->data().toInt();
    if (tag < 0 || tag > 2) return;
    item->setChecked(true);
    player_->SetQuality(kQuality[tag]);
}

void TFrameFlash::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    FocusPlayer(false);
}

void TFrameFlash::contextMenuEvent(QContextMenuEvent *event) { popupAt(event->globalPos()); }

void TFrameFlash::mouseDoubleClickEvent(QMouseEvent *event) {
    event->accept();
    if (doubleClicked) doubleClicked();
}

bool TFrameFlash::eventFilter(QObject *watched, QEvent *event) {
    // The frame covers the whole view while it shows.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        setGeometry(parentWidget()->rect());
        FocusPlayer(true);
    }
    return QWidget::eventFilter(watched, event);
}
