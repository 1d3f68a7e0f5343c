// Frame delays of an animated GIF, read from the Graphic Control Extensions.
//
// The codec library tells the frame count and decodes a frame by index, but not
// how long each frame stays; this small parser walks the GIF block structure
// (never reading past the data) and collects the delay of every image.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// Shown for frames whose delay is 0 or 1 hundredths of a second: such files
// expect the 100 ms that browsers give them, not a busy loop.
constexpr int kDefaultGifDelayMs = 100;

// Delays in milliseconds, one per image in file order. Stops quietly at the
// first malformed or truncated block: the frames found before it keep theirs.
// Not a GIF: empty.
std::vector<int> ParseGifDelays(const QByteArray &data);

// The same for a file (empty when it can't be read).
std::vector<int> ReadGifDelays(const QString &path);
