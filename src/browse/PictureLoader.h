// Decoding the current picture: the request the load worker gets, what it
// reports back, the decode itself through the codec library binding, and the
// preloader that decodes the next picture while the user looks at this one.
#pragma once

#include <QSize>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "imagelib/Bitmap24.h"
#include "imagelib/VelaImageLib.h"

struct TLoadRequest {
    QSize bound;  // reduced decode to fit this; empty = full size
};

struct TLoadOutcome {
    QString path;          // the entry loaded (empty: the list became or was empty)
    int type = 0;          // its picture type
    bool ok = false;       // the canvas holds the picture
    bool reduced = false;  // decoded smaller than the source
    bool preloaded = false;
    double decodeMs = 0;  // time spent in the decode (or the preloaded copy)
    // Archive mode: the archiver went away (nothing was loaded), or why the
    // entry is not there to decode (replaces the decode's reason).
    bool archiverGone = false;
    QString message;
    TImgLoadInfo info;
};

// Decodes one frame of `path` into `bmp`: reduced to fit `bound` when it is not
// empty, else at full size. info.FrameIndex is the frame wanted.
bool DecodePicture(TBitmap24 &bmp, const QString &path, QSize bound, TImgLoadInfo &info);

// Decodes one picture ahead on a thread of its own, into a bitmap of its own.
// The load worker takes the result when the user steps onto that picture; a
// result whose file changed since is not used.
class TPreloader {
public:
    TPreloader();
    ~TPreloader();  // waits for a running decode
    TPreloader(const TPreloader &) = delete;
    TPreloader &operator=(const TPreloader &) = delete;

    // Replaces any earlier request; the decode starts when the thread is free.
    void Request(const QString &path, QSize bound);
    // Drops the request and the result (frees the bitmap).
    void Clear();
    // Waits while `path` is being decoded for `bound`, then copies the result
    // into `bmp` when it is that picture, decoded fine, and its file is
    // unchanged. False otherwise (the caller decodes itself).
    bool Take(const QString &path, QSize bound, TBitmap24 &bmp, TImgLoadInfo &info);
    // From the next decode on, the thread yields to the rest of the program
    // (nice 10): a look-ahead must not slow the picture being shown, nor the
    // window system putting it on the screen. A preloader that decodes the
    // first picture at start-up is made a background one once that is done.
    void SetBackground();
    // Number of results handed out so far, and whether `path` waits decoded (for tests).
    int Hits() const;
    bool Ready(const QString &path) const;

private:
    struct Stamp {
        qint64 size = -1;
        qint64 modifiedNs = 0;
        bool operator==(const Stamp &o) const { return size == o.size && modifiedNs == o.modifiedNs; }
    };
    static Stamp stampOf(const QString &path);
    void run();

    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    // The pending request, the one in progress and the finished result.
    QString pendingPath_;
    QSize pendingBound_;
    QString busyPath_;
    QSize busyBound_;
    QString donePath_;
    QSize doneBound_;
    Stamp doneStamp_;
    bool doneOk_ = false;
    TImgLoadInfo doneInfo_;
    std::unique_ptr<TBitmap24> done_;
    int hits_ = 0;
    bool background_ = false, niced_ = false;
    std::thread thread_;
};
