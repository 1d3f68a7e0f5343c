#include "view/FrameClock.h"

TTimerFrameClock::TTimerFrameClock(QObject *parent) : TFrameClock(parent) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    elapsed_.start();
    connect(&timer_, &QTimer::timeout, this, &TFrameClock::Due);
}

void TTimerFrameClock::Arm(int ms) {
    const qint64 now = elapsed_.nsecsElapsed();
    const qint64 base = (dueNs_ >= 0 && now - dueNs_ < kResyncMs * 1000000) ? dueNs_ : now;
    dueNs_ = base + qint64(ms) * 1000000;
    const qint64 waitNs = dueNs_ - now;
    timer_.start(waitNs <= 0 ? 0 : int((waitNs + 999999) / 1000000));
}

void TTimerFrameClock::Disarm() {
    timer_.stop();
    dueNs_ = -1;
}
