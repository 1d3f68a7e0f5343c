// Pieces shared by the decoders of the newer formats (WebP, AVIF, HEIF, JPEG
// XL): their libraries hand over whole RGB(A) rows or whole composed frames,
// so what remains is turning those rows into our BGR over white, recognising
// the ISO base media file brands, and one animator for formats whose library
// composes each frame itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "../core/animator.h"
#include "../core/image.h"
#include "../core/source.h"

namespace vela::modern {

// Order of the channels a library delivers.
// kBGRX: four bytes a pixel whose fourth is to be ignored.
enum class Layout { kRGB, kRGBA, kBGR, kBGRA, kBGRX };

// One row of `w` pixels into BGR, transparent pixels over white.
inline void to_bgr(const uint8_t *src, Layout l, uint8_t *dst, int w) {
    switch (l) {
        case Layout::kBGR:
            std::memcpy(dst, src, static_cast<size_t>(w) * 3);
            break;
        case Layout::kBGRX:
            for (int x = 0; x < w; ++x, src += 4, dst += 3) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
            }
            break;
        case Layout::kRGB:
            for (int x = 0; x < w; ++x, src += 3, dst += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
            break;
        case Layout::kBGRA:
        case Layout::kRGBA: {
            const int b = l == Layout::kBGRA ? 0 : 2, r = 2 - b;
            for (int x = 0; x < w; ++x, src += 4, dst += 3) {
                const uint32_t a = src[3];
                if (a == 255) {
                    dst[0] = src[b];
                    dst[1] = src[1];
                    dst[2] = src[r];
                } else {
                    dst[0] = over_white(src[b], a);
                    dst[1] = over_white(src[1], a);
                    dst[2] = over_white(src[r], a);
                }
            }
            break;
        }
    }
}

// The ISO base media file's type box: "ftyp" at offset 4, a major brand and
// compatible brands. True when any brand (major or compatible) is one of
// `brands` (four characters each).
bool has_brand(Source &src, std::initializer_list<const char *> brands);

// A format whose library composes every frame of an animation at the full
// canvas size (WebP's animation decoder, AVIF sequences, JPEG XL with
// coalescing): this class keeps the BGR canvas, counts the frames and wraps
// around; the format supplies the start and one step.
class ComposedAnimator : public Animator {
public:
    int width() const override { return canvas_.width; }
    int height() const override { return canvas_.height; }
    int frame_count() const override { return frames_; }
    int plays() const override { return plays_; }
    int missing_from_row() const override { return -1; }
    const uint8_t *pixels() const override { return canvas_.data; }
    ptrdiff_t stride() const override { return canvas_.stride; }

    bool next(int *index, int *delay_ms) override;
    bool rewind() override;

protected:
    // Back to before frame 0 (the canvas keeps its size).
    virtual bool restart() = 0;
    // Composes the next frame into canvas_ and tells how long it stays.
    // False when it can't (damage, abort, no frame left although the count
    // said so).
    virtual bool step(int *delay_ms) = 0;

    Image canvas_;
    int frames_ = 0;
    int plays_ = 0;

private:
    int index_ = -1;
    bool ready_ = false;
};

// Several composed frames at one canvas size: how many pixels a one-frame
// decode may compose on the way to the frame it wants (as for GIF: a file of
// a million frames must not keep a thread busy for minutes).
constexpr uint64_t kMaxComposeWork = uint64_t{1} << 30;

}  // namespace vela::modern
