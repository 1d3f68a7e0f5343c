// The strip's drawing threads: each job decodes one picture through the codec
// library's thumbnail entry point and hands the square thumbnail back through
// the event queue. At most six run at once, at a low scheduling priority so
// that the picture being stepped to is never held up by the strip.
//
// Jobs are keyed by the list entry they draw. The owner says which entries it
// still wants; a job for an entry no longer wanted gives up before its decode
// and throws its result away after it, so stepping quickly leaves no backlog.
#pragma once

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <memory>

class TStripThumbnailer : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxThreads = 6;
    // Idle drawing threads end after this long (the pool keeps none around).
    static constexpr int kThreadExpiryMs = 1000;
    // Thread name, as the tests and `top -H` see it.
    static constexpr const char *kThreadName = "vela-strip";

    enum TOutcome : int { toDrawn, toFailed, toAborted, toGaveUp };

    explicit TStripThumbnailer(QObject *parent = nullptr);
    // Stops: nothing is wanted any more, queued jobs are dropped, and the
    // running ones (at most one thumbnail each) are waited for.
    ~TStripThumbnailer() override;
    void Shutdown();

    // The entries still wanted (interface thread).
    void SetWanted(const QSet<QString> &entries);
    void AddWanted(const QString &entry);
    // Starts a job drawing `entry` from `file` (the same, or an archive's
    // extracted copy) as a `side` x `side` square of device pixels. False
    // when a job for that entry is already on its way.
    bool Start(const QString &entry, const QString &file, int side);
    bool InFlight(const QString &entry) const { return inFlight_.contains(entry); }
    // Jobs started whose outcome has not come back yet.
    int Pending() const { return int(inFlight_.size()); }
    // Threads of the pool running a job now.
    int ActiveThreads() const { return pool_.activeThreadCount(); }
    // Tests and benchmarks: waits for the running jobs to end.
    bool WaitForDone(int ms) { return pool_.waitForDone(ms); }

    // The thumbnail of a picture: its centred square, smoothly scaled to
    // side x side pixels; a null image for a null source.
    static QImage SquareThumb(const QImage &source, int side);

signals:
    // A job was queued for `entry` (interface thread).
    void Started(const QString &entry);
    // On the interface thread. `thumb` is null unless the outcome is toDrawn.
    void Finished(const QString &entry, const QImage &thumb, int outcome);
    // The last pending job came back.
    void Idle();

private:
    struct TShared {
        QMutex mutex;
        QSet<QString> wanted;
        bool Wanted(const QString &entry) {
            QMutexLocker lock(&mutex);
            return wanted.contains(entry);
        }
    };
    void deliver(const QString &entry, const QImage &thumb, int outcome);

    std::shared_ptr<TShared> shared_;
    QThreadPool pool_;
    QSet<QString> inFlight_;  // interface thread only
};
