// TfmSlideShow: the full-screen slideshow of the main window's pictures. One
// picture after another, each fitted to the screen and composed on black,
// reached through a randomly chosen transition; a timer moves on, keys, the
// wheel, clicks and the popup menu navigate, pause and change the speed.
//
// The slideshow plays a copy of the main window's list taken at the start.
// Pictures that can't be decoded are skipped (and remembered) rather than
// removed from the main window's list, which would move its current entry.
//
// Decoding, fitting and composing run on a worker of the slideshow's own, one
// picture ahead of the one on screen; the interface thread only draws the
// transition frames. "Busy" has the meaning of the step: a step is between
// its start and the start of its transition. Everything the window owns is
// stopped before it goes: the frame timer at once, the worker is waited for.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <random>

#include "slideshow/TransitionPlayer.h"

class QAction;
class QMenu;

struct TSlideShowOptions {
    // The bitmap size; empty: the main window's screen in device pixels.
    QSize Screen;
    // Decodes `path` reduced to fit w x h. Default: the codec library.
    // Runs on the slideshow's worker.
    std::function<bool(const QString &path, int w, int h, QImage &out)> Decode;
    // Archive viewing mode: the extracted file of entry `index` (named
    // `name` in the list), asked for and waited for; empty when it can't
    // be had. Runs on the slideshow's worker.
    std::function<QString(int index, const QString &name)> ArchiveFetch;
    uint32_t Seed = 0;   // 0: from the clock
    int Effect = 0;      // 0: random, as the slideshow plays; 1..51 fixes it (tests, trials)
    int FramePaceMs = Transitions::kFramePaceMs;
    int Threads = 0;
    bool FullScreen = true;
};

class TfmSlideShow : public QWidget {
    Q_OBJECT

public:
    enum TPlayState : int { psStopped = 0, psPaused = 1, psPlaying = 2 };
    enum TMode : int { smNormal = 0, smArchive = 2 };

    // Messages another program may send to a running slideshow (over the
    // viewer's instance channel): pause, and resume when it was playing.
    static constexpr int kMsgPause = 0x1402;
    static constexpr int kMsgResume = 0x2567;

    static constexpr int kFirstStepMs = 50;
    static constexpr int kStartInterval = 2000;
    static constexpr int kFastest = 500;
    static constexpr int kSlowest = 15000;
    // Menu tags of the speed items and of previous/next.
    static constexpr int kTagFaster = 0, kTagSlower = 1;

    static QString WindowClassName() { return QStringLiteral("VelaSlideHalo"); }
    static QString TextEmptyList() { return QStringLiteral("幻灯片播放至少要有一个图片！"); }
    static QString TextAlreadyRunning() { return QStringLiteral("已经运行了一个幻灯片，请先关闭该幻灯片后再运行！"); }
    static QString TextNothingPlayable() { return QStringLiteral("没有满足条件的可播放图片！"); }

    using TOptions = TSlideShowOptions;

    // The slideshow command: checks, then shows the window modally until the
    // user leaves it, and frees it.
    static void StartSlideShow(QWidget *mainWindow, const QStringList &list, int startIndex, int mode,
                               TOptions options = TOptions());
    // Its first part: the checks (with their messages) and the window shown,
    // not waited for; nullptr when refused. The caller deletes the window
    // after Closed().
    static TfmSlideShow *Begin(QWidget *mainWindow, const QStringList &list, int startIndex, int mode,
                               TOptions options = TOptions());
    // The running slideshow, or nullptr.
    static TfmSlideShow *Running();
    // A window message for the running slideshow; false when none runs or the
    // message is not one of the two.
    static bool DeliverMessage(int id);

    ~TfmSlideShow() override;

    // ----- commands (menu, keys, messages) -----
    // The step of the slide timer; withSender: advance one picture first.
    void Step(bool withSender);
    void Speed(int tag);
    void Pause();
    void Play();
    void Leave();
    // Previous (-1) or next (+1) picture at once; ignored while Busy.
    void Move(int delta);
    void HandleMessage(int id);

    // ----- state -----
    int Position() const { return position_; }
    TPlayState PlayState() const { return playState_; }
    int Interval() const { return interval_; }
    bool Busy() const { return busy_; }
    bool Animating() const { return player_->Animating(); }
    bool Activated() const { return activated_; }
    bool WasPlaying() const { return wasPlaying_; }
    bool PauseRequested() const { return pauseRequested_; }
    const QStringList &List() const { return list_; }
    // Entries found undecodable so far.
    const QSet<int> &Skipped() const { return skipped_; }
    QSize ScreenSize() const { return visible_.size(); }
    const QImage &Visible() const { return visible_; }
    TTransitionPlayer *Player() const { return player_; }
    QTimer *SlideTimer() { return &timer_; }
    QMenu *Menu() const { return menu_; }
    QAction *MenuAddSpeed() const { return actFaster_; }
    QAction *MenuDecSpeed() const { return actSlower_; }
    QAction *MenuPause() const { return actPause_; }
    QAction *MenuPlay() const { return actPlay_; }
    QAction *MenuPrev() const { return actPrev_; }
    QAction *MenuNext() const { return actNext_; }
    QAction *MenuExit() const { return actExit_; }

signals:
    // A picture's transition started (its effect is the player's choice).
    void PictureShown(int position);
    // A step ended (with or without a picture).
    void StepEnded();
    // The window closed; the slideshow is over.
    void Closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // The picture of one entry, prepared for the screen.
    struct TPrepared {
        int Index = -1;
        bool Ok = false;
        QImage Frame;  // screen-sized; null when the fitted picture has no height
    };

    TfmSlideShow(QWidget *mainWindow, const QStringList &list, int startIndex, int mode, TOptions options);
    void buildMenu();
    void activate();
    void continueStep();
    void finishStep();
    void showPicture(const TPrepared &p);
    void onTransitionFinished(bool completed);
    int wrap(int index) const;
    // The next entry from `index` in `dir` that is not known to be undecodable (-1: none).
    int nextPlayable(int index, int dir) const;

    // The worker: prepared pictures by entry, one wanted now, one ahead.
    void want(int index);
    void prefetch(int index);
    void launch(int index);
    void jobDone(TPrepared p);
    void deliver();
    static TPrepared prepare(int index, const QString &name, int mode, QSize screen, const TOptions &options);

    QWidget *mainWindow_;
    TOptions options_;
    QStringList list_;
    int mode_;
    int position_ = 0;
    int travel_ = 1;  // the direction of the last move: skips go on that way
    QSet<int> skipped_;

    TPlayState playState_ = psStopped;
    int interval_ = kStartInterval;
    int animStep_ = Transitions::kAnimStep;
    bool busy_ = false;
    bool firstTick_ = true;
    bool activated_ = false;
    bool stopRequested_ = false;
    bool pauseRequested_ = false;
    bool wasPlaying_ = false;
    bool waitingForTransition_ = false;
    bool inKey_ = false;
    bool closed_ = false;
    int wheelAccum_ = 0;

    QTimer timer_;
    QImage visible_;
    TTransitionPlayer *player_;
    std::mt19937 rng_;

    QThreadPool worker_;
    std::map<int, TPrepared> ready_;
    int inFlight_ = -1;
    int wanted_ = -1;
    int ahead_ = -1;

    QMenu *menu_ = nullptr;
    QAction *actFaster_ = nullptr, *actSlower_ = nullptr, *actPause_ = nullptr, *actPlay_ = nullptr;
    QAction *actPrev_ = nullptr, *actNext_ = nullptr, *actExit_ = nullptr;
};
