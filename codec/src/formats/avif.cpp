// AVIF through libavif (AV1 by whichever codec libavif was built with). A
// still picture or one frame of a sequence is decoded whole and converted to
// BGR straight into the output; AV1 has no scaled decode, so a reduced load is
// a full decode reduced at once. The rotation and mirroring properties become
// the orientation the pipeline applies, as EXIF orientation is for JPEG.
// Sequences ("avis") play frame by frame; libavif composes nothing, every
// frame is a whole picture.

#include <algorithm>
#include <memory>
#include <new>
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

bool probe(Source &src) { return modern::has_brand(src, {"avif", "avis"}); }

struct DecoderDeleter {
    void operator()(avifDecoder *d) const { avif_lib()->avifDecoderDestroy(d); }
};
using DecoderPtr = std::unique_ptr<avifDecoder, DecoderDeleter>;

int threads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min(n, 8u));
}

// 'irot' (anti-clockwise quarter turns) then 'imir' (mode 0 swaps top and
// bottom, 1 left and right), as the EXIF orientation that does the same.
int orientation_of(const avifImage *img) {
    const int angle = (img->transformFlags & AVIF_TRANSFORM_IROT) ? img->irot.angle & 3 : 0;
    static const int kTurn[4] = {1, 8, 3, 6};
    static const int kTurnThenMirrorLeftRight[4] = {2, 7, 4, 5};
    if (!(img->transformFlags & AVIF_TRANSFORM_IMIR)) return kTurn[angle];
    // Top-bottom is a half turn followed by a left-right mirror.
    return img->imir.mode == 1 ? kTurnThenMirrorLeftRight[angle] : kTurnThenMirrorLeftRight[(angle + 2) & 3];
}

void read_colour(const avifImage *img, ColourDescription *colour) {
    if (img->icc.size > 0) colour->icc.assign(img->icc.data, img->icc.data + img->icc.size);
    colour->has_cicp = true;
    colour->primaries = img->colorPrimaries;
    colour->transfer = img->transferCharacteristics;
    colour->matrix = img->matrixCoefficients;
    colour->full_range = img->yuvRange == AVIF_RANGE_FULL;
}

// A decoder over data the caller keeps, parsed, its picture size checked
// against the pixel budget (libavif's own limit is set to it as well, so
// that the AV1 codec refuses what the container may not announce).
DecoderPtr open_decoder(const uint8_t *data, size_t size) {
    DecoderPtr d(avif_lib()->avifDecoderCreate());
    if (!d) return nullptr;
    d->maxThreads = threads();
    // libavif refuses a container size over its limit as a parse error; the
    // parse runs under the library's own limit so that an oversized picture
    // is told apart (too large, not damaged) by the budget check below, and
    // the AV1 codec then works under the budget.
    const uint64_t budget = std::min<uint64_t>(pixel_budget(), UINT32_MAX);
    d->imageSizeLimit = static_cast<uint32_t>(std::max<uint64_t>(budget, d->imageSizeLimit));
    // Files in the wild often lack properties the standard requires (pixi,
    // clap fractions); readers show them all the same.
    d->strictFlags = AVIF_STRICT_DISABLED;
    d->ignoreExif = AVIF_TRUE;
    d->ignoreXMP = AVIF_TRUE;
    avifResult r = avif_lib()->avifDecoderSetIOMemory(d.get(), data, size);
    if (r == AVIF_RESULT_OK) r = avif_lib()->avifDecoderParse(d.get());
    if (r != AVIF_RESULT_OK) {
        fail_reason(VELA_REASON_DAMAGED, "AVIF: %s%s%s", avif_lib()->avifResultToString(r), d->diag.error[0] ? ": " : "",
                    d->diag.error);
        return nullptr;
    }
    if (!dims_ok(d->image->width, d->image->height)) return nullptr;
    d->imageSizeLimit = static_cast<uint32_t>(budget);
    if (d->imageCount < 1) {
        fail_reason(VELA_REASON_DAMAGED, "AVIF: no picture in the file");
        return nullptr;
    }
    return d;
}

// The decoded frame (decoder->image) as BGR rows over white. libavif hands
// the conversion to libyuv only for four-channel layouts (a three-channel
// one takes its per-pixel fallback, several times slower on a photo), so the
// frame is converted to BGRA in bands of rows and each band then packed into
// the output.
bool convert(avifDecoder *d, uint8_t *dst, ptrdiff_t dst_stride) {
    const avifImage *img = d->image;
    const int w = static_cast<int>(img->width), h = static_cast<int>(img->height);
    // 4:2:0 chroma is interpolated between rows, so a band edge would show:
    // such pictures convert whole.
    const int kBand = img->yuvFormat == AVIF_PIXEL_FORMAT_YUV420 ? h : 256;
    std::vector<uint8_t> tmp;
    try {
        tmp.resize(static_cast<size_t>(w) * 4 * static_cast<size_t>(std::min(h, kBand)));
    } catch (const std::bad_alloc &) {
        fail_reason(VELA_REASON_NO_MEMORY, "no memory for %dx%d pixels", w, kBand);
        return false;
    }
    const bool alpha = d->alphaPresent && img->alphaPlane;
    for (int y0 = 0; y0 < h; y0 += kBand) {
        if (should_abort(y0, h)) return false;
        const int rows = std::min(kBand, h - y0);
        // A view of the band: the same planes, moved down y0 rows (chroma
        // rows halved for 4:2:0).
        avifImage band = *img;
        band.height = static_cast<uint32_t>(rows);
        const int chroma_shift = img->yuvFormat == AVIF_PIXEL_FORMAT_YUV420 ? 1 : 0;
        for (int c = 0; c < AVIF_PLANE_COUNT_YUV; ++c) {
            if (!img->yuvPlanes[c]) continue;
            const int r = c == AVIF_CHAN_Y ? y0 : (y0 >> chroma_shift);
            band.yuvPlanes[c] = img->yuvPlanes[c] + static_cast<size_t>(r) * img->yuvRowBytes[c];
        }
        if (img->alphaPlane) band.alphaPlane = img->alphaPlane + static_cast<size_t>(y0) * img->alphaRowBytes;
        band.imageOwnsYUVPlanes = AVIF_FALSE;
        band.imageOwnsAlphaPlane = AVIF_FALSE;
        avifRGBImage rgb;
        avif_lib()->avifRGBImageSetDefaults(&rgb, &band);
        rgb.depth = 8;
        rgb.format = AVIF_RGB_FORMAT_BGRA;
        rgb.rowBytes = static_cast<uint32_t>(w) * 4;
        rgb.pixels = tmp.data();
        rgb.ignoreAlpha = alpha ? AVIF_FALSE : AVIF_TRUE;
        const avifResult r = avif_lib()->avifImageYUVToRGB(&band, &rgb);
        if (r != AVIF_RESULT_OK) {
            fail_reason(VELA_REASON_DAMAGED, "AVIF: %s", avif_lib()->avifResultToString(r));
            return false;
        }
        for (int y = 0; y < rows; ++y)
            modern::to_bgr(tmp.data() + static_cast<size_t>(y) * rgb.rowBytes, alpha ? Layout::kBGRA : Layout::kBGRX,
                           dst + (y0 + y) * dst_stride, w);
    }
    return true;
}

bool decode_frame(avifDecoder *d, int index) {
    const avifResult r = index == 0 ? avif_lib()->avifDecoderNextImage(d) : avif_lib()->avifDecoderNthImage(d, static_cast<uint32_t>(index));
    if (r != AVIF_RESULT_OK) {
        fail_reason(VELA_REASON_DAMAGED, "AVIF: frame %d: %s%s%s", index, avif_lib()->avifResultToString(r),
                    d->diag.error[0] ? ": " : "", d->diag.error);
        return false;
    }
    return true;
}

// Whether libavif could be loaded; says why not.
bool have_avif() {
    if (avif_lib()) return true;
    fail_reason(VELA_REASON_UNSUPPORTED, "AVIF: %s could not be loaded", VELA_AVIF_SONAME);
    return false;
}

bool decode(Source &src, const DecodeRequest &req, Output &out, DecodeInfo &info) {
    if (!have_avif()) return false;
    const uint8_t *data = nullptr;
    size_t size = 0;
    if (!src.bytes(&data, &size)) {
        fail_reason(VELA_REASON_TOO_LARGE, "the file is too large to read");
        return false;
    }
    DecoderPtr d = open_decoder(data, size);
    if (!d) return false;
    const int frames = d->imageCount;
    const int wanted = req.frame > 0 && req.frame < frames ? req.frame : 0;
    if (should_abort(0, 1) || !decode_frame(d.get(), wanted)) return false;
    avifImage *img = d->image;
    // The frame must have the size the container announced (and was checked).
    const int w = static_cast<int>(img->width), h = static_cast<int>(img->height);
    if (!out.allocate(w, h, orientation_of(img))) return false;
    if (!convert(d.get(), out.row(0), out.stride())) return false;
    read_colour(img, &info.colour);
    info.width = w;
    info.height = h;
    info.frame = wanted;
    info.frame_count = frames;
    return true;
}

class AvifAnimator final : public modern::ComposedAnimator {
public:
    bool open(const std::string &path) {
        if (!read_file(path, &data_, Source::max_in_memory())) return false;
        dec_ = open_decoder(data_.data(), data_.size());
        if (!dec_ || dec_->imageCount < 2) return false;
        if (!canvas_.allocate(static_cast<int>(dec_->image->width), static_cast<int>(dec_->image->height)))
            return false;
        frames_ = dec_->imageCount;
        // This libavif does not read the edit list's repetition: sequences
        // loop without end, as browsers play them when they say nothing.
        plays_ = 0;
        read_colour(dec_->image, &colour_);
        return rewind();
    }
    ColourDescription colour() const override { return colour_; }

protected:
    bool restart() override { return avif_lib()->avifDecoderReset(dec_.get()) == AVIF_RESULT_OK; }
    bool step(int *delay_ms) override {
        if (should_abort(0, 1)) return false;
        const avifResult r = avif_lib()->avifDecoderNextImage(dec_.get());
        if (r != AVIF_RESULT_OK) {
            fail_reason(VELA_REASON_DAMAGED, "AVIF: %s", avif_lib()->avifResultToString(r));
            return false;
        }
        const avifImage *img = dec_->image;
        // Every frame of a sequence has the size of the first; a frame that
        // doesn't is damage, not something to stretch.
        if (static_cast<int>(img->width) != canvas_.width || static_cast<int>(img->height) != canvas_.height) {
            fail_reason(VELA_REASON_DAMAGED, "AVIF: a frame of the sequence changes size");
            return false;
        }
        const double ms = dec_->imageTiming.duration * 1000.0;
        *delay_ms = ms > 0 && ms < 3.6e6 ? static_cast<int>(ms + 0.5) : 0;
        return convert(dec_.get(), canvas_.data, canvas_.stride);
    }

private:
    ColourDescription colour_;
    std::vector<uint8_t> data_;
    DecoderPtr dec_;
};

bool probe_animation(Source &src) { return modern::has_brand(src, {"avis"}); }

std::unique_ptr<Animator> open_avif_animator(Source &src) {
    if (!have_avif()) return nullptr;
    auto a = std::make_unique<AvifAnimator>();
    if (!a->open(src.path())) return nullptr;
    return a;
}

}  // namespace

const Decoder kAvifDecoder = {"avif", probe, decode};
const AnimatorFormat kAvifAnimator = {"avif", probe_animation, open_avif_animator};

}  // namespace vela
