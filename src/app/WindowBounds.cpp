#include "app/WindowBounds.h"

#include <algorithm>

namespace WindowBounds {

QRect Centred(const QSize &size, const QRect &primaryScreen) {
    // Integer division truncates toward zero, also for a window wider than the screen.
    const int left = primaryScreen.x() + (primaryScreen.width() - size.width()) / 2;
    const int top = primaryScreen.y() + (primaryScreen.height() - size.height()) / 2;
    return QRect(QPoint(left, top), size);
}

QSize ClampSize(const QSize &size, const QRect &primaryScreen, const QList<QRect> &screens) {
    int maxW = primaryScreen.width(), maxH = primaryScreen.height();
    for (const QRect &s : screens) {
        maxW = std::max(maxW, s.width());
        maxH = std::max(maxH, s.height());
    }
    return QSize(std::clamp(size.width(), kMinWidth, std::max(maxW, kMinWidth)),
                 std::clamp(size.height(), kMinHeight, std::max(maxH, kMinHeight)));
}

QRect Usable(const QRect &stored, const QRect &primaryScreen, const QList<QRect> &screens) {
    const QSize size = ClampSize(stored.size(), primaryScreen, screens);
    const QRect r(stored.topLeft(), size);
    // Visible enough to grab: part of the title bar lies on some screen.
    const QRect grip(r.left(), r.top(), std::min(r.width(), 100), 30);
    bool onScreen = grip.intersects(primaryScreen);
    for (const QRect &s : screens) onScreen = onScreen || grip.intersects(s);
    return onScreen ? r : Centred(size, primaryScreen);
}

}  // namespace WindowBounds
