#include "slideshow/TfmSlideShow.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>
#include <QtConcurrent>

#include <algorithm>

#include "controls/Resample.h"
#include "fileops/MessageBoxes.h"
#include "imagelib/Bitmap24.h"
#include "imagelib/VelaImageLib.h"

namespace {

TfmSlideShow *gRunning = nullptr;

bool decodeWithLibrary(const QString &path, int w, int h, QImage &out) {
    TBitmap24 bmp;
    TImgLoadInfo info;
    if (!TVelaImageLib::LoadImgFileByWH(bmp, path, w, h, info) || bmp.isEmpty()) return false;
    out = bmp.image();
    return true;
}

// The screen of the main window in device pixels.
QSize screenSize(QWidget *mainWindow) {
    QScreen *s = mainWindow && mainWindow->screen() ? mainWindow->screen() : QGuiApplication::primaryScreen();
    if (!s) return QSize(1920, 1080);
    return (QSizeF(s->geometry().size()) * s->devicePixelRatio()).toSize();
}

}  // namespace

// ----- start -----

TfmSlideShow *TfmSlideShow::Running() { return gRunning; }

bool TfmSlideShow::DeliverMessage(int id) {
    if (!gRunning || (id != kMsgPause && id != kMsgResume)) return false;
    gRunning->HandleMessage(id);
    return true;
}

TfmSlideShow *TfmSlideShow::Begin(QWidget *mainWindow, const QStringList &list, int startIndex, int mode,
                                  TOptions options) {
    if (list.isEmpty()) {
        MessageBoxes::Information(mainWindow, TextEmptyList());
        return nullptr;
    }
    if (gRunning) {
        MessageBoxes::Information(mainWindow, TextAlreadyRunning());
        return nullptr;
    }
    auto *s = new TfmSlideShow(mainWindow, list, startIndex, mode, std::move(options));
    s->setWindowModality(Qt::ApplicationModal);
    if (s->options_.FullScreen)
        s->showFullScreen();
    else
        s->show();
    return s;
}

void TfmSlideShow::StartSlideShow(QWidget *mainWindow, const QStringList &list, int startIndex, int mode,
                                  TOptions options) {
    TfmSlideShow *s = Begin(mainWindow, list, startIndex, mode, std::move(options));
    if (!s) return;
    try {
        QEventLoop loop;
        connect(s, &TfmSlideShow::Closed, &loop, &QEventLoop::quit);
        if (s->isVisible()) loop.exec();
    } catch (...) {
        // The slideshow ends; the viewer goes on.
    }
    delete s;
}

TfmSlideShow::TfmSlideShow(QWidget *mainWindow, const QStringList &list, int startIndex, int mode,
                           TOptions options)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      mainWindow_(mainWindow),
      options_(std::move(options)),
      list_(list),
      mode_(mode == smArchive ? smArchive : smNormal),
      player_(new TTransitionPlayer(this)) {
    gRunning = this;
    setObjectName(WindowClassName());
    setWindowTitle(QStringLiteral("VelaSlide"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    if (mainWindow && mainWindow->screen()) setScreen(mainWindow->screen());

    if (!options_.Decode) options_.Decode = decodeWithLibrary;
    rng_.seed(options_.Seed ? options_.Seed : uint32_t(QDateTime::currentMSecsSinceEpoch()));
    const QSize screen = options_.Screen.isEmpty() ? screenSize(mainWindow) : options_.Screen;
    visible_ = QImage(screen, QImage::Format_RGB32);
    visible_.fill(Qt::black);
    position_ = wrap(startIndex);
    playState_ = psPlaying;
    player_->PaceMs = options_.FramePaceMs;
    player_->Threads = options_.Threads;
    connect(player_, &TTransitionPlayer::Finished, this, &TfmSlideShow::onTransitionFinished);

    // One picture is decoded at a time; the next waits for it.
    worker_.setMaxThreadCount(1);
    timer_.setSingleShot(false);
    timer_.setInterval(kFirstStepMs);
    connect(&timer_, &QTimer::timeout, this, [this] { Step(true); });
    buildMenu();
}

TfmSlideShow::~TfmSlideShow() {
    timer_.stop();
    player_->disconnect(this);
    player_->Stop();
    // The worker's result is posted to this window: wait for it before going.
    worker_.waitForDone();
    if (gRunning == this) gRunning = nullptr;
}

void TfmSlideShow::buildMenu() {
    menu_ = new QMenu(this);
    auto add = [this](const QString &text, const QKeySequence &keys, auto slot) {
        QAction *a = menu_->addAction(text);
        if (!keys.isEmpty()) {
            // The keys themselves go through keyPressEvent (one place for the
            // rules of a key); the menu only shows them.
            a->setShortcut(keys);
            a->setShortcutContext(Qt::WidgetShortcut);
        }
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    actFaster_ = add(QStringLiteral("加快"), {}, [this] { Speed(kTagFaster); });
    actSlower_ = add(QStringLiteral("减慢"), {}, [this] { Speed(kTagSlower); });
    menu_->addSeparator();
    actPause_ = add(QStringLiteral("暂停"), QKeySequence(Qt::CTRL | Qt::Key_T), [this] { Pause(); });
    actPlay_ = add(QStringLiteral("播放"), QKeySequence(Qt::CTRL | Qt::Key_P), [this] { Play(); });
    actPlay_->setEnabled(false);
    actPrev_ = add(QStringLiteral("上一张"), QKeySequence(Qt::Key_Up), [this] { Move(-1); });
    actNext_ = add(QStringLiteral("下一张"), QKeySequence(Qt::Key_Down), [this] { Move(1); });
    menu_->addSeparator();
    actExit_ = add(QStringLiteral("返回"), QKeySequence(Qt::Key_Escape), [this] { Leave(); });
    connect(menu_, &QMenu::aboutToShow, this, [this] {
        actFaster_->setEnabled(interval_ > kFastest);
        actSlower_->setEnabled(interval_ < kSlowest);
    });
}

void TfmSlideShow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!activated_) QMetaObject::invokeMethod(this, [this] { activate(); }, Qt::QueuedConnection);
}

void TfmSlideShow::activate() {
    if (activated_) return;
    playState_ = psPlaying;
    activated_ = true;
    activateWindow();
    setFocus();
    timer_.start(kFirstStepMs);
}

// ----- the step -----

int TfmSlideShow::wrap(int index) const {
    const int n = int(list_.size());
    if (n == 0) return 0;
    if (index < 0) return n - 1;
    if (index >= n) return 0;
    return index;
}

int TfmSlideShow::nextPlayable(int index, int dir) const {
    const int n = int(list_.size());
    for (int i = 0; i < n; ++i) {
        const int k = ((index + dir * i) % n + n) % n;
        if (!skipped_.contains(k)) return k;
    }
    return -1;
}

void TfmSlideShow::Step(bool withSender) {
    if (busy_) return;
    timer_.setInterval(interval_);  // a changed speed takes effect here
    // A pause asked for by message 0x1402 takes effect at this step. A
    // slideshow already paused still shows the picture the user moved to.
    if (pauseRequested_ && playState_ != psPaused) {
        Pause();
        return;
    }
    timer_.stop();
    if (playState_ == psStopped) return;
    busy_ = true;
    if (firstTick_) {
        // The first step shows the start picture.
        firstTick_ = false;
        withSender = false;
    }
    if (withSender) {
        ++position_;
        travel_ = 1;
    }
    position_ = wrap(position_);
    if (player_->Animating()) {
        // The step goes on when the running transition ends.
        waitingForTransition_ = true;
        return;
    }
    continueStep();
}

void TfmSlideShow::continueStep() {
    if (playState_ == psStopped) {
        busy_ = false;
        close();
        return;
    }
    const int k = nextPlayable(position_, travel_);
    if (k < 0) {
        MessageBoxes::Information(this, TextNothingPlayable());
        playState_ = psStopped;
        finishStep();
        return;
    }
    position_ = k;
    want(k);
}

void TfmSlideShow::finishStep() {
    busy_ = false;
    if (playState_ == psStopped) {
        close();
    } else if (playState_ == psPlaying && !player_->Animating() && !timer_.isActive()) {
        // A step that started no transition: nothing else would restart the timer.
        timer_.start(interval_);
    }
    emit StepEnded();
}

void TfmSlideShow::showPicture(const TPrepared &p) {
    if (p.Frame.isNull()) return;  // a picture without height: nothing to show
    Transitions::TChoice choice;
    choice.Effect = int(rng_() % Transitions::kEffectCount) + 1;
    choice.Direction = int(rng_() % 4);
    choice.Variant = int(rng_() % 6);
    choice.Seed = rng_();
    if (options_.Effect >= 1 && options_.Effect <= Transitions::kEffectCount) choice.Effect = options_.Effect;
    player_->Start(&visible_, p.Frame, choice, animStep_, [this] { update(); });
    emit PictureShown(p.Index);
    // The next picture is decoded while this transition runs.
    const int next = nextPlayable(wrap(position_ + travel_), travel_);
    if (next >= 0 && next != position_) prefetch(next);
}

void TfmSlideShow::onTransitionFinished(bool) {
    if (waitingForTransition_) {
        // A step waits: it starts the next transition, whose end starts the timer.
        waitingForTransition_ = false;
        continueStep();
        return;
    }
    if (playState_ == psPlaying && !stopRequested_) timer_.start(interval_);
}

// ----- the worker -----

TfmSlideShow::TPrepared TfmSlideShow::prepare(int index, const QString &name, int mode, QSize screen,
                                              const TOptions &options) {
    TPrepared r;
    r.Index = index;
    QString path = name;
    if (mode == smArchive) {
        if (!options.ArchiveFetch) return r;
        path = options.ArchiveFetch(index, name);
        if (path.isEmpty()) return r;
    }
    QImage pic;
    if (!options.Decode(path, screen.width(), screen.height(), pic) || pic.isNull()) return r;
    r.Ok = true;
    // Fitted to the screen, never enlarged.
    const int64_t pw = pic.width(), ph = pic.height(), sw = screen.width(), sh = screen.height();
    int nw = int(pw), nh = int(ph);
    if (sw * ph >= pw * sh) {
        if (sh < ph) {
            nh = int(sh);
            nw = int((sh * pw + ph / 2) / ph);
        }
    } else if (sw < pw) {
        nw = int(sw);
        nh = int((sw * ph + pw / 2) / pw);
    }
    if (nh <= 0 || nw <= 0) return r;
    QImage fitted;
    if (nw != pic.width() || nh != pic.height()) {
        if (!ResampleBitmap(fitted, pic, nw, nh, vrfStand)) return r;
    } else {
        fitted = pic.convertToFormat(QImage::Format_RGB32);
    }
    QImage frame(screen, QImage::Format_RGB32);
    if (frame.isNull()) return r;
    frame.fill(Qt::black);
    QPainter painter(&frame);
    painter.drawImage((screen.width() - nw) / 2, (screen.height() - nh) / 2, fitted);
    painter.end();
    r.Frame = frame;
    return r;
}

void TfmSlideShow::want(int index) {
    wanted_ = index;
    if (ready_.count(index)) {
        QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection);
        return;
    }
    if (inFlight_ < 0) launch(index);
    // Otherwise the running job finishes first and jobDone starts this one.
}

void TfmSlideShow::prefetch(int index) {
    ahead_ = index;
    if (!ready_.count(index) && inFlight_ < 0) launch(index);
}

void TfmSlideShow::launch(int index) {
    inFlight_ = index;
    const QString name = list_.value(index);
    const QSize screen = visible_.size();
    const int mode = mode_;
    const TOptions options = options_;
    QPointer<TfmSlideShow> self(this);
    worker_.start([self, index, name, mode, screen, options] {
        TPrepared r;
        try {
            r = prepare(index, name, mode, screen, options);
        } catch (...) {
            r = TPrepared();
            r.Index = index;
        }
        // The window waits for this job before it is destroyed: it is alive here.
        QMetaObject::invokeMethod(self.data(), [self, r] { if (self) self->jobDone(r); }, Qt::QueuedConnection);
    });
}

void TfmSlideShow::jobDone(TPrepared p) {
    inFlight_ = -1;
    // Keep only what is wanted now and what is wanted next.
    for (auto it = ready_.begin(); it != ready_.end();)
        it = (it->first == wanted_ || it->first == ahead_) ? std::next(it) : ready_.erase(it);
    if (p.Index == wanted_ || p.Index == ahead_) ready_[p.Index] = p;
    if (wanted_ >= 0 && ready_.count(wanted_))
        deliver();
    else if (wanted_ >= 0)
        launch(wanted_);
    else if (ahead_ >= 0 && !ready_.count(ahead_))
        launch(ahead_);
}

void TfmSlideShow::deliver() {
    if (wanted_ < 0) return;
    auto it = ready_.find(wanted_);
    if (it == ready_.end()) return;
    const TPrepared p = it->second;
    ready_.erase(it);
    wanted_ = -1;
    if (!busy_) return;  // the step was abandoned (the window closes)
    if (playState_ == psStopped) {
        finishStep();
        return;
    }
    if (!p.Ok) {
        // Skipped, and remembered: the main window's list stays as it is.
        skipped_.insert(p.Index);
        continueStep();
        return;
    }
    try {
        showPicture(p);
    } catch (...) {
    }
    finishStep();
}

// ----- commands -----

void TfmSlideShow::Speed(int tag) {
    if (tag == kTagFaster) {
        if (interval_ > 2000)
            interval_ -= 1000;
        else if (interval_ > kFastest)
            interval_ -= 500;
    } else {
        if (interval_ < 2000)
            interval_ += 500;
        else if (interval_ < kSlowest)
            interval_ += 1000;
    }
}

void TfmSlideShow::Pause() {
    if (!actPause_->isEnabled()) return;
    timer_.stop();
    playState_ = psPaused;
    pauseRequested_ = true;
    actPause_->setEnabled(false);
    actPlay_->setEnabled(true);
}

void TfmSlideShow::Play() {
    if (!actPlay_->isEnabled()) return;
    playState_ = psPlaying;
    pauseRequested_ = false;
    actPause_->setEnabled(true);
    actPlay_->setEnabled(false);
    Step(true);
}

void TfmSlideShow::Leave() {
    if (!activated_) return;
    playState_ = psStopped;
    stopRequested_ = true;
    timer_.stop();
    // A running transition ends before its next frame. A step waiting for it
    // then sees the stop and closes the window; a decode in flight closes it
    // when it returns.
    player_->Stop();
    if (!busy_) close();
}

void TfmSlideShow::Move(int delta) {
    if (busy_ || !activated_) return;
    position_ += delta;
    travel_ = delta < 0 ? -1 : 1;
    Step(false);
}

void TfmSlideShow::HandleMessage(int id) {
    if (id == kMsgPause) {
        wasPlaying_ = actPause_->isEnabled();
        pauseRequested_ = true;
    } else if (id == kMsgResume) {
        if (wasPlaying_ && actPlay_->isEnabled()) Play();
    }
}

// ----- events -----

void TfmSlideShow::closeEvent(QCloseEvent *event) {
    if (closed_) {
        event->accept();
        return;
    }
    if (busy_ || !activated_) {
        event->ignore();
        return;
    }
    stopRequested_ = true;
    playState_ = psStopped;
    timer_.stop();
    player_->Stop();
    event->accept();
    closed_ = true;
    if (gRunning == this) gRunning = nullptr;
    emit Closed();
}

void TfmSlideShow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The bitmap is the screen in device pixels: drawn into the whole window, 1:1 on the screen.
    p.drawImage(rect(), visible_);
}

void TfmSlideShow::keyPressEvent(QKeyEvent *event) {
    // The handler is not re-entered while a key runs (a message box inside a step).
    if (!activated_ || inKey_) return;
    inKey_ = true;
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    switch (event->key()) {
    case Qt::Key_T:
        if (mods == Qt::ControlModifier) Pause();
        break;
    case Qt::Key_P:
        if (mods == Qt::ControlModifier) Play();
        break;
    case Qt::Key_Backspace:
    case Qt::Key_PageUp:
    case Qt::Key_Left:
    case Qt::Key_Up: Move(-1); break;
    case Qt::Key_Space:
    case Qt::Key_PageDown:
    case Qt::Key_Right:
    case Qt::Key_Down: Move(1); break;
    case Qt::Key_Home:
        if (!busy_) {
            travel_ = 1;
            position_ = 0;
            Step(false);
        }
        break;
    case Qt::Key_End:
        if (!busy_) {
            travel_ = -1;
            position_ = int(list_.size()) - 1;
            Step(false);
        }
        break;
    case Qt::Key_Pause: Pause(); break;
    case Qt::Key_Escape: Leave(); break;
    default: break;
    }
    inKey_ = false;
}

void TfmSlideShow::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    Move(1);
}

void TfmSlideShow::wheelEvent(QWheelEvent *event) {
    const int dy = event->angleDelta().y();
    if (busy_ || dy == 0) return;
    // A notch is 120; touchpads send smaller steps that add up to one picture.
    wheelAccum_ += dy;
    if (wheelAccum_ > -120 && wheelAccum_ < 120) return;
    const int delta = wheelAccum_ > 0 ? -1 : 1;
    wheelAccum_ = 0;
    Move(delta);
}

void TfmSlideShow::contextMenuEvent(QContextMenuEvent *event) {
    menu_->popup(event->globalPos());
}
