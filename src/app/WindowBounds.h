// Where the main window goes: the stored bounds, or the created size centred
// on the primary screen, made usable on the screens that exist now.
#pragma once

#include <QList>
#include <QRect>

namespace WindowBounds {

inline constexpr int kMinWidth = 320;
inline constexpr int kMinHeight = 240;

// The centred default: Left = (screen width - width) / 2, truncated toward zero
// (likewise Top), relative to the primary screen's origin.
QRect Centred(const QSize &size, const QRect &primaryScreen);

// A size brought into range: at least the minimum, at most the largest screen.
QSize ClampSize(const QSize &size, const QRect &primaryScreen, const QList<QRect> &screens);

// Stored values come from a file a user may have edited: a size below the
// minimum or beyond the largest screen is brought into range, and a window
// that would lie entirely off every screen (a monitor that was removed) is
// centred on the primary screen instead.
QRect Usable(const QRect &stored, const QRect &primaryScreen, const QList<QRect> &screens);

}  // namespace WindowBounds
