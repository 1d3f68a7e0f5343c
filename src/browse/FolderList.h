// The ordered list of the pictures of one folder.
//
// Every regular file (or link to one) whose name is a picture is listed, hidden
// files included. Local folders come in the order a Linux file manager shows:
// the locale's collation, case-insensitive, numbers compared by value ("2"
// before "10"). Network folders come in the plain case-insensitive collation
// without number awareness.
//
// Listing the same local folder again reuses the first enumeration; later
// changes reach the list through folder change notification. Network folders
// are enumerated afresh each time, since no notification reaches us from them.
#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>

class TFolderList {
public:
    using NetworkProbe = std::function<bool(const QString &folder)>;

    TFolderList();

    // Replaces the "is this folder on a network file system" test (tests declare
    // a local temporary folder as network with it). An empty probe restores the real one.
    void SetNetworkProbe(NetworkProbe probe);

    // Full paths of the pictures of `folder` (with or without a trailing slash),
    // in display order. When `wanted` is given and a reused enumeration lacks it,
    // the folder is enumerated again: a file created since the first listing can
    // still be opened before change notification has caught up.
    QStringList List(const QString &folder, const QString &wanted = QString());

    // Forgets the kept enumeration, so the next listing reads the folder again.
    void Invalidate();

    // True when the last List call reused the kept enumeration.
    bool LastListReused() const;

    // Starts folder change notification for a listed folder. Change
    // notifications are not watched yet: this is the one place that will start them.
    void StartChangeNotify(const QString &folder);

    // The pure parts, for tests and the listing benchmark.
    // Picture file names of a folder, unsorted ("" folder or unreadable: empty).
    static QStringList EnumeratePictures(const QString &folder);
    // Sorts bare file names in place: natural order, or the plain collation for network folders.
    static void SortNames(QStringList &names, bool network);

private:
    mutable QMutex mutex_;
    NetworkProbe probe_;
    QString keptFolder_;
    QStringList keptPaths_;
    bool lastReused_ = false;
};
