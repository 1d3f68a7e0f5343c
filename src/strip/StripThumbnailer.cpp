#include "strip/StripThumbnailer.h"

#include <QMetaObject>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "imagelib/Bitmap24.h"
#include "imagelib/VelaImageLib.h"
#include "velaimage.h"

namespace {

// Nice value of the drawing threads. The picture the user steps to decodes at
// the normal priority; on a machine with few cores the thumbnails take the
// time it leaves (Linux sets the nice value per thread).
constexpr int kDrawingNice = 10;

// The decode bound, as a multiple of the thumbnail's side: the thumbnail is a
// centred square, so the decode must keep the short side at least `side` for
// pictures up to 3:1.
constexpr int kBoundFactor = 3;

void becomeDrawingThread() {
    pthread_setname_np(pthread_self(), TStripThumbnailer::kThreadName);
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, tid, kDrawingNice);
}

}  // namespace

TStripThumbnailer::TStripThumbnailer(QObject *parent)
    : QObject(parent), shared_(std::make_shared<TShared>()) {
    pool_.setMaxThreadCount(kMaxThreads);
    pool_.setExpiryTimeout(kThreadExpiryMs);
}

TStripThumbnailer::~TStripThumbnailer() { Shutdown(); }

void TStripThumbnailer::Shutdown() {
    SetWanted({});
    pool_.clear();
    pool_.waitForDone();
    inFlight_.clear();
}

void TStripThumbnailer::SetWanted(const QSet<QString> &entries) {
    QMutexLocker lock(&shared_->mutex);
    shared_->wanted = entries;
}

void TStripThumbnailer::AddWanted(const QString &entry) {
    QMutexLocker lock(&shared_->mutex);
    shared_->wanted.insert(entry);
}

QImage TStripThumbnailer::SquareThumb(const QImage &source, int side) {
    if (source.isNull() || side <= 0) return {};
    const int w = source.width(), h = source.height();
    const QRect square = w > h ? QRect((w - h) / 2, 0, h, h) : QRect(0, (h - w) / 2, w, w);
    return source.copy(square)
        .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

bool TStripThumbnailer::Start(const QString &entry, const QString &file, int side) {
    if (entry.isEmpty() || inFlight_.contains(entry)) return false;
    inFlight_.insert(entry);
    AddWanted(entry);
    std::shared_ptr<TShared> shared = shared_;
    pool_.start([this, shared, entry, file, side] {
        becomeDrawingThread();
        // Stepped on before the job began: the slot is no longer this picture's.
        if (!shared->Wanted(entry)) {
            deliver(entry, {}, toGaveUp);
            return;
        }
        TBitmap24 bmp;
        const bool ok = TVelaImageLib::ReadImageThumb(bmp, file, kBoundFactor * side, kBoundFactor * side);
        if (!ok) {
            // A load of the main picture being cancelled aborts every decode
            // of the moment: that is no verdict on this file.
            const bool aborted = TVelaImageLib::LastError(nullptr) == VELA_REASON_ABORTED;
            deliver(entry, {}, aborted ? toAborted : toFailed);
            return;
        }
        if (!shared->Wanted(entry)) {
            deliver(entry, {}, toGaveUp);
            return;
        }
        deliver(entry, SquareThumb(bmp.image(), side), toDrawn);
    });
    emit Started(entry);
    return true;
}

// From a drawing thread: the owner outlives every job (its destructor waits
// for them), and a queued call to it is dropped if it is gone by then.
void TStripThumbnailer::deliver(const QString &entry, const QImage &thumb, int outcome) {
    QMetaObject::invokeMethod(
        this,
        [this, entry, thumb, outcome] {
            inFlight_.remove(entry);
            emit Finished(entry, thumb, outcome);
            if (inFlight_.isEmpty()) emit Idle();
        },
        Qt::QueuedConnection);
}
