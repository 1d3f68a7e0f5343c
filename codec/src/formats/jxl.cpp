// JPEG XL through libjxl (loaded on the first such file, see lazy_libs.h), on its thread pool. Pixels come out through libjxl's
// row callback straight into the output as BGR over white, already turned
// upright (libjxl applies the orientation of the codestream). An animation is
// decoded with coalescing, so libjxl composes every frame on the canvas; a
// one-frame decode skips to its frame, playback steps one frame per call.
// The colour description kept for the picture is the one its pixels come out
// in (see Session::settle_colour).
#include <jxl/decode.h>
#include <jxl/resizable_parallel_runner.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../core/limits.h"
#include "../core/progress.h"
#include "../core/reason.h"
#include "formats.h"
#include "lazy_libs.h"
#include "modern_common.h"

namespace vela {

namespace {

using modern::Layout;

// The two forms a JPEG XL file starts with, read here so that probing a file
// of another type does not load libjxl: a bare codestream (FF 0A) or the
// container's signature box.
bool probe(Source &src) {
    static const uint8_t kContainer[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    const uint8_t *h = src.head();
    const size_t n = src.head_size();
    if (n >= 2 && h[0] == 0xFF && h[1] == 0x0A) return true;
    return n >= sizeof kContainer && std::equal(kContainer, kContainer + sizeof kContainer, h);
}

struct DecoderDeleter {
    void operator()(JxlDecoder *d) const { jxl_lib()->JxlDecoderDestroy(d); }
};
struct RunnerDeleter {
    void operator()(void *r) const { jxl_lib()->JxlResizableParallelRunnerDestroy(r); }
};

// Where the row callback writes: rows of the output, BGR.
struct Sink {
    uint8_t *base = nullptr;
    ptrdiff_t stride = 0;
    int width = 0, height = 0;
    Layout layout = Layout::kRGB;

    static void write(void *opaque, size_t x, size_t y, size_t n, const void *pixels) {
        const Sink *s = static_cast<const Sink *>(opaque);
        // libjxl stays inside the image it announced; checked all the same,
        // since the output is the caller's memory.
        if (y >= static_cast<size_t>(s->height) || x >= static_cast<size_t>(s->width) ||
            n > static_cast<size_t>(s->width) - x)
            return;
        modern::to_bgr(static_cast<const uint8_t *>(pixels), s->layout,
                       s->base + static_cast<ptrdiff_t>(y) * s->stride + static_cast<ptrdiff_t>(x) * 3,
                       static_cast<int>(n));
    }
};

// One pass of libjxl over the whole file in memory.
class Session {
public:
    bool start(const uint8_t *data, size_t size, int events) {
        if (!jxl_lib()) {
            fail_reason(VELA_REASON_UNSUPPORTED, "JPEG XL: %s could not be loaded", VELA_JXL_SONAME);
            return false;
        }
        dec_.reset(jxl_lib()->JxlDecoderCreate(nullptr));
        runner_.reset(jxl_lib()->JxlResizableParallelRunnerCreate(nullptr));
        if (!dec_ || !runner_) return false;
        data_ = data;
        size_ = size;
        events_ = events;
        // Colours come out straight (not premultiplied), as the blend over white expects.
        return jxl_lib()->JxlDecoderSetParallelRunner(dec_.get(), jxl_lib()->JxlResizableParallelRunner, runner_.get()) == JXL_DEC_SUCCESS &&
               jxl_lib()->JxlDecoderSetUnpremultiplyAlpha(dec_.get(), JXL_TRUE) == JXL_DEC_SUCCESS && restart();
    }
    // From the beginning again, with the same settings.
    bool restart() {
        jxl_lib()->JxlDecoderRewind(dec_.get());
        return jxl_lib()->JxlDecoderSubscribeEvents(dec_.get(), events_) == JXL_DEC_SUCCESS &&
               jxl_lib()->JxlDecoderSetInput(dec_.get(), data_, size_) == JXL_DEC_SUCCESS &&
               (jxl_lib()->JxlDecoderCloseInput(dec_.get()), true);
    }
    JxlDecoder *dec() const { return dec_.get(); }

    // The next event; errors and a file that ends early become JXL_DEC_ERROR
    // with the reason recorded.
    JxlDecoderStatus next() {
        const JxlDecoderStatus s = jxl_lib()->JxlDecoderProcessInput(dec_.get());
        if (s == JXL_DEC_ERROR) fail_reason(VELA_REASON_DAMAGED, "JPEG XL: the codestream is damaged");
        if (s == JXL_DEC_NEED_MORE_INPUT) {
            fail_reason(VELA_REASON_DAMAGED, "JPEG XL: the data ends early");
            return JXL_DEC_ERROR;
        }
        return s;
    }

    // The basic information, its upright size checked against the budget,
    // and the thread pool sized for it.
    bool read_basic_info(JxlBasicInfo *bi, int *w, int *h) {
        if (jxl_lib()->JxlDecoderGetBasicInfo(dec_.get(), bi) != JXL_DEC_SUCCESS) return false;
        const bool swap = bi->orientation >= JXL_ORIENT_TRANSPOSE;
        const int64_t xs = bi->xsize, ys = bi->ysize;
        if (!dims_ok(swap ? ys : xs, swap ? xs : ys)) return false;
        *w = static_cast<int>(swap ? ys : xs);
        *h = static_cast<int>(swap ? xs : ys);
        // libjxl's suggestion grows with the picture; no more threads than cores.
        const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
        jxl_lib()->JxlResizableParallelRunnerSetThreads(
            runner_.get(), std::min<uint32_t>(cores, jxl_lib()->JxlResizableParallelRunnerSuggestThreads(bi->xsize, bi->ysize)));
        return true;
    }

    // At the colour event: the colour space of the pixels, and its
    // description. libjxl turns XYB into the original space by itself when
    // that has an enumerated description (its default, as its own tools
    // decode); an original that is only an ICC profile would come out as
    // linear sRGB, which 8 bits render badly, so sRGB is asked for then.
    void settle_colour(const JxlBasicInfo &bi, ColourDescription *colour) {
        JxlColorEncoding original;
        if (!bi.uses_original_profile &&
            jxl_lib()->JxlDecoderGetColorAsEncodedProfile(dec_.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &original) !=
                JXL_DEC_SUCCESS) {
            JxlColorEncoding srgb;
            jxl_lib()->JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
            jxl_lib()->JxlDecoderSetPreferredColorProfile(dec_.get(), &srgb);
        }
        if (!colour) return;
        size_t n = 0;
        if (jxl_lib()->JxlDecoderGetICCProfileSize(dec_.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &n) == JXL_DEC_SUCCESS &&
            n > 0 && n < (size_t{64} << 20)) {
            colour->icc.resize(n);
            if (jxl_lib()->JxlDecoderGetColorAsICCProfile(dec_.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, colour->icc.data(),
                                               n) != JXL_DEC_SUCCESS)
                colour->icc.clear();
        }
        JxlColorEncoding enc;
        if (jxl_lib()->JxlDecoderGetColorAsEncodedProfile(dec_.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &enc) ==
                JXL_DEC_SUCCESS &&
            enc.color_space == JXL_COLOR_SPACE_RGB && enc.white_point == JXL_WHITE_POINT_D65 &&
            enc.primaries != JXL_PRIMARIES_CUSTOM && enc.transfer_function != JXL_TRANSFER_FUNCTION_GAMMA &&
            enc.transfer_function != JXL_TRANSFER_FUNCTION_UNKNOWN) {
            // libjxl's enumerations use the code points of ITU-T H.273.
            colour->has_cicp = true;
            colour->primaries = static_cast<uint16_t>(enc.primaries);
            colour->transfer = static_cast<uint16_t>(enc.transfer_function);
            colour->matrix = 0;  // RGB, no YCbCr matrix
            colour->full_range = true;
        }
    }

    // Gives the output for the frame whose pixels come next.
    bool set_output(const JxlBasicInfo &bi, Sink *sink) {
        const bool alpha = bi.alpha_bits > 0;
        sink->layout = alpha ? Layout::kRGBA : Layout::kRGB;
        const JxlPixelFormat fmt{alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        return jxl_lib()->JxlDecoderSetImageOutCallback(dec_.get(), &fmt, Sink::write, sink) == JXL_DEC_SUCCESS;
    }

private:
    std::unique_ptr<JxlDecoder, DecoderDeleter> dec_;
    std::unique_ptr<void, RunnerDeleter> runner_;
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
    int events_ = 0;
};

// The frames of an animation and how long each stays, from a pass over the
// frame headers (no pixels are decoded).
bool walk_frames(const uint8_t *data, size_t size, std::vector<int> *delays, int *plays) {
    Session s;
    if (!s.start(data, size, JXL_DEC_BASIC_INFO | JXL_DEC_FRAME)) return false;
    JxlBasicInfo bi{};
    for (int n = 0;; ++n) {
        if (n % 64 == 0 && should_abort(n, 0)) return false;
        const JxlDecoderStatus st = s.next();
        if (st == JXL_DEC_SUCCESS) break;
        if (st == JXL_DEC_ERROR) {
            // Damage after the first frame: the frames before it are the animation.
            if (!delays->empty()) break;
            return false;
        }
        if (st == JXL_DEC_BASIC_INFO) {
            int w = 0, h = 0;
            if (!s.read_basic_info(&bi, &w, &h)) return false;
            *plays = bi.have_animation ? static_cast<int>(bi.animation.num_loops) : 1;
        } else if (st == JXL_DEC_FRAME) {
            JxlFrameHeader fh;
            if (jxl_lib()->JxlDecoderGetFrameHeader(s.dec(), &fh) != JXL_DEC_SUCCESS) return false;
            int ms = 0;
            if (bi.have_animation && bi.animation.tps_numerator > 0) {
                const double v = 1000.0 * fh.duration * bi.animation.tps_denominator / bi.animation.tps_numerator;
                ms = v < 3.6e6 ? static_cast<int>(v + 0.5) : 3600000;
            }
            delays->push_back(ms);
        }
    }
    return !delays->empty();
}

bool decode(Source &src, const DecodeRequest &req, Output &out, DecodeInfo &info) {
    const uint8_t *data = nullptr;
    size_t size = 0;
    if (!src.bytes(&data, &size)) {
        fail_reason(VELA_REASON_TOO_LARGE, "the file is too large to read");
        return false;
    }
    Session s;
    if (!s.start(data, size, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE)) return false;
    JxlBasicInfo bi{};
    int w = 0, h = 0, frames = 1, wanted = 0;
    Sink sink;
    for (;;) {
        const JxlDecoderStatus st = s.next();
        if (st == JXL_DEC_ERROR) return false;
        if (st == JXL_DEC_SUCCESS) {
            fail_reason(VELA_REASON_DAMAGED, "JPEG XL: no frame to show");
            return false;
        }
        if (st == JXL_DEC_BASIC_INFO) {
            if (!s.read_basic_info(&bi, &w, &h)) return false;
            if (bi.have_animation) {
                std::vector<int> delays;
                int plays = 0;
                if (!walk_frames(data, size, &delays, &plays)) return false;
                frames = static_cast<int>(delays.size());
                wanted = req.frame > 0 && req.frame < frames ? req.frame : 0;
                const uint64_t area = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
                if (area * static_cast<uint64_t>(wanted + 1) > modern::kMaxComposeWork) {
                    fail_reason(VELA_REASON_TOO_LARGE, "JPEG XL: composing frame %d would take too long", wanted);
                    return false;
                }
                if (wanted > 0) jxl_lib()->JxlDecoderSkipFrames(s.dec(), static_cast<size_t>(wanted));
            }
            if (!out.allocate(w, h)) return false;
            sink.base = out.row(0);
            sink.stride = out.stride();
            sink.width = w;
            sink.height = h;
        } else if (st == JXL_DEC_COLOR_ENCODING) {
            s.settle_colour(bi, &info.colour);
        } else if (st == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            if (should_abort(0, h) || !s.set_output(bi, &sink)) return false;
        } else if (st == JXL_DEC_FULL_IMAGE) {
            break;
        }
    }
    info.width = w;
    info.height = h;
    info.frame = wanted;
    info.frame_count = frames;
    return true;
}

class JxlAnimator final : public modern::ComposedAnimator {
public:
    bool open(const std::string &path) {
        if (!read_file(path, &data_, Source::max_in_memory())) return false;
        if (!walk_frames(data_.data(), data_.size(), &delays_, &plays_) || delays_.size() < 2) return false;
        if (!s_.start(data_.data(), data_.size(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE))
            return false;
        // The canvas size comes with the first event.
        int w = 0, h = 0;
        if (s_.next() != JXL_DEC_BASIC_INFO || !s_.read_basic_info(&bi_, &w, &h) || !canvas_.allocate(w, h))
            return false;
        // The frames' colour space comes next, before any frame.
        if (s_.next() != JXL_DEC_COLOR_ENCODING) return false;
        s_.settle_colour(bi_, &colour_);
        frames_ = static_cast<int>(delays_.size());
        return rewind();
    }
    ColourDescription colour() const override { return colour_; }

protected:
    bool restart() override {
        frame_ = 0;
        sink_ = Sink{canvas_.data, canvas_.stride, canvas_.width, canvas_.height, Layout::kRGB};
        return s_.restart();
    }
    bool step(int *delay_ms) override {
        if (frame_ >= static_cast<int>(delays_.size())) return false;
        for (;;) {
            const JxlDecoderStatus st = s_.next();
            if (st == JXL_DEC_ERROR || st == JXL_DEC_SUCCESS) return false;
            if (st == JXL_DEC_COLOR_ENCODING) {
                s_.settle_colour(bi_, nullptr);
            } else if (st == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
                if (should_abort(0, 1) || !s_.set_output(bi_, &sink_)) return false;
            } else if (st == JXL_DEC_FULL_IMAGE) {
                *delay_ms = delays_[static_cast<size_t>(frame_++)];
                return true;
            }
        }
    }

private:
    ColourDescription colour_;
    std::vector<uint8_t> data_;
    std::vector<int> delays_;
    Session s_;
    JxlBasicInfo bi_{};
    Sink sink_;
    int frame_ = 0;
};

bool probe_animation(Source &src) { return probe(src); }

std::unique_ptr<Animator> open_jxl_animator(Source &src) {
    auto a = std::make_unique<JxlAnimator>();
    if (!a->open(src.path())) return nullptr;
    return a;
}

}  // namespace

const Decoder kJxlDecoder = {"jxl", probe, decode};
const AnimatorFormat kJxlAnimator = {"jxl", probe_animation, open_jxl_animator};

}  // namespace vela
