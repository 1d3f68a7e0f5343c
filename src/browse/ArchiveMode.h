// Archive viewing mode: the archiver wrote a list file naming the pictures of
// an archive and extracts each one into its extraction folder when the viewer
// asks. While the mode is active the picture list holds names relative to that
// folder and every picture is fetched through the archiver before it is shown.
//
// The mode starts when a list file is read and accepted (first activation or a
// hand-off), and ends when the archiver goes away (Leave: extracted pictures
// stay as ordinary entries, the others vanish) or when the user opens a file or
// folder of their own (Clear).
#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

#include "app/ArchiverNotice.h"
#include "browse/ArchiveListFile.h"
#include "browse/ArchiveSource.h"

class TViewerCore;

class TArchiveMode : public QObject, public TArchiveSource {
    Q_OBJECT

public:
    explicit TArchiveMode(TViewerCore *core, QObject *parent = nullptr);

    // Reads the list file that came with `currentPath`. Accepted: the mode
    // starts, the list is the archive's, the named item opens and the tips
    // window gets its chance; true. Rejected: the mode is off and the list file
    // path forgotten, so the caller opens the path as an ordinary file; false.
    bool Open(const QString &currentPath, const QString &listFile);
    // The user opened a file or folder of their own.
    void Clear();
    // The archiver has gone (deferred action 10): entries whose file is there
    // become full paths, the others are dropped, and the current one loads.
    void Leave();

    // Sends a notice to the archiver of the start state ("/h" mode) off the
    // interface thread; a notice nobody answers sets the archiver-gone flag.
    static void SendNoticeAsync(int32_t command, int32_t index, const QString &path);

    // ----- TArchiveSource -----
    bool Active() const override;
    QString FullPath(const QString &entry) const override;
    TArchiveFetch Fetch(int index, bool request, bool wait = false,
                        const std::function<bool()> &stop = {}) override;
    // The same for a name of the list.
    TArchiveFetch FetchName(const QString &name, bool request, bool wait,
                            const std::function<bool()> &stop = {});

    QString Folder() const;
    int32_t Handle() const;
    // The archive index the archiver knows `name` by (-1 when not in the archive's list).
    int ArchiveIndexOf(const QString &name) const;

    // Waits for an item that a stop ended early (the user stepped on, the
    // window closed) rather than the item, the archiver or the time limit.
    int StoppedWaits() const { return stoppedWaits_; }

    // The wait of a fetch: this many ticks of this many milliseconds (30 s);
    // the archiver is checked for life every kLifeCheckTicks ticks.
    int WaitTicks = 750;
    int TickMs = 40;
    static constexpr int kLifeCheckTicks = 10;

    // The tips window's chance after a list was accepted (argument: its size).
    std::function<void(int count)> showTips;
    // Sends a notice (tests replace it); default ArchiverNotice::Send.
    std::function<int(int32_t handle, int32_t command, const ArchiverNotice::TRecord &rec,
                      const std::function<bool()> &stop)>
        send;
    // Whether the archiver still listens (tests replace it); default ArchiverNotice::Listening.
    std::function<bool(int32_t handle)> alive;

private:
    // Ends the mode in the start state too: after it the archiver's close
    // request no longer closes a window the user now browses on their own.
    void deactivate();

    TViewerCore *core_;
    mutable QMutex mutex_;
    bool active_ = false;
    QString folder_;
    int32_t handle_ = 0;
    QHash<QString, int> archiveIndex_;
    std::atomic<int> stoppedWaits_{0};
};
