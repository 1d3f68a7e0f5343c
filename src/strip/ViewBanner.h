// TfrmViewBanner: the thumbnail strip at the bottom of the picture area. A
// 50-pixel bar with the command buttons and, in the middle, seven square
// thumbnails: the three pictures before the current one, the current one
// (larger, drawn from the canvas) and the three after it. Clicking a
// thumbnail, or dragging it onto the centre, makes it current.
//
// The thumbnails are painted into one image (the banner) in device pixels.
// Each slot remembers which list entry it shows, so a new current picture
// reuses every slot that already shows a wanted entry and decodes only the
// rest, on the drawing threads of TStripThumbnailer. Everything here runs on
// the interface thread; it never waits for a drawing thread.
//
// While the user steps quickly (the next picture asked for within
// kQuietMs of the last one showing), no thumbnail job starts: on a machine
// with few cores each one would slow the next step down. The slots wait,
// showing the placeholder, until no picture has come for kQuietMs and no
// load is running; a step after a pause draws at once.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QMap>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>

#include "strip/StripPlan.h"

class TBitmapButton;
class TStripThumbnailer;
class TViewerPanel;

class TfrmViewBanner : public QWidget {
    Q_OBJECT

public:
    // Button tags (the click handler dispatches by them).
    enum TButtonTag : int {
        btDel = 2,
        btRotateLeft = 3,
        btRotateRight = 4,
        btPrev = 8,
        btNext = 16,
        btZoomIn = 17,
        btZoomOut = 18,
        btFitSize = 19,
        btOriSize = 21,
        btSlide = 22,
        btMenu = 23,
    };
    // What an archive's fetch answers for an entry.
    enum TFetch : int { fetchReady, fetchNotYet, fetchGone };

    explicit TfrmViewBanner(TViewerPanel *panel, QWidget *parent = nullptr);
    ~TfrmViewBanner() override;
    // Drops the drawing jobs and waits for the running ones; call before the
    // codec library is unbound.
    void Shutdown();

    // ----- drawing -----
    // Redraws the strip for current index `a` (after a picture was shown).
    // While the strip is hidden this only records `a`; it draws when shown.
    void ShowStrip(int a);
    // Fills the slot of index `b` for current index `a`; true when nothing
    // asynchronous was started (outside the strip, a Flash movie, an archive
    // entry not there yet).
    bool LoadSlot(int a, int b);
    // Copies one slot's picture onto another (shrinking the centre).
    void CopySlot(int from, int to);
    // The canvas's picture into the centre slot; RefreshCentre also repaints
    // and clears CentrePending.
    void DrawCentre();
    void RefreshCentre();
    // Everything is drawn anew at the next ShowStrip (list rebuilt, shown file gone).
    void MarkFullRedraw();
    int ShownIndex() const { return shownIndex_; }
    bool CentrePending() const { return centrePending_; }
    void SetCentrePending(bool on) { centrePending_ = on; }
    // An archive entry was extracted: its slot is drawn if it is still wanted.
    void EntryAvailable(const QString &entry);

    // ----- state -----
    bool DeleteEnabled() const;
    void SetDeleteEnabled(bool on);
    // The fit and actual-size buttons share a place: actual size shows while
    // the view style is best fit.
    void FollowViewStyle();
    // Drawing jobs whose thumbnails have not come back.
    int PendingThumbnails() const;
    // The user is stepping quickly: slots wait for a quiet moment to be drawn.
    static constexpr int kQuietMs = 200;
    bool HoldingThumbnails() const;
    TStripThumbnailer *Thumbnailer() const { return thumbnailer_; }
    const QImage &Banner() const { return banner_; }
    // The entry each slot shows ("" for none or a placeholder).
    const std::array<QString, StripPlan::kSlots> &DrawnEntries() const { return drawn_; }
    TBitmapButton *Button(int tag) const { return buttons_.value(tag); }
    QWidget *Label(int slot) const { return labels_[size_t(slot)]; }
    QWidget *Panel() const { return panel_; }
    QWidget *BannerView() const { return bannerView_; }

    // ----- hooks -----
    // Commands the strip calls that live elsewhere; an empty one does nothing.
    std::function<void()> deleteFile, rotateLeft, rotateRight, slideshow;
    std::function<void(QPoint globalPos)> popupMenu;
    // Archive viewing mode: the file of an entry, without waiting for the
    // archiver (empty: the entry is the file); the archiver went away.
    std::function<TFetch(const QString &entry, QString *file)> fetchEntry;
    std::function<bool()> archiverGone;

    // Label presses and releases (the labels forward them; public for tests).
    void LabelPressed(int tag);
    void LabelReleased(int tag, QPoint pos);
    int PressedTag() const { return pressedTag_; }
    // Runs the command of a button tag, then closes the tips window.
    void ButtonClick(int tag);

signals:
    // Every slot shows what it should and no drawing job is pending.
    void SlotsSettled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildButtons();
    void buildLabels();
    // The banner image for the current device pixel ratio; a new ratio
    // empties it and every slot is drawn anew.
    void ensureBanner();
    int deviceSide(int slot) const;
    void drawInto(int slot, const QImage &img);
    void drawStock(int slot, bool flash);
    // ShowStrip; `mayHold` false draws every slot at once.
    void showStrip(int a, bool mayHold);
    void thumbnailFinished(const QString &entry, const QImage &thumb, int outcome);
    void checkSettled();
    // The quiet moment came: the slots held back are drawn.
    void releaseHeld();

    TViewerPanel *viewer_;
    QWidget *panel_ = nullptr;
    QWidget *bannerView_ = nullptr;
    TStripThumbnailer *thumbnailer_ = nullptr;
    QMap<int, TBitmapButton *> buttons_;
    std::array<QWidget *, StripPlan::kSlots> labels_{};
    QImage banner_;
    qreal bannerRatio_ = 0;
    std::array<QString, StripPlan::kSlots> wanted_;
    std::array<QString, StripPlan::kSlots> drawn_;
    int shownIndex_ = -1;
    int deferredIndex_ = -1;  // ShowStrip while hidden
    int pressedTag_ = StripPlan::kNoPress;
    bool centrePending_ = false;
    bool shutDown_ = false;
    // When the last new picture (shownEntry_) was drawn into the strip and
    // when the last load began (ms on clock_, -1 for never): a load that
    // began soon after the picture before showed is a quick step.
    QElapsedTimer clock_;
    qint64 shownAtMs_ = -1;
    QString shownEntry_;
    qint64 loadStartedAtMs_ = -1;
    QTimer *quietTimer_ = nullptr;
};
