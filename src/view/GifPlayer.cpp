#include "view/GifPlayer.h"

#include <QtConcurrent/QtConcurrentRun>

#include "controls/ImageCC.h"
#include "imagelib/Bitmap24.h"
#include "view/FrameClock.h"

TGifPlayer::TGifPlayer(TImageCC *canvas, QObject *parent) : QObject(parent), canvas_(canvas) {
    SetClock(new TTimerFrameClock);
    connect(&watcher_, &QFutureWatcher<StepResult>::finished, this, &TGifPlayer::onStepped);
}

TGifPlayer::~TGifPlayer() { Shutdown(); }

void TGifPlayer::SetClock(TFrameClock *clock) {
    if (!clock || clock == clock_) return;
    if (clock_) clock_->Disarm();
    delete clock_;
    clock_ = clock;
    clock_->setParent(this);
    connect(clock_, &TFrameClock::Due, this, &TGifPlayer::onDue);
}

void TGifPlayer::Start(const QString &path, int frameCount, QSize bound) {
    Stop();
    if (frameCount < 2) return;
    path_ = path;
    bound_ = bound;
    count_ = frameCount;
    plays_ = 0;
    current_ = 0;
    playNo_ = 1;
    produced_ = 0;
    stats_ = TStats();
    playing_ = true;
    wantOpen_ = true;
    kick();
}

void TGifPlayer::Stop() {
    ++generation_;
    playing_ = false;
    wantOpen_ = false;
    waiting_ = false;
    clock_->Disarm();
    ready_.clear();
    closeHandle();
}

void TGifPlayer::Shutdown() {
    Stop();
    watcher_.waitForFinished();
    if (stepping_) {
        // The step ended but its report is still queued: settle it here, the
        // library may be unbound before the event loop runs again.
        stepping_ = false;
        const StepResult r = watcher_.result();
        TVelaImageLib::AnimClose(r.opened);
    }
    closeRetired();
}

void TGifPlayer::closeHandle() {
    if (!anim_) return;
    // A step may be working on it: it is closed when that step has ended.
    if (stepping_)
        retired_.push_back(anim_);
    else
        TVelaImageLib::AnimClose(anim_);
    anim_ = nullptr;
}

void TGifPlayer::closeRetired() {
    for (VelaAnimation *a : retired_) TVelaImageLib::AnimClose(a);
    retired_.clear();
}

// Starts the next step on the pool when one is wanted and none runs: the
// opening of a new playback first, else the next frame while fewer than
// kAhead wait and the plays asked for are not all composed.
void TGifPlayer::kick() {
    if (stepping_ || !playing_) return;
    const quint64 generation = generation_;
    if (wantOpen_) {
        wantOpen_ = false;
        stepping_ = true;
        const QString path = path_;
        const QSize bound = bound_;
        watcher_.setFuture(QtConcurrent::run([path, bound, generation] {
            StepResult r;
            r.generation = generation;
            r.opened = TVelaImageLib::AnimOpen(path, bound.width(), bound.height());
            if (!r.opened || !TVelaImageLib::AnimInfo(r.opened, r.info)) return r;
            // Frame 0 is on the canvas already: composed here only to go on from it.
            int index = 0;
            TBitmap24 bmp;
            r.ok = TVelaImageLib::AnimNext(r.opened, nullptr, index, r.firstDelayMs) && index == 0 &&
                   TVelaImageLib::AnimNext(r.opened, &bmp, r.frame.index, r.frame.delayMs);
            r.frame.image = bmp.image();
            return r;
        }));
        return;
    }
    if (!anim_ || int(ready_.size()) >= kAhead) return;
    if (plays_ > 0 && produced_ >= qint64(plays_) * count_) return;
    stepping_ = true;
    VelaAnimation *anim = anim_;
    watcher_.setFuture(QtConcurrent::run([anim, generation] {
        StepResult r;
        r.generation = generation;
        TBitmap24 bmp;
        r.ok = TVelaImageLib::AnimNext(anim, &bmp, r.frame.index, r.frame.delayMs);
        r.frame.image = bmp.image();
        return r;
    }));
}

void TGifPlayer::onStepped() {
    if (!stepping_) return;  // already settled by Shutdown
    stepping_ = false;
    StepResult r = watcher_.result();
    closeRetired();
    const bool ours = r.generation == generation_ && playing_;
    if (!ours) {
        TVelaImageLib::AnimClose(r.opened);
        kick();  // a playback started meanwhile waits for its opening step
        return;
    }
    if (r.opened) anim_ = r.opened;
    if (!r.ok || r.frame.image.isNull()) {
        // The file changed or broke since the first frame: stay on the frame shown.
        Stop();
        return;
    }
    if (r.opened) {
        count_ = r.info.FrameCount;
        plays_ = r.info.LoopCount;
        produced_ = 1;
        clock_->Arm(ShownDelayMs(r.firstDelayMs));
    }
    ++produced_;
    ready_.push_back(std::move(r.frame));
    if (waiting_) showNext(true);
    kick();
}

void TGifPlayer::onDue() {
    if (!playing_) return;
    if (ready_.empty())
        waiting_ = true;  // shown as soon as its step ends
    else
        showNext(false);
}

void TGifPlayer::showNext(bool late) {
    waiting_ = false;
    Composed f = std::move(ready_.front());
    ready_.pop_front();
    if (f.index == 0) ++playNo_;
    current_ = f.index;
    ++stats_.shown;
    if (late) ++stats_.late;
    canvas_->SetPicture(f.image);
    const quint64 generation = generation_;
    emit FrameShown(f.index);
    if (generation != generation_ || !playing_) return;  // a receiver stopped or restarted playback
    if (plays_ > 0 && playNo_ >= plays_ && f.index == count_ - 1) {
        finish();
        return;
    }
    clock_->Arm(ShownDelayMs(f.delayMs));
    kick();
}

void TGifPlayer::finish() {
    Stop();
    emit Finished();
}
