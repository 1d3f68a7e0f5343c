#include "view/GifPlayer.h"

#include <QtConcurrent/QtConcurrentRun>

#include "browse/PictureLoader.h"
#include "controls/ImageCC.h"
#include "view/GifDelays.h"

TGifPlayer::TGifPlayer(TImageCC *canvas, QObject *parent) : QObject(parent), canvas_(canvas) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TGifPlayer::onTimer);
    connect(&watcher_, &QFutureWatcher<Decoded>::finished, this, &TGifPlayer::onDecoded);
}

TGifPlayer::~TGifPlayer() { Shutdown(); }

int TGifPlayer::delayOf(int index) const {
    return (index >= 0 && index < int(delays_.size())) ? delays_[size_t(index)] : kDefaultGifDelayMs;
}

void TGifPlayer::Start(const QString &path, int frameCount, QSize bound) {
    Stop();
    if (frameCount < 2) return;
    path_ = path;
    bound_ = bound;
    count_ = frameCount;
    current_ = 0;
    delays_ = ReadGifDelays(path);
    const QImage &first = canvas_->Picture().image();
    const qint64 frameBytes = qint64(first.bytesPerLine()) * first.height();
    keepAll_ = frameBytes > 0 && frameBytes * frameCount <= kCacheBudget;
    frames_.assign(size_t(frameCount), QImage());
    playing_ = true;
    waiting_ = false;
    timer_.start(delayOf(0));
    request(1);
}

void TGifPlayer::Stop() {
    ++generation_;
    playing_ = false;
    waiting_ = false;
    pending_ = -1;
    timer_.stop();
    frames_.clear();
}

void TGifPlayer::Shutdown() {
    Stop();
    watcher_.waitForFinished();
}

void TGifPlayer::onTimer() {
    if (!playing_) return;
    const int next = (current_ + 1) % count_;
    if (!frames_[size_t(next)].isNull())
        show(next);
    else {
        waiting_ = true;  // shown as soon as its decode ends
        request(next);
    }
}

void TGifPlayer::show(int index) {
    waiting_ = false;
    canvas_->SetPicture(frames_[size_t(index)]);
    if (!keepAll_) frames_[size_t(index)] = QImage();
    current_ = index;
    timer_.start(delayOf(index));
    emit FrameShown(index);
    request((index + 1) % count_);
}

void TGifPlayer::request(int index) {
    if (!playing_ || !frames_[size_t(index)].isNull()) return;
    if (decoding_ >= 0) {
        if (decoding_ != index) pending_ = index;
        return;
    }
    decoding_ = index;
    const QString path = path_;
    const QSize bound = bound_;
    const quint64 generation = generation_;
    watcher_.setFuture(QtConcurrent::run([path, bound, generation, index] {
        Decoded d;
        d.generation = generation;
        d.index = index;
        TBitmap24 bmp;
        TImgLoadInfo info;
        info.FrameIndex = index;
        if (DecodePicture(bmp, path, bound, info) && info.FrameIndex == index) d.image = bmp.image();
        return d;
    }));
}

void TGifPlayer::onDecoded() {
    const Decoded d = watcher_.result();
    decoding_ = -1;
    // A decode of an earlier animation still counts as the end of "decoding":
    // the request that waited for it goes on below.
    const bool ours = d.generation == generation_ && playing_;
    if (ours) {
        if (d.image.isNull()) {
            // The file changed or broke since the first frame: stay on the frame shown.
            Stop();
            return;
        }
        frames_[size_t(d.index)] = d.image;
        if (waiting_ && d.index == (current_ + 1) % count_) show(d.index);
    }
    if (pending_ >= 0) {
        const int p = pending_;
        pending_ = -1;
        request(p);
    } else if (ours && keepAll_) {
        // Fill the rest of the loop while the frames fit the budget.
        for (int i = 1; i < count_; ++i) {
            const int k = (d.index + i) % count_;
            if (frames_[size_t(k)].isNull()) {
                request(k);
                break;
            }
        }
    }
}
