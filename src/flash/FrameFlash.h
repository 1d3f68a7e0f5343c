// The Flash frame (uGlanceFrmFlash): a white frame over the view that plays a
// movie in a player it creates on demand, with play, pause and stop buttons,
// a position slider that follows the movie, and a menu of zoom, scale and
// quality items. The player comes from the optional component unless a test
// hands in its own.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "flash/FlashPlayer.h"

class QAction;
class QActionGroup;
class QMenu;
class QPushButton;
class QSlider;

class TFrameFlash : public QWidget {
    Q_OBJECT

public:
    using TPlayerFactory = std::function<std::unique_ptr<IFlashPlayer>(QWidget *parent)>;
    // Movies larger than this are not read.
    static constexpr qint64 kMaxMovieBytes = 256ll << 20;
    static constexpr int kFollowMs = 300;

    // Without a factory the player comes from the optional component.
    explicit TFrameFlash(QWidget *parent, TPlayerFactory factory = {});
    ~TFrameFlash() override;

    // Plays `file` (not reloaded when it is the movie already loaded) and sets
    // the visibility. False when no player could be had or the file not read:
    // the frame then stays as it was.
    bool PlayMovie(const QString &file, bool visible);
    // Stops (the player goes), then shows or hides the frame.
    void StopAndShow(bool visible);
    // Only while active: focuses the frame when asked, then the player.
    void FocusPlayer(bool alsoFrame);
    // A sizing command of the main window (tags 7..13 of its "查看" items).
    void SizingCommand(int tag);

    bool Active = false;
    // "退出", and a double-click on the frame: the main window's double-click routine.
    std::function<void()> exitRequested;
    std::function<void()> doubleClicked;

    const QString &FileName() const { return fileName_; }
    IFlashPlayer *Player() const { return player_.get(); }
    bool Following() const { return timer_.isActive(); }
    const QTimer &FollowTimer() const { return timer_; }

    // The form's controls (tests press them).
    QPushButton *BtnFlashMenu = nullptr;
    QPushButton *BtnPlayFlash = nullptr;
    QPushButton *BtnPauseFlash = nullptr;
    QPushButton *BtnStopFlash = nullptr;
    QSlider *TrackBar1 = nullptr;
    QMenu *PopFlash = nullptr;
    QAction *NPlay = nullptr, *NPause = nullptr, *NStop = nullptr;
    QAction *NViewZoomIn = nullptr, *nViewOut = nullptr, *NViewFitScr = nullptr, *NViewStretch = nullptr;
    QAction *NQualityBest = nullptr, *NQualityGood = nullptr, *NNQualityNormal = nullptr;
    QAction *NExit = nullptr;

    void BtnPlayFlashClick();
    void BtnPauseFlashClick();
    void BtnStopFlashClick();
    void BtnFlashMenuClick();
    // The user moved the slider.
    void TrackBar1Change(int position);
    void NViewZoomInClick(QAction *item);
    void NQualityBestClick(QAction *item);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenu();
    void follow();
    void followMaximum();
    void dropPlayer();
    void popupAt(QPoint globalPos);

    TPlayerFactory factory_;
    std::unique_ptr<IFlashPlayer> player_;
    QWidget *playerArea_ = nullptr;
    QString fileName_;
    QTimer timer_;  // Timer1: the slider follows the movie
    QActionGroup *qualityGroup_ = nullptr;
};
