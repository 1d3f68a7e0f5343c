// Plays an animated GIF in the canvas, frame by frame, each frame for its own
// delay, driven by a timer on the interface thread.
//
// The codec library decodes a frame by index (composing the frames before it),
// so frames are decoded one at a time on a pool thread, ahead of the one shown,
// and kept while they fit a memory budget: then a loop costs its decodes only
// once. Larger animations decode each frame as it comes.
#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>
#include <vector>

class TImageCC;

class TGifPlayer : public QObject {
    Q_OBJECT

public:
    explicit TGifPlayer(TImageCC *canvas, QObject *parent = nullptr);
    ~TGifPlayer() override;

    // Frame 0 is on the canvas already; playback goes on from frame 1.
    // `bound` is the reduced decode's bound (empty: full size), so that every
    // frame has the size of the first.
    void Start(const QString &path, int frameCount, QSize bound);
    // Stops at the frame shown; a frame still being decoded is dropped.
    void Stop();
    // Stop, and wait for a frame decode still running (before the codec library goes away).
    void Shutdown();

    bool Playing() const { return playing_; }
    int Frame() const { return current_; }
    int FrameCount() const { return count_; }
    const std::vector<int> &Delays() const { return delays_; }
    // Bytes of decoded frames the player may keep.
    static constexpr qint64 kCacheBudget = 128ll << 20;

signals:
    void FrameShown(int index);

private:
    struct Decoded {
        quint64 generation = 0;
        int index = -1;
        QImage image;
    };
    int delayOf(int index) const;
    void onTimer();
    void show(int index);
    void request(int index);
    void onDecoded();

    TImageCC *canvas_;
    QTimer timer_;
    QFutureWatcher<Decoded> watcher_;
    quint64 generation_ = 0;
    QString path_;
    QSize bound_;
    int count_ = 0;
    int current_ = 0;
    bool playing_ = false;
    bool keepAll_ = false;
    bool waiting_ = false;   // the timer ran out before the next frame was decoded
    int decoding_ = -1;      // index being decoded, -1 when idle
    int pending_ = -1;       // index to decode when the running decode ends
    std::vector<int> delays_;
    std::vector<QImage> frames_;
};
