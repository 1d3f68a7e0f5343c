#include "slideshow/TransitionPlayer.h"

#include <algorithm>

TTransitionPlayer::TTransitionPlayer(QObject *parent) : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &TTransitionPlayer::frame);
}

TTransitionPlayer::~TTransitionPlayer() {
    timer_.stop();
    disconnect(this, nullptr, nullptr, nullptr);
}

void TTransitionPlayer::Start(QImage *visible, const QImage &frame, const Transitions::TChoice &choice,
                              int animStep, std::function<void()> repaint) {
    if (animating_) Stop();
    choice_ = choice;
    repaint_ = std::move(repaint);
    transition_ = std::make_unique<Transitions::TTransition>(visible, frame, choice, Threads);
    progress_ = 0;
    // A step of 0 would never end: at least 1.
    step_ = std::max(1, Transitions::StepFor(choice.Effect, animStep));
    animating_ = true;
    timer_.start(0);
}

void TTransitionPlayer::Stop() {
    if (!animating_) return;
    timer_.stop();
    finish(false);
}

void TTransitionPlayer::frame() {
    if (!animating_) return;
    QElapsedTimer took;
    took.start();
    progress_ = std::min(100, progress_ + step_);
    try {
        transition_->Frame(progress_, step_);
        if (repaint_) repaint_();
    } catch (...) {
        // A frame that failed leaves the picture as it was; the next one tries again.
    }
    emit FrameDrawn(progress_);
    if (!animating_) return;  // stopped from a slot of FrameDrawn
    if (progress_ >= 100) {
        finish(true);
        return;
    }
    timer_.start(std::max<qint64>(0, PaceMs - took.elapsed()));
}

void TTransitionPlayer::finish(bool completed) {
    animating_ = false;
    transition_.reset();
    repaint_ = nullptr;
    emit Finished(completed);
}
