// Timer1: the one 80 ms one-shot timer of the main window that runs a
// deferred action named by its tag, so that the action runs after the event
// that asked for it has been fully handled.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class TViewerCore;

class TDeferredActions : public QObject {
    Q_OBJECT

public:
    enum TAction : int {
        daViewCommand = 2,  // a deferred key of the key table
        daOpenDialog = 3,
        daPrevious = 4,
        daNext = 5,
        daWebPage = 6,
        daNothing = 7,
        daLeaveArchive = 10,
    };
    static constexpr int kDelayMs = 80;
    // The product page opened by action 6.
    static const char kWebPage[];

    TDeferredActions(TViewerCore *core, QObject *parent = nullptr);

    // Starts (or restarts) the timer with the action; the last start wins.
    void Start(int tag);
    int Tag() const { return tag_; }
    bool Pending() const { return timer_.isActive(); }

    std::function<void()> runViewCommand;
    std::function<void()> openDialog;
    std::function<void()> leaveArchive;

private:
    void fire();

    TViewerCore *core_;
    QTimer timer_;
    int tag_ = 0;
};
