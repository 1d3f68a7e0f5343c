// The position counter over the bottom of the view (" 3 / 12 "): shown for
// four seconds after each change of picture, then hidden.
#pragma once

#include <QTimer>
#include <QWidget>

class TCounterOverlay : public QWidget {
    Q_OBJECT

public:
    static constexpr int kShowMs = 4000;

    explicit TCounterOverlay(QWidget *viewPanel);

    void SetText(const QString &text);
    const QString &Text() const { return text_; }
    // Shows the counter and restarts the four seconds.
    void ShowFor4s();
    // Places it centred at the bottom of the view panel; in full screen the
    // strip's height is kept free below it.
    void Place(int panelWidth, int panelHeight, int stripHeight);
    bool TimerActive() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    QTimer timer_;  // TimerPicInfo
};
