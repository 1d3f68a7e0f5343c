// TfmTips: the one-time hint that pictures of an archive can be viewed one
// after another. Shown once per installation ("Common"/"HideTips"), the first
// time an archive list of two or more pictures is accepted; it closes by
// itself after five seconds or as soon as the user navigates or uses the strip.
//
// It is a child overlay of the main window rather than a window of its own: a
// translucent top-level window needs a compositor and cannot be placed on every
// desktop, while an overlay is always where it belongs and follows the window.
// Its geometry is therefore in the main window's client coordinates (the title
// bar does not count): centred horizontally, its bottom edge on the middle line.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;

class TfmTips : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 385;
    static constexpr int kHeight = 44;
    static constexpr int kCloseAfterMs = 5000;
    static constexpr int kAlpha = 200;
    static const QColor &Colour();  // RGB 57, 57, 57
    static QString Caption();

    // Shows the tip over `mainWindow` unless it was tried in this process
    // already, the viewer is not in archive mode or the list has fewer than two
    // pictures (those checks don't use up the tip), or "HideTips" was set
    // (it is set the first time). True when the tip is shown.
    static bool ShowTips(QWidget *mainWindow, int count, bool archiveMode, const QString &settingsFile);
    // Closes the tip when there is one.
    static void CloseTips();
    // Places the tip over its main window.
    static void PlaceTips(QWidget *mainWindow);

    // The tip on screen, or nullptr.
    static TfmTips *Current();
    static bool Tried();
    // Forgets the per-process state (tests).
    static void ResetProcessState();

    QTimer *Timer1() { return &timer1_; }
    QLabel *Label() const { return label_; }
    int Alpha() const { return alpha_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TfmTips(QWidget *mainWindow);
    void timer1Timer();
    void setAlpha(int alpha);

    QTimer timer1_;
    QLabel *label_;
    int alpha_ = 255;
};
