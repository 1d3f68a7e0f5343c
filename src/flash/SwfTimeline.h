// The main timeline of a movie file, read and marked so that the player can
// tell which frame is on screen and start at any frame.
//
// The web player exposes neither the frame on screen nor a jump. For movies
// whose scripts are of the first generation (no ActionScript 3), each frame
// gets a small action that reports its number through the player's trace
// output, and the first frame may get a jump (goto and play or stop). Such a
// marked movie is written uncompressed. Other movies are played as they are.
#pragma once

#include <QByteArray>

namespace SwfTimeline {

// Movies bigger than this (uncompressed) are not marked.
constexpr qint64 kMaxBytes = 256ll << 20;
// What the marks trace, followed by the frame number, 0-based.
constexpr const char *kFrameTrace = "vela_frame:";

struct TMovie {
    bool valid = false;   // a movie header was read
    int version = 0;
    int frameCount = 0;   // from the header
    double frameRate = 0; // frames per second
    bool markable = false; // timeline readable and no ActionScript 3
};

// Reads the header (and, for a zlib-compressed movie, the tags); never reads
// past `bytes`.
TMovie Inspect(const QByteArray &bytes);

// The movie with a frame report before every ShowFrame of the main timeline,
// and, when `startFrame` >= 0, a jump to that frame on the first frame that
// plays on (`play`) or stops there. Empty when the movie cannot be marked.
QByteArray Mark(const QByteArray &bytes, int startFrame = -1, bool play = true);

}  // namespace SwfTimeline
