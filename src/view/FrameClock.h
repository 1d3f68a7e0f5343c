// What paces an animation: armed with a frame's delay, it says when the next
// frame is due. The player takes it as a parameter so that tests step frames
// themselves instead of waiting on real time.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class TFrameClock : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // Due fires once, `ms` after the previous due time (so the time spent
    // showing a frame does not add up over a loop), or after now when there
    // was none.
    virtual void Arm(int ms) = 0;
    // No Due until the next Arm; the next Arm counts from now.
    virtual void Disarm() = 0;

signals:
    void Due();
};

// Real time, on the interface thread.
class TTimerFrameClock final : public TFrameClock {
    Q_OBJECT

public:
    explicit TTimerFrameClock(QObject *parent = nullptr);
    void Arm(int ms) override;
    void Disarm() override;
    // A frame shown this late (a suspended machine, a long stall) no longer
    // pulls the frames after it forward: the pace restarts from now.
    static constexpr qint64 kResyncMs = 1000;

private:
    QTimer timer_;
    QElapsedTimer elapsed_;
    qint64 dueNs_ = -1;  // the last due time, on elapsed_; -1 when none
};
