// The folder watch: keeps the viewer told about pictures created, deleted and
// renamed in the shown folder by any program.
//
// One inotify descriptor, read on the interface thread when it turns readable
// (QSocketNotifier); the reports are queued and delivered one by one through a
// queued call, so a handler that shows a box or pumps events never runs inside
// the read, and reports arriving meanwhile are delivered after it, in order.
//
// What is reported, as full paths of the watched folder:
//   created     a file created or moved in
//   deleted     a file deleted or moved out
//   renamed     a rename within the folder (old, new); the new path is empty
//               when that name was gone again by the time the report was read
//   updated     a file written and closed
//   folder updated  reports were lost (the kernel's queue overflowed): list
//               the folder again
//   folder removed  the watched folder itself went away; the watch ends
// Sub-folders and attribute changes report nothing.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>

class QSocketNotifier;
class TViewerCore;

class TFolderWatch : public QObject {
    Q_OBJECT

public:
    enum TKind : int { wkUpdated, wkCreated, wkDeleted, wkRenamed, wkFolderUpdated, wkFolderRemoved };

    // How long a "moved from" waits for its "moved to" partner (they may land
    // in different reads): after that it counts as moved out.
    static constexpr int kPairWaitMs = 20;

    explicit TFolderWatch(QObject *parent = nullptr);
    ~TFolderWatch() override;

    // False when the system gave no inotify descriptor: nothing is ever reported.
    bool Available() const { return fd_ >= 0; }

    // The watched folder. Names compare exactly (Linux folders are case
    // sensitive): the same folder again changes nothing, another one moves
    // the watch and drops the reports still queued for the old one.
    void SetFolder(const QString &folder);
    const QString &Folder() const { return folder_; }
    // Watching while true (and a folder is set).
    void SetActive(bool on);
    bool Active() const { return wd_ >= 0; }
    // Held reports are queued but not delivered; releasing delivers them.
    void SetHeld(bool on);
    bool Held() const { return held_; }
    // 0: no limit; else reports arriving while more than this many wait are dropped.
    int QueueLimit = 0;
    // Times a watch was placed (tests see that the same folder is not watched twice).
    int Registrations() const { return registrations_; }

    // Whether a listing of the folder made at `mark` still holds: the folder
    // has been watched ever since and nothing was reported (TFolderList::ListingStillFresh).
    struct TMark {
        quint64 epoch = 0;
        quint64 changes = 0;
    };
    TMark Mark() const { return {epoch_, changes_}; }
    bool StillFresh(const TMark &mark) const;

    // Connects the reports to the viewer core's list reactions and its hooks
    // (watch while listing, deliver once the list is published).
    static void Attach(TFolderWatch *watch, TViewerCore *core);

signals:
    void ItemUpdated(const QString &path);
    void ItemCreated(const QString &path);
    void ItemDeleted(const QString &path);
    void ItemRenamed(const QString &from, const QString &to);
    void FolderUpdated(const QString &folder);
    void FolderRemoved(const QString &folder);

private:
    struct TReport {
        TKind kind;
        QString first, second;
    };
    void watch();
    void unwatch();
    void readEvents();
    void flushPendingMove();
    void enqueue(TKind kind, const QString &first, const QString &second = QString());
    void drain();
    void postDrain();
    QString pathOf(const char *name) const;

    int fd_ = -1;
    int wd_ = -1;
    bool active_ = false;
    bool held_ = false;
    bool draining_ = false;
    bool drainPosted_ = false;
    int registrations_ = 0;
    quint64 epoch_ = 0, changes_ = 0;
    QString folder_;
    QSocketNotifier *notifier_ = nullptr;
    std::deque<TReport> queue_;
    // A "moved from" waiting for its partner.
    quint32 pendingCookie_ = 0;
    QString pendingFrom_;
    QTimer pairTimer_;
};
