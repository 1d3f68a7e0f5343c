// Plays an animated GIF in the canvas, frame by frame, each frame for its own
// delay, as many times as the file asks.
//
// The codec library's animation handle composes each frame from the one
// before it, so a step costs one frame whatever its number. Steps run on a
// pool thread, at most kAhead frames ahead of the one shown; the frame clock
// (a real timer unless a test sets its own) says when the next one is due.
// Memory: the library's screen, plus kAhead frames here.
#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <deque>
#include <vector>

#include "imagelib/VelaImageLib.h"

class TImageCC;
class TFrameClock;

class TGifPlayer : public QObject {
    Q_OBJECT

public:
    explicit TGifPlayer(TImageCC *canvas, QObject *parent = nullptr);
    ~TGifPlayer() override;

    // Replaces the clock (the player takes it); call while stopped.
    void SetClock(TFrameClock *clock);
    TFrameClock *Clock() const { return clock_; }

    // Frame 0 is on the canvas already; playback goes on from frame 1.
    // `bound` is the reduced decode's bound (empty: full size), so that every
    // frame has the size of the first.
    void Start(const QString &path, int frameCount, QSize bound);
    // Stops at the frame shown; a frame still being composed is dropped.
    void Stop();
    // Stop, and wait for a step still running (before the codec library goes away).
    void Shutdown();

    // From Start until Stop, or until the last frame of the last play is shown.
    bool Playing() const { return playing_; }
    int Frame() const { return current_; }
    int FrameCount() const { return count_; }
    // Times the whole animation is shown (from the file): 0 = without end.
    int LoopCount() const { return plays_; }

    // Frames shown since Start, and how many of them were not composed yet
    // when they were due (shown late).
    struct TStats {
        int shown = 0;
        int late = 0;
    };
    const TStats &Stats() const { return stats_; }

    // How long a frame stays for the delay its file gives: 0 and 10 ms (0 or 1
    // hundredths) are shown as 100 ms, as browsers show them, not as a busy loop.
    static int ShownDelayMs(int fileDelayMs) { return fileDelayMs <= 10 ? kShortDelayMs : fileDelayMs; }
    static constexpr int kShortDelayMs = 100;
    // Frames composed ahead of the one shown: one absorbs a slow step, two a
    // slow pair (a frame with much to draw after one with little).
    static constexpr int kAhead = 2;

signals:
    void FrameShown(int index);
    // The last frame of the last play is on the canvas; playback is over.
    void Finished();

private:
    struct Composed {
        QImage image;
        int index = 0;
        int delayMs = 0;
    };
    struct StepResult {
        quint64 generation = 0;
        VelaAnimation *opened = nullptr;  // set by the opening step: the new handle
        TAnimInfo info;
        int firstDelayMs = 0;  // frame 0's, from the opening step
        bool ok = false;
        Composed frame;
    };
    void kick();
    void onStepped();
    void onDue();
    void showNext(bool late);
    void finish();
    void closeHandle();
    void closeRetired();

    TImageCC *canvas_;
    TFrameClock *clock_ = nullptr;
    QFutureWatcher<StepResult> watcher_;
    quint64 generation_ = 0;
    QString path_;
    QSize bound_;
    int count_ = 0;
    int plays_ = 0;
    int current_ = 0;
    int playNo_ = 1;          // the play the shown frame belongs to
    qint64 produced_ = 0;     // frames composed since Start, frame 0 included
    bool playing_ = false;
    bool wantOpen_ = false;   // Start asked for a handle; opened when no step runs
    bool stepping_ = false;   // a step runs on the pool
    bool waiting_ = false;    // the clock ran out before the next frame was composed
    VelaAnimation *anim_ = nullptr;
    std::vector<VelaAnimation *> retired_;  // handles of stopped playbacks, closed once no step runs
    std::deque<Composed> ready_;
    TStats stats_;
};
