// Plays one transition on the interface thread: a single-shot timer paces the
// frames 35 ms apart (less the time a frame took), each frame is drawn into
// the visible bitmap and the window repainted. Nothing runs on another thread
// between frames, so stopping takes effect at once and the bitmaps are never
// touched after Stop() returns.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

#include "slideshow/Transitions.h"

class TTransitionPlayer : public QObject {
    Q_OBJECT

public:
    explicit TTransitionPlayer(QObject *parent = nullptr);
    ~TTransitionPlayer() override;

    // Starts a transition of `visible` towards `frame` (a running one is
    // stopped first). `repaint` runs after each frame. Progress advances by
    // StepFor(effect, animStep) and the last frame is progress 100.
    void Start(QImage *visible, const QImage &frame, const Transitions::TChoice &choice, int animStep,
               std::function<void()> repaint);
    // Ends the transition before its next frame; Finished(false) follows at once.
    void Stop();

    bool Animating() const { return animating_; }
    int Progress() const { return progress_; }
    int Step() const { return step_; }
    const Transitions::TChoice &Choice() const { return choice_; }

    // Milliseconds between frames (tests use 0).
    int PaceMs = Transitions::kFramePaceMs;
    // Threads of the per-pixel work (0: the machine's).
    int Threads = 0;

signals:
    void FrameDrawn(int progress);
    // completed: the last frame was drawn; false when stopped before it.
    void Finished(bool completed);

private:
    void frame();
    void finish(bool completed);

    QTimer timer_;
    std::unique_ptr<Transitions::TTransition> transition_;
    std::function<void()> repaint_;
    Transitions::TChoice choice_;
    int progress_ = 0;
    int step_ = Transitions::kAnimStep;
    bool animating_ = false;
};
