// TImageCC, the image canvas: holds the current picture (a 24-bit bitmap),
// decides how large it is drawn (view style, zoom) and where (centring, scroll
// offsets), scales it through a cache, lets the user drag it and peek at actual
// pixels, and answers hit tests and the step zoom of the sizing commands.
//
// The picture is written by the load worker while it decodes: that worker holds
// PictureLock() for the duration (painting only tries the lock and skips a frame
// rather than wait). Everything else runs on the interface thread.
//
// Notes on the platform:
// - Palette realisation does not exist here: pictures are 24-bit and Qt surfaces
//   are true colour.
// - Transparent only affects the opaque rule (a transparent canvas lets its
//   parent paint behind it); 24-bit pictures are not drawn colour-keyed.
// - The picture is always a bitmap: animated pictures are shown frame by frame
//   by writing each frame into Picture().
// - Fitted styles set the internal scale to displayed size / picture size; a
//   free zoom keeps the scale it was given. The cache is the whole picture at
//   the displayed size, and every path (cache, 1:1, blocks at two times or
//   more) copies the same window of the displayed picture that DisplayRect
//   describes, so hit tests and drags match what is on screen.
// - While dragging, the hit-kind-1 cursor is an application override cursor;
//   releasing the button removes it.
// - Device pixels: the layout, the zoom, the cache and painting all count the
//   screen's physical pixels (the control's size times its device pixel
//   ratio), so that 100 % shows one picture pixel per device pixel and a
//   fitted picture is not drawn at a fraction of the screen's resolution.
//   DisplayRect, CacheSize and the zoom figures are in device pixels; HitTest
//   and the mouse handlers take logical positions, as Qt delivers them, and
//   convert them.
#pragma once

#include <QCursor>
#include <QMutex>
#include <QImage>
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

#include "controls/ImageCCTypes.h"
#include "controls/ImageGeometry.h"
#include "imagelib/Bitmap24.h"

class QTimer;
class QMouseEvent;

class TImageCC : public QWidget {
    Q_OBJECT

public:
    explicit TImageCC(QWidget *parent = nullptr);
    ~TImageCC() override;

    // ----- picture -----
    // The owned picture. Writers other than the setters below (the load worker,
    // rotations) hold PictureLock() while they write and call PictureChanged(this)
    // (on the interface thread) afterwards.
    TBitmap24 &Picture() { return picture_; }
    const TBitmap24 &Picture() const { return picture_; }
    QMutex &PictureLock() { return pictureLock_; }
    // Setters: copy the given picture into the owned one (24 bits), then PictureChanged(this).
    void SetPicture(const QImage &img);
    void SetPicture(const TBitmap24 &bmp);

    // ----- properties (defaults in brackets) -----
    const QString &FileName() const { return fileName_; }  // [empty] plain storage
    void SetFileName(const QString &name) { fileName_ = name; }
    TImageCCViewStyle ViewStyle() const { return viewStyle_; }  // [ccvsBest]
    void SetViewStyle(TImageCCViewStyle style);                 // fires OnViewStyleChange
    TImageCCMoveStyle MoveStyle() const { return moveStyle_; }  // [ccmsScroll]
    void SetMoveStyle(TImageCCMoveStyle style) { moveStyle_ = style; }
    // [1.0] Zoom relative to the source file's width (SrcImgWidth) when the held
    // picture is a reduced decode; rounded to one decimal above 3.0. Setting it
    // does not change the view style (callers switch to ccvsFree first for a free
    // zoom). Values that are not finite or not positive are ignored.
    double Zoom() const;
    void SetZoom(double zoom);
    TViewResampleFilter ViewResampleFilter() const { return filter_; }  // [vrfStand]
    void SetViewResampleFilter(TViewResampleFilter filter);
    int OffsX() const { return offsX_; }  // [0] scroll offsets in picture pixels
    int OffsY() const { return offsY_; }
    void SetOffsX(int x);
    void SetOffsY(int y);
    // [0] width of the source file when the held picture is a reduced decode; 0 = same.
    int SrcImgWidth() const { return srcImgWidth_; }
    void SetSrcImgWidth(int w) { srcImgWidth_ = w; }
    bool Transparent() const { return transparent_; }  // [false]
    void SetTransparent(bool on);
    TImageCCMouseOperate MouseOperate() const { return mouseOperate_; }  // [ccmoNone]
    // [empty] One short line for the user: painted centred while no picture is
    // held (why it can't be shown), else as a small note at the bottom edge
    // over the picture. Clear() empties it.
    const QString &Message() const { return message_; }
    void SetMessage(const QString &text);

    // Displayed size divided by the held picture's size (x), as last laid out.
    double Scale() const { return scale_; }

    // Cursor for a hit kind (see HitTest). Without a hook, kind 1 gives the
    // pointing hand and every other kind the arrow.
    using TGetCursorFunc = std::function<QCursor(uint8_t hitKind)>;
    void SetOnGetCursor(TGetCursorFunc hook) { onGetCursor_ = std::move(hook); }

    // ----- operations -----
    // While the update count is above 0, PictureChanged and painting do nothing.
    void BeginUpdate() { ++updateCount_; }
    // No-op at 0; reset clears the count (and the drawing flag) at once, else it
    // is decremented; reaching 0 runs PictureChanged(this) (one repaint).
    void EndUpdate(bool reset);
    int UpdateCount() const { return updateCount_; }
    // A non-null sender marks the cache stale. Recomputes the opaque rule and
    // repaints at once unless painting is in progress.
    void PictureChanged(QObject *sender);
    // Empties the picture and the cache.
    void Clear();
    // 3 left of the displayed picture, 2 right of it, 1 over it while it is
    // larger than the control, 0 otherwise (and for an empty picture). x and y
    // are logical control coordinates, as mouse events give them.
    uint8_t HitTest(int x, int y);
    // The displayed picture is larger than the control on either axis.
    bool IsScrollable();
    // Whole displayed picture in the control's device pixels (may extend
    // beyond the control); clamps the offsets of an axis where the picture is
    // larger. Empty rectangle for an empty picture.
    QRect DisplayRect();
    // The control's size in device pixels, the size the layout works with.
    QSize DeviceSize() const;
    // Switches to ccvsPicSize (fires OnViewStyleChange) with one repaint.
    void ShowPicSize();

    // Step zoom over 5 .. 1000 % with the fit size as an extra stop; both switch
    // to ccvsFree (firing OnViewStyleChange) when not already free.
    void ZoomIn();
    void ZoomOut();
    bool CanZoomIn();
    bool CanZoomOut();
    TZoomInfo ZoomInfo();

    // ----- state for the owner and for tests -----
    bool IsOpaque() const { return opaque_; }
    bool CacheStale() const { return cacheStale_; }
    QSize CacheSize() const { return cache_.size(); }  // device pixels
    // Number of cache rebuilds so far (each rebuild resamples the whole picture).
    int CacheBuildCount() const { return cacheBuilds_; }
    bool PeekActive() const;

signals:
    void OnViewStyleChange();
    // Asks the owner to replace a reduced decode by the full-resolution picture
    // (emitted synchronously inside a BeginUpdate/EndUpdate pair).
    void ReLoadPic();
    void OnMouseEnter();
    void OnMouseLeave();
    // Mouse events passed on to the owner. OnMouseDown is emitted before the
    // canvas's own handling, OnMouseUp after it; a double click emits
    // OnDblClick and then OnMouseDown with an event of type MouseButtonDblClick.
    void OnMouseDown(QMouseEvent *event);
    void OnMouseMove(QMouseEvent *event);
    void OnMouseUp(QMouseEvent *event);
    void OnClick();
    void OnDblClick(QMouseEvent *event);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool pictureSize(int *pw, int *ph);
    void pictureChanged(bool markStale, bool immediate);
    void layoutScale();
    bool displaySize(int *dispW, int *dispH);
    TIntRect displayRectRaw();
    void setViewStyleInternal(TImageCCViewStyle style);  // fires the event, no repaint
    void applyZoomStep(double zoom);
    void repaintNow();
    QCursor cursorFor(uint8_t kind) const;
    void beginPeek(const QPoint &pos);
    void endPeek();
    void paintPicture(QPainter &painter);
    void drawPart(QPainter &painter, int x, int y, const QImage &img, int sx, int sy, int w, int h);
    void paintMessage(QPainter &painter, bool overPicture);
    void rebuildCache(int w, int h, bool magnifying);

    // drag
    QPointF lastMouse_;  // logical screen coordinates
    double dragFactor_ = 1.0;
    bool pressedInside_ = false;
    bool overrideCursor_ = false;

    int offsX_ = 0, offsY_ = 0;
    int srcImgWidth_ = 0;

    TBitmap24 picture_;
    QMutex pictureLock_;
    int picW_ = 0, picH_ = 0;  // picture size seen last (readable while a writer holds the lock)
    TImageCCViewStyle viewStyle_ = ccvsBest;
    TImageCCMoveStyle moveStyle_ = ccmsScroll;
    TImageCCMouseOperate mouseOperate_ = ccmoNone;
    TViewResampleFilter filter_ = vrfStand;
    double scale_ = 1.0;
    double scaleY_ = 1.0;
    QString fileName_;
    QString message_;
    std::atomic<int> updateCount_{0};  // the load worker may begin an update from its thread
    bool transparent_ = false;
    bool drawing_ = false;
    bool opaque_ = false;

    QImage cache_;  // Format_RGB32, the whole picture at the displayed size (device pixels)
    bool cacheStale_ = false;
    int cacheBuilds_ = 0;
    QImage zoomed_;  // visible part at two times or more, reused between paints
    QImage strip_;   // rows of the picture made 32-bit for drawing at 1:1, reused between paints

    TGetCursorFunc onGetCursor_;
    bool firstPaintTraced_ = false;  // VELA_TRACE: the first picture painted
    QTimer *retryPaint_ = nullptr;   // paints again when the picture was locked
};
