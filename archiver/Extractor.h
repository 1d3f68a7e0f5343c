// Extracts the pictures of the catalog into the extraction folder on a thread
// of its own, reading the archive sequentially (libarchive reads forwards; a
// request for an entry behind the reader opens the archive again).
//
// Every file appears whole: it is written under a hidden temporary name in its
// folder and renamed into place, so a viewer polling for it never decodes half
// a picture. An entry that cannot be extracted (damaged, encrypted, over the
// size caps) becomes an empty file at its name at once, the viewer's sign that
// it cannot be shown, instead of a name that never appears.
//
// Order: requests first (the latest first), then the neighbours of the latest
// request (next three, previous three), then, when asked, everything else in
// archive order. The start item taken out before the viewer runs is no
// request: its neighbours wait for the viewer's first one, so that they don't
// compete with the viewer's own start for the processor. The thread runs at a
// lower priority (nice 10) for the same reason: stepping draws the next
// picture while the one after it is extracted.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "ArchiveCatalog.h"

struct TExtractPolicy {
    int64_t MaxEntryBytes = int64_t(1) << 30;   // one picture
    int64_t MaxTotalBytes = int64_t(16) << 30;  // everything written in a session
    bool Neighbours = true;  // extract around the latest request unasked
    bool All = false;        // then everything else
};

class TExtractor {
public:
    enum TState { esNone, esQueued, esDone, esFailed };

    // `folder` ends with "/" and exists.
    TExtractor(QByteArray archivePath, const TArchiveCatalog &catalog, QByteArray folder,
               TExtractPolicy policy);
    ~TExtractor();  // stops the thread (a file being written is finished or dropped)

    // Extracts item `i` on the calling thread (the start item, before the
    // viewer runs; not a request). Returns its final state.
    TState ExtractNow(int i);
    // Queues item `i` ahead of everything else and makes it the centre of the
    // neighbours extracted next.
    void Request(int i);
    TState State(int i) const;
    // Starts the thread.
    void Start();

    // Told after each item (on the extraction thread): index, ok, reason.
    std::function<void(int, bool, const QString &)> OnDone;

    QByteArray TargetOf(int i) const { return folder_ + catalog_.Entries()[i].Bytes; }

private:
    void run();
    int nextItem();  // under mu_; -1 when there is nothing to do
    // Extracts one item; the reader stays positioned after it.
    bool extract(int i, QString &reason);
    bool openReader(QString &reason);
    void closeReader();
    bool writeEmpty(const QByteArray &target);

    const QByteArray archivePath_;
    const TArchiveCatalog &catalog_;
    const QByteArray folder_;
    const TExtractPolicy limits_;

    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::deque<int> requests_;
    int centre_ = -1;
    int eagerNext_ = 0;
    QVector<TState> state_;
    std::thread thread_;

    // Touched by the extracting thread only (or before Start).
    struct archive *reader_ = nullptr;
    int readerNext_ = 0;  // header position the next read returns
    int64_t totalBytes_ = 0;
};
