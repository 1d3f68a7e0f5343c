// The real Flash player: the web player hosted in a web view that can reach
// nothing but the component's own loopback server.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "flash/FlashPlayer.h"

class QWebEngineView;
class TFlashHost;

class TRufflePlayer : public QObject, public IFlashPlayer {
    Q_OBJECT

public:
    TRufflePlayer(TFlashHost *host, QWidget *parent);
    ~TRufflePlayer() override;

    QWidget *Widget() override;
    QString Movie() const override { return movie_; }
    void SetMovie(const QString &name, const QByteArray &bytes) override;
    int TotalFrames() const override { return total_; }
    int FrameNum() const override { return frame_; }
    void SetFrameNum(int frame) override;
    bool Playing() const override { return playing_; }
    void Play() override;
    void Stop() override;
    int Quality() const override { return quality_; }
    void SetQuality(int quality) override;
    int ScaleMode() const override { return scale_; }
    void SetScaleMode(int mode) override;
    void Zoom(int percent) override;
    void Focus() override;

private:
    void run(const QString &script);
    void configure();
    void configureSoon();
    void poll();
    QByteArray movieBytes(const QString &query) const;

    TFlashHost *host_;
    int id_;
    QPointer<QWebEngineView> view_;
    bool pageReady_ = false;
    QStringList queued_;  // scripts waiting for the page
    QString movie_;
    QByteArray bytes_;
    bool markable_ = false;
    int total_ = 0;
    int frame_ = 0;
    bool playing_ = false;
    int quality_ = fqHigh;
    int scale_ = fsShowAll;
    // A jump asked for; Play() right after it makes it a jump that plays on.
    int seekFrame_ = -1;
    bool seekPlay_ = false;
    bool pollOut_ = false;
    bool configurePending_ = false;
    QTimer pollTimer_;
};
