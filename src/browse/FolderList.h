// The ordered list of the pictures of one folder.
//
// Every regular file (or link to one) whose name is a picture is listed, hidden
// files included. Local folders come in the order a Linux file manager shows:
// the locale's collation, case-insensitive, numbers compared by value ("2"
// before "10"). Network folders come in the plain case-insensitive collation
// without number awareness.
//
// Every listing reads the folder: an earlier listing could stand in for a new
// one only while a watch on its folder has reported no change since it was
// made (ListingStillFresh). The folder watch (shell/FolderWatch) runs on the
// interface thread and is started by the viewer core, not from here: listings
// run on the show worker.
//
// A listing can be cancelled (the folder may hold hundreds of thousands of
// files): the check runs between entries and before sorting.
#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>

class TFolderList {
public:
    using NetworkProbe = std::function<bool(const QString &folder)>;
    // Asked during a listing; true stops it (the listing then is of no use).
    using CancelCheck = std::function<bool()>;

    TFolderList();

    // Replaces the "is this folder on a network file system" test (tests declare
    // a local temporary folder as network with it). An empty probe restores the real one.
    void SetNetworkProbe(NetworkProbe probe);

    // Full paths of the pictures of `folder` (with or without a trailing slash),
    // in display order; empty when cancelled.
    QStringList List(const QString &folder, const CancelCheck &cancelled = {});

    // Whether a listing made earlier may be used in place of reading its folder
    // again: only when the folder has been watched ever since the listing was
    // made and no change has been reported. The folder watch answers both
    // (TFolderWatch::WatchedSince / ChangedSince); List itself always reads.
    static bool ListingStillFresh(bool watchedSinceListing, bool changeReported) {
        return watchedSinceListing && !changeReported;
    }

    // The pure parts, for tests and the listing benchmark.
    // Picture file names of a folder, unsorted ("" folder or unreadable: empty;
    // cancelled: what was read so far).
    static QStringList EnumeratePictures(const QString &folder, const CancelCheck &cancelled = {});
    // Sorts bare file names in place: natural order, or the plain collation for network folders.
    static void SortNames(QStringList &names, bool network);

private:
    mutable QMutex mutex_;
    NetworkProbe probe_;
};
