// The viewer core: from an open request to a picture on the canvas.
//
// It owns the picture list and the current index, rebuilds the list of a folder
// on the show worker, decodes the current entry through the codec library
// straight into the canvas's bitmap on the load worker, and tells the window
// what to show in its caption and counter. The main window calls it and
// forwards its events; every method here runs on the interface thread except
// the two worker bodies.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QSize>
#include <QString>
#include <atomic>
#include <memory>

#include "browse/FolderList.h"
#include "browse/PictureList.h"
#include "browse/PictureLoader.h"
#include "browse/ArchiveSource.h"
#include "browse/ViewerHooks.h"

class QWidget;
class TBackgroundWorker;
class TImageCC;
class TWorkerJob;

class TViewerCore : public QObject {
    Q_OBJECT

public:
    // Request kinds of the show worker.
    enum TOpenKind : int { okFile = 0, okFolder = 1 };

    // `window` gives the screen that bounds a reduced decode.
    TViewerCore(TImageCC *canvas, QWidget *window, QObject *parent = nullptr);
    ~TViewerCore() override;

    // ----- opening -----
    // Rebuilds the list for `path` on the show worker (waiting for a running
    // rebuild to cancel first); unless noShow, the current entry is then loaded.
    void OpenRequest(const QString &path, bool noShow, int kind);
    // A picture file: made current when it is in the list, else its folder is
    // listed. Afterwards the window is brought to the foreground.
    void OpenFile(const QString &path);
    // A picture goes to OpenFile; anything else opens the folder part of the path.
    void OpenPath(const QString &path);
    // Loads the current entry (cancelling a running load first).
    void StartLoad();
    // Navigation by tag (see Navigation.h): tBtnFirstImageClick.
    void Navigate(int tag);

    // ----- changes of the listed folder -----
    // Reported by the folder watch (any program) or made by the file commands
    // (`byCommand`). Matched by path, never by the current index: a report may
    // arrive after the user moved on, and the viewer's own change is reported
    // back to it later, when it is already done.
    // `path` left the folder: the list drops it and the current picture stays;
    // when it was the current one the next picture is shown (none left: the
    // canvas empties and the counter reads " 0 / 0 "). A modified picture that
    // another program deleted stays on screen and listed, so that the user
    // can still save it. A path that exists again by the time the report is
    // handled (deleted and written anew) stays. True when the list changed.
    bool PictureGone(const QString &path, bool byCommand);
    // A picture appeared in the listed folder: appended unless listed.
    void PictureCreated(const QString &path);
    // Renamed within the folder; renamed to a name that is no picture counts
    // as gone, renamed from one (or from a hidden temporary file of an atomic
    // save) as created.
    void PictureRenamed(const QString &from, const QString &to);
    // Reports were lost (the watch's queue overflowed): the folder is listed
    // again, the shown picture stays current.
    void FolderChanged();
    // The folder of the listed pictures ("" for an empty list).
    QString ListedFolder() const;

    // ----- the picture on screen -----
    // Replaces a reduced decode by the full picture (frame as kept), on this
    // thread, under the canvas lock; clears the reduced flag. ImageCC1ReLoadPic.
    // A picture whose full decode would not fit the memory budget is decoded
    // at the largest scale that does instead, said so on the canvas line; it
    // stays reduced.
    void ReloadFullResolution();
    // Bytes a full decode may take ("FullMemMB" in the settings; 0 or less:
    // half the machine's memory).
    void SetFullMemoryBudget(qint64 bytes);
    qint64 FullMemoryBudget() const { return fullMemoryBudget_; }
    // The decode bound that keeps a full decode of a w x h picture within
    // `budget` bytes and the codec library's pixel limit; empty when the whole
    // picture fits.
    static QSize CappedFullBound(int w, int h, qint64 budget);
    // Sets the caption and the counter text from the shown path and the list.
    void RefreshTitle();

    // Stops both workers (a running job is cancelled, its decode told to abort,
    // and waited for) and anything still playing; nothing is loaded afterwards.
    void Shutdown();

    // ----- state -----
    TPictureList &List() { return list_; }
    const TPictureList &List() const { return list_; }
    TFolderList &Folders() { return folders_; }
    TViewerHooks &Hooks() { return hooks_; }
    TImageCC *Canvas() const { return canvas_; }
    // Archive viewing mode plugs in here (nullptr: folders only).
    void SetArchiveSource(TArchiveSource *source) { archive_ = source; }
    TArchiveSource *ArchiveSource() const { return archive_; }
    bool ArchiveActive() const { return archive_ && archive_->Active(); }

    const QString &ShownPath() const { return shownPath_; }
    const QString &RequestedPath() const { return requestedPath_; }
    QString CurrentPath() const { return list_.Current(); }
    bool Reduced() const { return reduced_; }
    int SourceWidth() const { return srcW_; }
    int SourceHeight() const { return srcH_; }
    int FrameIndex() const { return frameIndex_; }
    int FrameCount() const { return frameCount_; }
    int ShownType() const { return shownType_; }
    bool Modified() const { return modified_; }
    void SetModified(bool on) { modified_ = on; }
    // Commands that act on the shown file (rotate, save, delete, copy, wallpaper,
    // properties) run only when the picture on screen is the current entry and
    // nothing is being listed or decoded: otherwise the current entry may be a
    // picture the user has not seen yet.
    bool Settled() const;
    // Bumped each time a load completes. A command that shows a modal box
    // captures it (with the path) first and gives up when it changed meanwhile.
    quint64 Generation() const { return generation_; }
    // A turn in memory swaps the source size; a full reload clears "reduced".
    void SetSourceSize(int w, int h) { srcW_ = w; srcH_ = h; }
    void SetReduced(bool on) { reduced_ = on; }
    // A frame stepped to by the frame player replaces the decoded one.
    void SetFrame(int index, int count) { frameIndex_ = index; frameCount_ = count; }
    bool ShownOk() const { return shownOk_; }
    // Read by worker threads too (a fetch waiting for the archiver stops).
    bool Closing() const { return closing_; }
    void SetClosing(bool on) { closing_ = on; }
    // Wrap-around browsing ("Cycview").
    bool WrapAround() const { return wrapAround_; }
    void SetWrapAround(bool on) { wrapAround_ = on; }
    // The caption and counter texts as last refreshed.
    const QString &Caption() const { return caption_; }
    const QString &Counter() const { return counter_; }
    // True while a rebuild or a load runs (tests wait on LoadCompleted instead).
    bool Busy() const;
    // The bound of a reduced decode: the screen size in device pixels. Tests
    // may fix it; an empty size restores the screen's.
    void SetDecodeBound(QSize bound) { fixedBound_ = bound; }
    // The bound for loads before the canvas is on the screen: the canvas the
    // window is expected to have (see TStartDecode::PredictCanvas), which
    // the start decode used too. Empty: the screen's.
    void SetStartBound(QSize bound) { startBound_ = bound; }
    // The screen's size in device pixels (or the bound fixed above): the
    // largest a reduced picture is decoded, and what a wallpaper covers.
    QSize ScreenBound() const;
    // The bound of a reduced decode: the canvas's size once it is on the
    // screen, so that a fitted picture is decoded at the size it is shown and
    // drawn without a second scaling; the screen's before that. When the
    // canvas grows past what the shown picture was decoded for, the picture
    // is decoded again for it (unless it was changed in memory).
    QSize DecodeBound() const;
    // Decode the next entry in the background after each shown picture, so
    // that stepping forward only copies it (on by default; reduced decodes only).
    void SetPreloadEnabled(bool on);
    // Takes over a preloader that began decoding before the window existed
    // (the start-up decode); it serves the first load and then preloads as usual.
    void AdoptPreloader(std::unique_ptr<TPreloader> preloader) {
        if (preloader) preloader_ = std::move(preloader);
        if (preloader_) preloader_->SetBackground();
    }
    bool PreloadReady(const QString &path) const { return preloader_ && preloader_->Ready(path); }
    int PreloadHits() const { return preloader_ ? preloader_->Hits() : 0; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void CaptionChanged(const QString &caption);
    void CounterChanged(const QString &counter);
    // StartLoad begins a load: the counter overlay shows itself.
    void LoadStarted();
    // A load finished and its result is on the canvas (also for failed decodes).
    void LoadCompleted();
    // The show worker finished a rebuild (whether or not a load follows).
    void ListRebuilt();
    // An animated GIF was shown: playback can start. `bound` is empty for a full decode.
    void AnimationReady(const QString &path, int frameCount, QSize bound);
    // Whatever plays on the canvas must stop before the canvas picture changes.
    void StopPlayback();
    // A file was opened from outside: the window comes to the foreground.
    void ForegroundRequested();
    // The archiver no longer answers: archive viewing mode has to end (deferred action 10).
    void ArchiverGone();

private:
    // `relist`: the list is emptied first, so that the folder is listed anew.
    void openRequest(const QString &path, bool noShow, int kind, bool relist, const QString &keep = QString());
    void publishWatch(bool cancelled);
    void showWork(TWorkerJob &job);
    void showFeedback();
    void loadWork(TWorkerJob &job);
    void loadComplete(bool cancelled);
    void startPreload();
    // Where a list entry lies on disk (archive entries are relative names).
    QString entryPath(const QString &entry) const;
    // The load worker's fetch of an archive entry; false when the job ends here.
    bool fetchArchiveEntry(TWorkerJob &job, int index, QString &path);

    TImageCC *canvas_;
    QWidget *window_;
    TViewerHooks hooks_;
    TArchiveSource *archive_ = nullptr;
    TPictureList list_;
    TFolderList folders_;
    std::unique_ptr<TBackgroundWorker> showWorker_;
    std::unique_ptr<TBackgroundWorker> loadWorker_;
    std::unique_ptr<TPreloader> preloader_;

    // Request of the show worker, written before it starts.
    int showKind_ = okFile;
    QString requestedPath_;
    bool noShow_ = false;
    // A folder listed anew keeps this entry current when it is still there.
    QString keepCurrent_;
    // The list holds only the requested picture, loaded before its folder is listed.
    bool provisional_ = false;
    // The list and index before the running request, restored when it finds
    // nothing to show.
    QStringList restorePaths_;
    int restoreIndex_ = -1;
    std::atomic<bool> showLatch_{false};

    // Request and result of the load worker: the request is written before it
    // starts, the outcome read after it ended.
    TLoadRequest loadRequest_;
    TLoadOutcome loadOutcome_;
    QString loadingPath_;  // the entry current when the running load started
    QElapsedTimer loadTimer_;  // since StartLoad, for VELA_TRACE
    bool startLoadLatch_ = false;

    QString shownPath_;
    int shownType_ = 0;
    bool shownOk_ = false;
    bool reduced_ = false;
    bool capped_ = false;  // reduced_ already at the largest scale the memory budget allows
    qint64 fullMemoryBudget_ = 0;
    int srcW_ = 0, srcH_ = 0;
    int frameIndex_ = 0, frameCount_ = 1;
    bool modified_ = false;
    quint64 generation_ = 0;
    std::atomic<bool> closing_{false};
    bool shutDown_ = false;
    bool wrapAround_ = true;
    std::atomic<bool> stripRefresh_{false};
    QSize fixedBound_;
    QSize startBound_;
    // A moment after the canvas last changed size: decodes the shown reduced
    // picture again when the canvas has grown past it.
    QTimer *growTimer_ = nullptr;
    void checkGrownCanvas();
    QString caption_, counter_;
};
