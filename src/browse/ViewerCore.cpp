#include "browse/ViewerCore.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QScreen>
#include <QWidget>

#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "app/BackgroundWorker.h"
#include "app/PathBytes.h"
#include "app/Trace.h"
#include "browse/LoadMessage.h"
#include "browse/Navigation.h"
#include "browse/PictureTypes.h"
#include "browse/ViewerTitle.h"
#include "controls/ImageCC.h"
#include "imagelib/VelaImageLib.h"

namespace {

// Paths are kept absolute and clean, so that a path handed over by another
// start or the dialog finds its entry in the list ("a/./b.jpg" is "a/b.jpg").
QString normalized(const QString &path) { return PathBytes::Absolute(path); }

bool reducedStyle(TImageCCViewStyle style) { return style == ccvsBest || style == ccvsFitScreen; }

}  // namespace

TViewerCore::TViewerCore(TImageCC *canvas, QWidget *window, QObject *parent)
    : QObject(parent),
      canvas_(canvas),
      window_(window),
      showWorker_(std::make_unique<TBackgroundWorker>()),
      loadWorker_(std::make_unique<TBackgroundWorker>()),
      preloader_(std::make_unique<TPreloader>()) {
    preloader_->SetBackground();
    growTimer_ = new QTimer(this);
    growTimer_->setSingleShot(true);
    growTimer_->setInterval(150);
    connect(growTimer_, &QTimer::timeout, this, &TViewerCore::checkGrownCanvas);
    canvas_->installEventFilter(this);
    showWorker_->OnWork = [this](TWorkerJob &job) { showWork(job); };
    showWorker_->OnWorkFeedback = [this](TBackgroundWorker *, int, int) { showFeedback(); };
    showWorker_->OnWorkComplete = [this](TBackgroundWorker *, bool cancelled) {
        publishWatch(cancelled);
        emit ListRebuilt();
    };
    loadWorker_->OnWork = [this](TWorkerJob &job) { loadWork(job); };
    loadWorker_->OnWorkComplete = [this](TBackgroundWorker *, bool cancelled) { loadComplete(cancelled); };
    counter_ = CounterText(-1, 0);
    caption_ = ViewerCaption(QString());
}

TViewerCore::~TViewerCore() { Shutdown(); }

bool TViewerCore::Settled() const {
    return !Busy() && shownOk_ && !shownPath_.isEmpty() && shownPath_ == entryPath(list_.Current());
}

QString TViewerCore::entryPath(const QString &entry) const {
    return ArchiveActive() && !entry.isEmpty() ? archive_->FullPath(entry) : entry;
}

bool TViewerCore::Busy() const {
    return (showWorker_ && showWorker_->IsBusy()) || (loadWorker_ && loadWorker_->IsBusy());
}

QSize TViewerCore::DecodeBound() const {
    const QSize screen = ScreenBound();
    if (!fixedBound_.isEmpty()) return screen;
    if (!canvas_->isVisible()) return startBound_.isEmpty() ? screen : startBound_.boundedTo(screen);
    const QSize canvas = canvas_->DeviceSize();
    if (canvas.isEmpty()) return screen;
    return canvas.boundedTo(screen);
}

bool TViewerCore::eventFilter(QObject *watched, QEvent *event) {
    if (watched == canvas_ && event->type() == QEvent::Resize && reduced_ && growTimer_) growTimer_->start();
    return QObject::eventFilter(watched, event);
}

void TViewerCore::checkGrownCanvas() {
    // Only a still, unchanged picture: a reload would lose what was done to
    // it in memory, or go back to the first page or frame.
    if (shutDown_ || closing_ || !shownOk_ || !reduced_ || capped_ || modified_ || frameCount_ > 1 || Busy() ||
        srcW_ <= 0 || srcH_ <= 0 || !reducedStyle(canvas_->ViewStyle()))
        return;
    const QSize bound = DecodeBound();
    const double k = std::min(1.0, std::min(double(bound.width()) / srcW_, double(bound.height()) / srcH_));
    const int w = int(std::lround(srcW_ * k)), h = int(std::lround(srcH_ * k));
    int pw = 0, ph = 0;
    {
        QMutexLocker lock(&canvas_->PictureLock());
        pw = canvas_->Picture().width();
        ph = canvas_->Picture().height();
    }
    if (w > pw + 1 || h > ph + 1) StartLoad();
}

QSize TViewerCore::ScreenBound() const {
    if (!fixedBound_.isEmpty()) return fixedBound_;
    QScreen *screen = window_ ? window_->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return QSize(1920, 1080);
    // Device pixels: on a scaled screen the picture is drawn at the physical size.
    return screen->size() * screen->devicePixelRatio();
}

void TViewerCore::SetPreloadEnabled(bool on) {
    if (on && !preloader_) {
        preloader_ = std::make_unique<TPreloader>();
        preloader_->SetBackground();
    }
    if (!on) preloader_.reset();
}

// ----- opening -----

void TViewerCore::OpenRequest(const QString &path, bool noShow, int kind) {
    openRequest(path, noShow, kind, false);
}

void TViewerCore::openRequest(const QString &path, bool noShow, int kind, bool relist, const QString &keep) {
    if (shutDown_) return;
    if (showWorker_->IsBusy()) {
        showWorker_->RequestCancel();
        showWorker_->WaitUntilDone();
    }
    // What the list goes back to when the request finds nothing to show.
    restorePaths_ = list_.Paths();
    restoreIndex_ = list_.Index();
    if (relist) list_.Clear();
    showKind_ = kind;
    // An archive's list holds names relative to its extraction folder.
    const bool archive = kind == okFile && ArchiveActive();
    requestedPath_ = archive ? path : normalized(path);
    noShow_ = noShow;
    keepCurrent_ = keep;
    if (hooks_.changeNotifyOff) hooks_.changeNotifyOff();
    // The folder the show worker will read (a request inside the listed
    // folder reuses the list): watched before it is read.
    if (hooks_.changeNotifyListing && (kind == okFolder || list_.IsEmpty()))
        hooks_.changeNotifyListing(kind == okFolder || PathBytes::IsDir(requestedPath_)
                                       ? requestedPath_
                                       : PathBytes::FolderOf(requestedPath_));

    // The picture asked for is known before its folder is listed: decode it at
    // once, alongside the listing (and, at start-up, alongside the window's
    // creation). The listing then only moves the counter.
    provisional_ = false;
    if (!archive && kind == okFile && !noShow && list_.IsEmpty() && IsPicture(requestedPath_) &&
        PathBytes::IsFile(requestedPath_)) {
        list_.Assign({requestedPath_}, 0);
        provisional_ = true;
        StartLoad();
    }
    showWorker_->Start();
}

void TViewerCore::OpenFile(const QString &path) {
    if (path.isEmpty() || shutDown_) return;
    // A path that is not there (handed over late, mistyped) changes nothing:
    // the list, its position and the picture on screen stay.
    if (!PathBytes::Exists(normalized(path))) return;
    if (window_ && window_->isVisible() && hooks_.confirmLeaveModified && !hooks_.confirmLeaveModified())
        return;
    const QString file = normalized(path);
    const int index = list_.IndexOf(file);
    if (index >= 0) {
        list_.SetIndex(index);
        StartLoad();
    } else {
        if (hooks_.clearArchiveListFile) hooks_.clearArchiveListFile();
        openRequest(file, false, okFile, true);
    }
    emit ForegroundRequested();
}

void TViewerCore::OpenPath(const QString &path) {
    if (path.isEmpty() || shutDown_) return;
    if (!PathBytes::Exists(normalized(path))) return;  // as in OpenFile
    if (IsPicture(path)) {
        if (hooks_.stopFlash) hooks_.stopFlash();
        OpenFile(path);
        return;
    }
    const QString absolute = normalized(path);
    const QString folder = PathBytes::IsDir(absolute) ? absolute : PathBytes::FolderOf(absolute);
    if (hooks_.clearArchiveListFile) hooks_.clearArchiveListFile();
    OpenRequest(folder, false, okFolder);
}

// Show worker: rebuilds the list on its own thread.
void TViewerCore::showWork(TWorkerJob &job) {
    if (showLatch_.exchange(true)) return;
    struct Unlatch {
        std::atomic<bool> &latch;
        ~Unlatch() { latch = false; }
    } unlatch{showLatch_};

    const QStringList previous = list_.Paths();
    const QString requested = requestedPath_;
    const auto cancelled = [&job] { return job.CancelPending(); };
    QStringList paths;
    int index = -1;

    if (showKind_ == okFolder) {
        paths = folders_.List(requested, cancelled);
        index = paths.isEmpty() ? -1 : 0;
        if (!keepCurrent_.isEmpty() && paths.contains(keepCurrent_)) index = int(paths.indexOf(keepCurrent_));
        if (job.CancelPending()) {
            job.ConfirmCancel();
            return;
        }
        list_.Assign(paths, index);
        // An empty folder is shown too: the canvas empties and the counter reads " 0 / 0 ".
        if (!noShow_) job.PostFeedback(0, 0);
        return;
    }

    if (ArchiveActive()) {
        // The archive's list stays; a name it lacks keeps the previous position.
        paths = previous;
        index = int(previous.indexOf(requested));
        if (index < 0 && !paths.isEmpty()) {
            index = (restoreIndex_ >= 0 && restoreIndex_ < paths.size()) ? restoreIndex_ : 0;
            while (index < paths.size() && paths[index].isEmpty()) paths.removeAt(index);
            if (index >= paths.size()) index = int(paths.size()) - 1;
        }
    } else if (previous.isEmpty() || provisional_) {
        if (PathBytes::IsDir(requested)) {
            paths = folders_.List(requested, cancelled);
            index = paths.isEmpty() ? -1 : 0;
        } else {
            paths = folders_.List(PathBytes::FolderOf(requested), cancelled);
            index = int(paths.indexOf(requested));
        }
    } else {
        paths = previous;
        index = int(previous.indexOf(requested));
    }
    if (job.CancelPending()) {
        job.ConfirmCancel();
        return;
    }
    if (noShow_) {
        list_.Assign(paths, index);
        return;
    }
    if (index < 0) {
        // Nothing to show: the list as it was before the request (not the
        // emptied or one-entry list of the request itself), so navigation goes on.
        list_.Assign(restorePaths_, restoreIndex_);
        return;
    }
    list_.Assign(paths, index);
    job.PostFeedback(0, 1);
}

void TViewerCore::showFeedback() {
    if (closing_ || shutDown_) return;
    // After each listing, on the interface thread (nothing is posted from the
    // worker): the strip's delete button works for a plain file or folder,
    // not inside an archive.
    if (hooks_.stripDeleteEnabled) hooks_.stripDeleteEnabled(!ArchiveActive());
    const QString current = list_.Current();
    if (!current.isEmpty()) {
        const QString onDisk = entryPath(current);
        if (onDisk != shownPath_ && hooks_.stripMarkFullRedraw) hooks_.stripMarkFullRedraw();
        // The picture was decoded while the folder was listed: only its position changed.
        const bool inFlight = loadWorker_->IsBusy() && loadingPath_ == current;
        const bool onScreen = !loadWorker_->IsBusy() && shownOk_ && shownPath_ == onDisk;
        if (inFlight) {
            // The caption follows when the picture is on screen.
            counter_ = CounterText(list_.Index(), list_.Count());
            emit CounterChanged(counter_);
            return;
        }
        if (onScreen) {
            RefreshTitle();
            if (hooks_.stripSelect) hooks_.stripSelect(list_.Index());
            startPreload();
            return;
        }
    }
    StartLoad();
}

// ----- loading -----

void TViewerCore::StartLoad() {
    if (startLoadLatch_ || shutDown_) return;
    startLoadLatch_ = true;
    if (loadWorker_->IsBusy()) {
        TVelaImageLib::SetAbort(true);
        loadWorker_->RequestCancel();
        loadWorker_->WaitUntilDone();
    }
    emit StopPlayback();
    if (hooks_.stopFlash) hooks_.stopFlash();

    // Written before the worker starts, read by it; its result is read after it ends.
    loadRequest_.bound = reducedStyle(canvas_->ViewStyle()) ? DecodeBound() : QSize();
    loadOutcome_ = TLoadOutcome();
    loadingPath_ = list_.Current();
    loadTimer_.start();
    canvas_->BeginUpdate();
    canvas_->SetOffsX(0);
    canvas_->SetOffsY(0);
    loadWorker_->Start();
    // The decode runs from here; the counter is set up meanwhile (the first
    // text measured at start-up loads the fonts, which takes a while).
    counter_ = CounterText(list_.Index(), list_.Count());
    emit CounterChanged(counter_);
    emit LoadStarted();
    startLoadLatch_ = false;
}

// Load worker: finds the entry (dropping files that vanished) and decodes it
// straight into the canvas's bitmap.
void TViewerCore::loadWork(TWorkerJob &job) {
    TLoadOutcome &out = loadOutcome_;
    if (list_.IsEmpty()) return;
    int index = list_.WrapIndex();
    QString path = list_.At(index);
    if (ArchiveActive()) {
        if (!fetchArchiveEntry(job, index, path)) return;
    } else {
        while (!PathBytes::Exists(path)) {
            stripRefresh_ = true;
            list_.RemoveAt(index, path);
            if (list_.IsEmpty()) return;
            index = list_.WrapIndex();
            path = list_.At(index);
        }
    }
    if (job.CancelPending()) {
        job.ConfirmCancel();
        return;
    }

    out.path = path;
    out.type = PictureTypeOf(path);
    if (out.type == ptSwf) return;  // shown by the Flash frame, not decoded

    const QSize bound = loadRequest_.bound;
    QElapsedTimer decodeTimer;
    decodeTimer.start();
    {
        QMutexLocker lock(&canvas_->PictureLock());
        TBitmap24 &bmp = canvas_->Picture();
        out.info = TImgLoadInfo();
        if (preloader_ && !bound.isEmpty() && preloader_->Take(path, bound, bmp, out.info)) {
            out.ok = true;
            out.preloaded = true;
        } else {
            out.ok = DecodePicture(bmp, path, bound, out.info);
        }
        out.reduced = out.ok && !bound.isEmpty() && bmp.width() != out.info.SourceWidth;
        if (!out.ok) bmp.clear();
    }
    out.decodeMs = double(decodeTimer.nsecsElapsed()) / 1e6;
    if (job.CancelPending()) job.ConfirmCancel();
}

// An archive entry comes from the archiver: asked for and waited for, never
// dropped from the list when it is not there (its name keeps its archive index).
bool TViewerCore::fetchArchiveEntry(TWorkerJob &job, int index, QString &path) {
    TLoadOutcome &out = loadOutcome_;
    // A step to another picture, the window closing or the decode's abort
    // ends the wait at once: StartLoad waits for this job on the interface thread.
    const TArchiveFetch f = archive_->Fetch(index, true, true, [&job] {
        return job.CancelPending() || TVelaImageLib::Abort();
    });
    switch (f.Status) {
    case TArchiveFetch::fsReady: path = f.Path; return true;
    case TArchiveFetch::fsStopped:
        if (job.CancelPending()) job.ConfirmCancel();
        return false;
    case TArchiveFetch::fsGone: out.archiverGone = true; return false;
    case TArchiveFetch::fsFailed:
        // Nothing to decode or play: the canvas says why.
        out.path = f.Path;
        out.message = QStringLiteral("无法显示图片：压缩包中的这个文件已损坏、加密或太大");
        return false;
    case TArchiveFetch::fsMissing:
        if (f.Path.isEmpty()) return false;
        out.path = f.Path;
        out.message = QStringLiteral("无法显示图片：没能从压缩包中取出这个文件");
        return false;
    }
    return false;
}

void TViewerCore::loadComplete(bool cancelled) {
    TVelaImageLib::SetAbort(false);
    if (closing_ || shutDown_) return;
    if (cancelled) {
        // Cancelled by StartLoad, which loads again at once. A job that failed
        // on its own leaves a picture it may have half written: show nothing.
        if (!startLoadLatch_) {
            canvas_->Clear();
            canvas_->EndUpdate(true);
            shownOk_ = false;
            RefreshTitle();
        }
        return;
    }
    const TLoadOutcome out = loadOutcome_;
    loadingPath_.clear();
    if (out.archiverGone) {
        // Nothing was loaded: the picture on screen stays while the mode ends.
        canvas_->EndUpdate(true);
        emit ArchiverGone();
        return;
    }
    ++generation_;

    shownPath_ = out.path;
    shownType_ = out.type;
    shownOk_ = out.ok;
    reduced_ = out.reduced;
    capped_ = false;
    srcW_ = out.ok ? out.info.SourceWidth : 0;
    srcH_ = out.ok ? out.info.SourceHeight : 0;
    frameIndex_ = out.ok ? out.info.FrameIndex : 0;
    frameCount_ = out.ok ? qMax(1, out.info.FrameCount) : 1;

    if (!out.ok) canvas_->Clear();
    // Why nothing (or only part) shows; the Flash frame shows what isn't decoded.
    const bool decoded = !out.path.isEmpty() && out.type != ptSwf;
    canvas_->SetMessage(!out.message.isEmpty() ? out.message
                        : decoded             ? LoadMessage(out.ok, out.info.Reason)
                                              : QString());
    if (out.type == ptSwf && hooks_.showFlash) hooks_.showFlash(out.path);
    if (hooks_.framePlayerVisible) hooks_.framePlayerVisible(frameCount_ >= 2 && !IsAnimatedType(out.type));
    canvas_->SetSrcImgWidth(srcW_);
    if (stripRefresh_.exchange(false) && hooks_.stripRebuild) hooks_.stripRebuild();

    canvas_->EndUpdate(true);
    if (TraceEnabled())
        Trace(QStringLiteral("%1: %2 %3x%4 in %5 ms, on screen %6 ms after the request")
                  .arg(out.path, out.preloaded ? QStringLiteral("preloaded") : QStringLiteral("decoded"))
                  .arg(canvas_->Picture().width())
                  .arg(canvas_->Picture().height())
                  .arg(out.decodeMs, 0, 'f', 1)
                  .arg(double(loadTimer_.nsecsElapsed()) / 1e6, 0, 'f', 1));
    RefreshTitle();
    modified_ = false;
    if (hooks_.propertyPanelRefresh) hooks_.propertyPanelRefresh();
    if (hooks_.stripSelect) hooks_.stripSelect(list_.Index());
    emit LoadCompleted();

    // The list may have moved on while this picture was decoded (a folder
    // listed meanwhile, an entry dropped): show the entry that is current now.
    const QString current = list_.Current();
    if (entryPath(current) != out.path) {
        StartLoad();
        return;
    }
    if (out.ok && IsAnimatedType(out.type) && frameCount_ >= 2)
        emit AnimationReady(out.path, frameCount_, loadRequest_.bound);
    // The canvas may have grown while the picture decoded for its old size.
    if (reduced_) growTimer_->start();
    startPreload();
}

void TViewerCore::startPreload() {
    // For the canvas as it is now: the first picture's bound was a guess
    // made before the window showed.
    const QSize bound = loadRequest_.bound.isEmpty() ? QSize() : DecodeBound();
    if (!preloader_ || bound.isEmpty() || list_.Count() < 2) return;
    const int next = NavigationTarget(navNext, list_.Index(), list_.Count(), wrapAround_);
    QString path = list_.At(next);
    if (ArchiveActive()) {
        // Only what the archiver has already extracted: the preloader must not
        // wait, nor decode a file that is not there yet.
        const TArchiveFetch f = archive_->Fetch(next, false, false);
        if (f.Status != TArchiveFetch::fsReady) return;
        path = f.Path;
    }
    if (path.isEmpty() || path == shownPath_) return;
    const int type = PictureTypeOf(path);
    if (type == ptSwf) return;
    preloader_->Request(path, bound);
}

void TViewerCore::SetFullMemoryBudget(qint64 bytes) {
    if (bytes <= 0) {
        const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
        bytes = pages > 0 && size > 0 ? qint64(pages) * size / 2 : qint64(2) << 30;
    }
    fullMemoryBudget_ = bytes;
}

QSize TViewerCore::CappedFullBound(int w, int h, qint64 budget) {
    if (w <= 0 || h <= 0) return QSize();
    // A 24-bit bitmap, plus a second copy while the library turns an EXIF
    // orientation: count 6 bytes a pixel. The library also refuses a full
    // decode past its pixel limit (VELA_MAX_PIXELS, else 256 megapixels).
    double pixels = double(budget) / 6.0;
    double limit = 256e6;
    if (const char *env = std::getenv("VELA_MAX_PIXELS"); env && std::atof(env) > 0) limit = std::atof(env);
    pixels = qMin(pixels, limit);
    const double whole = double(w) * double(h);
    if (whole <= pixels) return QSize();
    const double scale = std::sqrt(pixels / whole);
    return QSize(qMax(1, int(w * scale)), qMax(1, int(h * scale)));
}

static double cpuMs(const timespec &c0) {
    timespec c1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
    return double(c1.tv_sec - c0.tv_sec) * 1e3 + double(c1.tv_nsec - c0.tv_nsec) / 1e6;
}

void TViewerCore::ReloadFullResolution() {
    if (!reduced_ || capped_ || shutDown_) return;
    if (loadWorker_->IsBusy()) {
        // The decode in flight was asked for the old style: ask again with the new one.
        StartLoad();
        return;
    }
    TImgLoadInfo info;
    info.FrameIndex = frameIndex_;
    if (fullMemoryBudget_ <= 0) SetFullMemoryBudget(0);
    const QSize cap = CappedFullBound(srcW_, srcH_, fullMemoryBudget_);
    QElapsedTimer clock;
    clock.start();
    timespec c0{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    bool ok;
    {
        QMutexLocker lock(&canvas_->PictureLock());
        ok = DecodePicture(canvas_->Picture(), shownPath_, cap, info);
        if (!ok) canvas_->Picture().clear();
    }
    if (TraceEnabled())
        Trace(QStringLiteral("%1: full resolution %2x%3 decoded in %4 ms")
                  .arg(shownPath_)
                  .arg(canvas_->Picture().width())
                  .arg(canvas_->Picture().height())
                  .arg(double(clock.nsecsElapsed()) / 1e6, 0, 'f', 1) + QStringLiteral(" cpu %1").arg(cpuMs(c0), 0, 'f', 1));
    capped_ = ok && !cap.isEmpty();
    reduced_ = capped_;
    QString message = LoadMessage(ok, info.Reason);
    if (capped_) {
        const int percent = qMax(1, int(100.0 * canvas_->Picture().width() / qMax(1, srcW_)));
        const QString cappedText = QStringLiteral("图片太大，原始大小超出内存预算：按 %1% 显示").arg(percent);
        message = message.isEmpty() ? cappedText : message + QStringLiteral("；") + cappedText;
    }
    canvas_->SetMessage(message);
    if (!ok) {
        shownOk_ = false;
        RefreshTitle();
    } else if (IsAnimatedType(shownType_) && frameCount_ >= 2) {
        // The animation goes on with frames of the full size too.
        emit AnimationReady(shownPath_, frameCount_, QSize());
    }
    canvas_->PictureChanged(canvas_);
}

// ----- changes of the listed folder -----

QString TViewerCore::ListedFolder() const {
    const QString first = list_.At(0);
    return first.isEmpty() ? QString() : PathBytes::FolderOf(first);
}

void TViewerCore::publishWatch(bool cancelled) {
    // A cancelled rebuild is followed by the request that cancelled it.
    if (cancelled || shutDown_ || closing_ || !hooks_.changeNotifyOn) return;
    hooks_.changeNotifyOn(ListedFolder());
}

bool TViewerCore::PictureGone(const QString &path, bool byCommand) {
    if (shutDown_ || closing_) return false;
    const int at = list_.IndexOf(path);
    if (at < 0) return false;
    // Reports are read after the fact: a file written anew by deleting and
    // creating it again (many programs save so) is there and stays listed.
    if (PathBytes::Exists(path)) return false;
    const bool current = list_.Current() == path;
    // Unsaved changes are the user's: the picture stays until the user leaves it.
    if (current && !byCommand && modified_ && shownPath_ == path) return false;
    if (current && at == list_.Count() - 1 && hooks_.stripSelect) hooks_.stripSelect(-1);
    if (list_.RemovePath(path) < 0) return false;
    if (hooks_.stripMarkFullRedraw) hooks_.stripMarkFullRedraw();
    if (current || list_.IsEmpty()) {
        // The neighbour (or, with the list empty, nothing: an empty canvas and " 0 / 0 ").
        StartLoad();
    } else {
        counter_ = CounterText(list_.Index(), list_.Count());
        emit CounterChanged(counter_);
        if (hooks_.stripSelect) hooks_.stripSelect(list_.Index());
    }
    return true;
}

void TViewerCore::PictureCreated(const QString &path) {
    if (shutDown_ || closing_ || list_.IsEmpty() || !IsPicture(path)) return;
    // A report of a folder the list no longer shows (the watch moves on after the list).
    if (PathBytes::FolderOf(path) != ListedFolder() || !PathBytes::IsFile(path)) return;
    if (!list_.AppendIfAbsent(path)) {
        // Replaced in place (an atomic save): only its thumbnail changed.
        if (hooks_.stripMarkFullRedraw) hooks_.stripMarkFullRedraw();
        return;
    }
    counter_ = CounterText(list_.Index(), list_.Count());
    emit CounterChanged(counter_);
    if (hooks_.stripMarkFullRedraw) hooks_.stripMarkFullRedraw();
    if (hooks_.stripSelect) hooks_.stripSelect(list_.Index());
}

void TViewerCore::PictureRenamed(const QString &from, const QString &to) {
    if (shutDown_ || closing_) return;
    const bool listed = list_.IndexOf(from) >= 0;
    const bool stays = IsPicture(to) && PathBytes::FolderOf(to) == PathBytes::FolderOf(from);
    if (!listed) {
        PictureCreated(to);
        return;
    }
    if (!stays || list_.IndexOf(to) >= 0) {
        // Renamed away, or over another listed picture (which keeps its place).
        PictureGone(from, false);
        return;
    }
    list_.RenamePath(from, to);
    if (shownPath_ == from) {
        shownPath_ = to;
        if (loadingPath_ == from) loadingPath_ = to;
        RefreshTitle();
    }
    if (hooks_.stripMarkFullRedraw) hooks_.stripMarkFullRedraw();
}

void TViewerCore::FolderChanged() {
    if (shutDown_ || closing_ || list_.IsEmpty()) return;
    openRequest(ListedFolder(), false, okFolder, false, list_.Current());
}

// ----- navigation -----

void TViewerCore::Navigate(int tag) {
    if (shutDown_) return;
    if (hooks_.stripDrawing && hooks_.stripDrawing()) return;
    if (hooks_.confirmLeaveModified && !hooks_.confirmLeaveModified()) return;
    if (hooks_.closeTips) hooks_.closeTips();
    const int current = list_.Index();
    const int target = NavigationTarget(tag, current, list_.Count(), wrapAround_);
    if (target < 0 || target == current) return;
    list_.SetIndex(target);
    StartLoad();
}

// ----- title -----

void TViewerCore::RefreshTitle() {
    caption_ = ViewerCaption(shownPath_);
    counter_ = CounterText(list_.Index(), list_.Count());
    if (window_) window_->setWindowTitle(caption_);
    emit CaptionChanged(caption_);
    emit CounterChanged(counter_);
}

// ----- shutdown -----

void TViewerCore::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    closing_ = true;
    emit StopPlayback();
    // Running decodes (the load and the preload) stop at their next band of rows.
    TVelaImageLib::SetAbort(true);
    showWorker_.reset();
    loadWorker_.reset();
    preloader_.reset();
    TVelaImageLib::SetAbort(false);
}
