// Frame-by-frame playback of an animated file, behind the VelaAnim* entry
// points. Each animated format family brings one Animator: it composes every
// frame from the one before it, so a step costs one frame whatever its number,
// and it holds the composed frame (plus what its format needs to undo a frame,
// e.g. GIF's "restore previous"), never the whole animation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "decoder.h"
#include "source.h"

namespace vela {

class Animator {
public:
    virtual ~Animator() = default;

    // The logical screen: the size of every composed frame.
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Frames found when the file was opened (at least 1).
    virtual int frame_count() const = 0;
    // How many times the whole animation is shown: 0 = without end.
    virtual int plays() const = 0;

    // Composes the next frame; after the last one (or a frame cut short by
    // damage) the animation starts again at frame 0. `index` is the frame's
    // number in the file, `delay_ms` how long the file asks it to stay (as
    // stored: 0 when it says nothing). False when the frame can't be composed
    // (corrupt data, abort, the file changed); rewind() starts again.
    virtual bool next(int *index, int *delay_ms) = 0;
    // Back before frame 0: the next call of next() composes frame 0.
    virtual bool rewind() = 0;
    // When the frame composed last lacked data: the row of the frame (its
    // own, in file order) from which it is filled grey; -1 when it is whole.
    virtual int missing_from_row() const = 0;

    // The frame composed last: BGR, rows top-down, transparent pixels white.
    virtual const uint8_t *pixels() const = 0;
    virtual ptrdiff_t stride() const = 0;
    // The colour space of the frames as the file describes it (known once
    // the animator is open); empty when the frames are sRGB or unknown.
    virtual ColourDescription colour() const { return {}; }
};

// One animated format family: the same content check as its decoder, and the
// animator's constructor (nullptr when the file is not a playable animation).
struct AnimatorFormat {
    const char *name;
    bool (*probe)(Source &src);
    std::unique_ptr<Animator> (*open)(Source &src);
};

// The animator for a file, or nullptr.
std::unique_ptr<Animator> open_animator(Source &src);

}  // namespace vela
