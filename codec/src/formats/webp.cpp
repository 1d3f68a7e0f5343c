// WebP through libwebp. A still picture is decoded incrementally (so the abort
// callback is polled while it decodes) straight into the output, scaled by
// libwebp's own rescaler for a reduced load; an animation goes through the
// animation decoder, which composes each frame on the canvas (blending and
// disposal), for the one-frame decode and for playback alike.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "../core/limits.h"
#include "../core/progress.h"
#include "../core/reason.h"
#include "../core/transform.h"
#include "formats.h"
#include "modern_common.h"

namespace vela {

namespace {

using modern::Layout;

// Bytes handed to the incremental decoder between two polls of the abort
// callback: a few milliseconds of decoding.
constexpr size_t kFeed = 256 * 1024;

bool probe(Source &src) {
    const uint8_t *p = src.head();
    return src.head_size() >= 16 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WEBP", 4) == 0;
}

const char *status_text(VP8StatusCode s) {
    switch (s) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_SUSPENDED: return "the data ends early";
        case VP8_STATUS_USER_ABORT: return "aborted";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "the data ends early";
        default: return "damaged data";
    }
}

// The embedded ICC profile, when the extended header says there is one.
void read_icc(const uint8_t *data, size_t size, ColourDescription *colour) {
    const WebPData d{data, size};
    WebPDemuxer *demux = WebPDemux(&d);
    if (!demux) return;
    if (WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) {
        WebPChunkIterator it;
        if (WebPDemuxGetChunk(demux, "ICCP", 1, &it)) {
            colour->icc.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
            WebPDemuxReleaseChunkIterator(&it);
        }
    }
    WebPDemuxDelete(demux);
}

struct IDecoderDeleter {
    void operator()(WebPIDecoder *d) const { WebPIDelete(d); }
};

bool decode_still(const uint8_t *data, size_t size, WebPDecoderConfig &config, const DecodeRequest &req,
                  Output &out) {
    const int w = config.input.width, h = config.input.height;
    Size size_out{w, h};
    if (req.reduced()) {
        // libwebp reduces while it decodes (area averaging in its rescaler),
        // so a reduced load never holds the full picture.
        size_out = fit_size(w, h, req.bound_w, req.bound_h);
        if (size_out.w != w || size_out.h != h) {
            config.options.use_scaling = 1;
            config.options.scaled_width = size_out.w;
            config.options.scaled_height = size_out.h;
        }
    }
    if (!out.allocate(size_out.w, size_out.h)) return false;
    config.options.use_threads = 1;

    const bool alpha = config.input.has_alpha != 0;
    std::vector<uint8_t> rgba;
    WebPRGBABuffer &buf = config.output.u.RGBA;
    config.output.is_external_memory = 1;
    if (alpha) {
        const size_t bytes = static_cast<size_t>(size_out.w) * 4 * static_cast<size_t>(size_out.h);
        try {
            rgba.resize(bytes);
        } catch (const std::bad_alloc &) {
            fail_reason(VELA_REASON_NO_MEMORY, "no memory for %dx%d pixels", size_out.w, size_out.h);
            return false;
        }
        config.output.colorspace = MODE_BGRA;
        buf.rgba = rgba.data();
        buf.stride = size_out.w * 4;
        buf.size = bytes;
    } else {
        config.output.colorspace = MODE_BGR;
        buf.rgba = out.row(0);
        buf.stride = static_cast<int>(out.stride());
        buf.size = static_cast<size_t>(out.stride()) * static_cast<size_t>(size_out.h);
    }

    std::unique_ptr<WebPIDecoder, IDecoderDeleter> idec(WebPIDecode(nullptr, 0, &config));
    if (!idec) return false;
    VP8StatusCode s = VP8_STATUS_SUSPENDED;
    for (size_t fed = 0; s == VP8_STATUS_SUSPENDED && fed < size;) {
        int rows = 0;
        WebPIDecodedArea(idec.get(), nullptr, nullptr, nullptr, &rows);
        if (should_abort(rows, size_out.h)) return false;
        fed = size - fed > kFeed ? fed + kFeed : size;
        s = WebPIUpdate(idec.get(), data, fed);
    }
    if (s != VP8_STATUS_OK) {
        fail_reason(VELA_REASON_DAMAGED, "WebP: %s", status_text(s));
        return false;
    }
    if (alpha)
        for (int y = 0; y < size_out.h; ++y)
            modern::to_bgr(rgba.data() + static_cast<size_t>(y) * size_out.w * 4, Layout::kBGRA, out.row(y),
                           size_out.w);
    return true;
}

struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder *d) const { WebPAnimDecoderDelete(d); }
};
using AnimDecoderPtr = std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter>;

// An animation decoder over `data` (kept by the caller), the canvas checked
// against the pixel budget before the decoder allocates it.
AnimDecoderPtr open_anim(const uint8_t *data, size_t size, WebPAnimInfo *info) {
    WebPBitstreamFeatures f;
    if (WebPGetFeatures(data, size, &f) != VP8_STATUS_OK || !dims_ok(f.width, f.height)) return nullptr;
    WebPAnimDecoderOptions opt;
    if (!WebPAnimDecoderOptionsInit(&opt)) return nullptr;
    opt.color_mode = MODE_BGRA;
    opt.use_threads = 1;
    const WebPData d{data, size};
    AnimDecoderPtr dec(WebPAnimDecoderNew(&d, &opt));
    if (!dec || !WebPAnimDecoderGetInfo(dec.get(), info) || info->frame_count < 1 ||
        !dims_ok(info->canvas_width, info->canvas_height)) {
        fail_reason(VELA_REASON_DAMAGED, "WebP: the animation's frames can't be read");
        return nullptr;
    }
    return dec;
}

bool decode_animation(const uint8_t *data, size_t size, const DecodeRequest &req, Output &out, DecodeInfo &info) {
    WebPAnimInfo ai;
    AnimDecoderPtr dec = open_anim(data, size, &ai);
    if (!dec) return false;
    const int w = static_cast<int>(ai.canvas_width), h = static_cast<int>(ai.canvas_height);
    const int frames = static_cast<int>(ai.frame_count);
    int wanted = req.frame > 0 && req.frame < frames ? req.frame : 0;
    const uint64_t area = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (area * static_cast<uint64_t>(wanted + 1) > modern::kMaxComposeWork) {
        fail_reason(VELA_REASON_TOO_LARGE, "WebP: composing frame %d would take too long", wanted);
        return false;
    }
    if (!out.allocate(w, h)) return false;
    uint8_t *canvas = nullptr;
    for (int i = 0; i <= wanted; ++i) {
        if (should_abort(i, wanted + 1)) return false;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(dec.get(), &canvas, &timestamp)) {
            fail_reason(VELA_REASON_DAMAGED, "WebP: frame %d of the animation is damaged", i);
            return false;
        }
    }
    for (int y = 0; y < h; ++y)
        modern::to_bgr(canvas + static_cast<size_t>(y) * w * 4, Layout::kBGRA, out.row(y), w);
    info.frame = wanted;
    info.frame_count = frames;
    return true;
}

bool decode(Source &src, const DecodeRequest &req, Output &out, DecodeInfo &info) {
    const uint8_t *data = nullptr;
    size_t size = 0;
    if (!src.bytes(&data, &size)) {
        fail_reason(VELA_REASON_TOO_LARGE, "the file is too large to read");
        return false;
    }
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return false;
    const VP8StatusCode s = WebPGetFeatures(data, size, &config.input);
    if (s != VP8_STATUS_OK) {
        fail_reason(VELA_REASON_DAMAGED, "WebP: %s", status_text(s));
        return false;
    }
    if (!dims_ok(config.input.width, config.input.height)) return false;
    read_icc(data, size, &info.colour);
    info.width = config.input.width;
    info.height = config.input.height;
    if (config.input.has_animation) return decode_animation(data, size, req, out, info);
    return decode_still(data, size, config, req, out);
}

class WebpAnimator final : public modern::ComposedAnimator {
public:
    bool open(const std::string &path) {
        if (!read_file(path, &data_, Source::max_in_memory())) return false;
        WebPAnimInfo ai;
        dec_ = open_anim(data_.data(), data_.size(), &ai);
        if (!dec_ || !canvas_.allocate(static_cast<int>(ai.canvas_width), static_cast<int>(ai.canvas_height)))
            return false;
        frames_ = static_cast<int>(ai.frame_count);
        plays_ = static_cast<int>(ai.loop_count);  // 0 = without end, as we count
        read_icc(data_.data(), data_.size(), &colour_);
        return rewind();
    }
    ColourDescription colour() const override { return colour_; }

protected:
    bool restart() override {
        WebPAnimDecoderReset(dec_.get());
        last_timestamp_ = 0;
        return true;
    }
    bool step(int *delay_ms) override {
        if (should_abort(0, 1)) return false;
        uint8_t *frame = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(dec_.get(), &frame, &timestamp)) {
            fail_reason(VELA_REASON_DAMAGED, "WebP: a frame of the animation is damaged");
            return false;
        }
        // The decoder gives each frame's end time; the delay is the difference.
        *delay_ms = timestamp > last_timestamp_ ? timestamp - last_timestamp_ : 0;
        last_timestamp_ = timestamp;
        for (int y = 0; y < canvas_.height; ++y)
            modern::to_bgr(frame + static_cast<size_t>(y) * canvas_.width * 4, Layout::kBGRA, canvas_.row(y),
                           canvas_.width);
        return true;
    }

private:
    ColourDescription colour_;
    std::vector<uint8_t> data_;  // the animation decoder reads from it as it goes
    AnimDecoderPtr dec_;
    int last_timestamp_ = 0;
};

bool probe_animation(Source &src) {
    // The extended header, the first chunk, carries the animation flag.
    const uint8_t *p = src.head();
    return probe(src) && src.head_size() >= 21 && std::memcmp(p + 12, "VP8X", 4) == 0 && (p[20] & 0x02) != 0;
}

std::unique_ptr<Animator> open_webp_animator(Source &src) {
    auto a = std::make_unique<WebpAnimator>();
    if (!a->open(src.path())) return nullptr;
    return a;
}

}  // namespace

const Decoder kWebpDecoder = {"webp", probe, decode};
const AnimatorFormat kWebpAnimator = {"webp", probe_animation, open_webp_animator};

}  // namespace vela
