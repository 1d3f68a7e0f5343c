// Brings the main window to the foreground: restore when minimised, raise,
// activate. A second request within 700 ms is ignored (TimerForegroundWindow).
#pragma once

#include <QObject>
#include <QTimer>

class QWidget;

class TForeground : public QObject {
    Q_OBJECT

public:
    static constexpr int kGuardMs = 700;

    explicit TForeground(QWidget *window);
    void Bring();
    bool Guarded() const { return timer_.isActive(); }
    int Count() const { return count_; }  // routines run so far

private:
    QWidget *window_;
    QTimer timer_;
    int count_ = 0;
};
