// The player behind the Flash frame. The frame drives it through this small
// interface only; the real player lives in an optional component loaded on
// the first movie (FlashComponent.h), tests use a scripted one.
//
// The real player answers asynchronously: the read-outs (TotalFrames,
// FrameNum, Playing) are the values last reported, and StateChanged runs
// whenever one of them moved. Setters take effect as soon as the player can.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtPlugin>
#include <functional>

class QWidget;

class IFlashPlayer {
public:
    // Quality and scale codes of the classic player.
    enum TQuality : int { fqLow = 0, fqHigh = 1, fqAutoLow = 2 };
    enum TScaleMode : int { fsShowAll = 0, fsExactFit = 2 };

    virtual ~IFlashPlayer() = default;

    // The widget showing the movie; owned by the player.
    virtual QWidget *Widget() = 0;

    // The name of the movie last set ("" before any).
    virtual QString Movie() const = 0;
    // Loads a movie from its bytes (the player reads no files). Playback starts
    // at frame 0 once it is loaded.
    virtual void SetMovie(const QString &name, const QByteArray &bytes) = 0;
    // Frames of the movie; 0 until it is loaded.
    virtual int TotalFrames() const = 0;
    // The frame on screen, 0-based; setting it jumps there and stops.
    virtual int FrameNum() const = 0;
    virtual void SetFrameNum(int frame) = 0;
    virtual bool Playing() const = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual int Quality() const = 0;
    virtual void SetQuality(int quality) = 0;
    virtual int ScaleMode() const = 0;
    virtual void SetScaleMode(int mode) = 0;
    // 0 returns to the whole movie; below 100 enlarges (80: by 1/0.8), above shrinks.
    virtual void Zoom(int percent) = 0;
    virtual void Focus() = 0;

    // A read-out changed.
    std::function<void()> StateChanged;
    // The player died (its renderer ended): it shows nothing any more.
    std::function<void()> Died;
};

// What the optional component exports: one player per call, its widget a
// child of `parent`. `componentDir` is the component's own folder (its files).
class IFlashPlayerFactory {
public:
    virtual ~IFlashPlayerFactory() = default;
    virtual IFlashPlayer *CreatePlayer(QWidget *parent, const QString &componentDir) = 0;
};

#define VelaFlashPlayerFactory_iid "org.vela.glance.FlashPlayerFactory/1"
Q_DECLARE_INTERFACE(IFlashPlayerFactory, VelaFlashPlayerFactory_iid)
