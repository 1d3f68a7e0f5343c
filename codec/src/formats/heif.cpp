// HEIF and HEIC through libheif (HEVC by libde265). The file's top-level
// pictures are its frames, the primary one first (a burst or a collection
// steps like the pages of a TIFF). libheif applies the file's rotation,
// mirroring and crop itself. A reduced load decodes a thumbnail the file
// carries when one still covers the bound; otherwise the full picture,
// reduced at once.
//
// This libheif reads no image sequences (the 'msf1' track of a HEIF
// sequence): such a file shows its still primary picture when it has one.

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "../core/limits.h"
#include "../core/progress.h"
#include "../core/reason.h"
#include "../core/transform.h"
#include "formats.h"
#include "lazy_libs.h"
#include "modern_common.h"

namespace vela {

namespace {

using modern::Layout;

bool probe(Source &src) {
    // "mif1"/"msf1" alone also stand in AVIF files, whose decoder is asked first.
    return modern::has_brand(src, {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "mif1", "msf1"});
}

struct ContextDeleter {
    void operator()(heif_context *c) const { heif_lib()->heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle *h) const { heif_lib()->heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image *i) const { heif_lib()->heif_image_release(i); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options *o) const { heif_lib()->heif_decoding_options_free(o); }
};
using HandlePtr = std::unique_ptr<heif_image_handle, HandleDeleter>;

bool failed(const heif_error &e, const char *what) {
    if (e.code == heif_error_Ok) return false;
    fail_reason(e.code == heif_error_Memory_allocation_error ? VELA_REASON_NO_MEMORY : VELA_REASON_DAMAGED,
                "HEIF: %s: %s", what, e.message ? e.message : "error");
    return true;
}

void read_colour(const heif_image_handle *h, ColourDescription *colour) {
    const size_t n = heif_lib()->heif_image_handle_get_raw_color_profile_size(h);
    if (n > 0 && n < (size_t{64} << 20)) {
        colour->icc.resize(n);
        if (heif_lib()->heif_image_handle_get_raw_color_profile(h, colour->icc.data()).code != heif_error_Ok) colour->icc.clear();
    }
    heif_color_profile_nclx *nclx = nullptr;
    if (heif_lib()->heif_image_handle_get_nclx_color_profile(h, &nclx).code == heif_error_Ok && nclx) {
        colour->has_cicp = true;
        colour->primaries = static_cast<uint16_t>(nclx->color_primaries);
        colour->transfer = static_cast<uint16_t>(nclx->transfer_characteristics);
        colour->matrix = static_cast<uint16_t>(nclx->matrix_coefficients);
        colour->full_range = nclx->full_range_flag != 0;
    }
    heif_lib()->heif_nclx_color_profile_free(nclx);
}

// The smallest thumbnail that still covers `want` and has the picture's shape
// (a thumbnail of another crop or turn would show something else); nullptr
// when none does.
HandlePtr pick_thumbnail(const heif_image_handle *main, int w, int h, Size want) {
    const int n = heif_lib()->heif_image_handle_get_number_of_thumbnails(main);
    if (n <= 0 || n > 64) return nullptr;
    std::vector<heif_item_id> ids(static_cast<size_t>(n));
    const int got = heif_lib()->heif_image_handle_get_list_of_thumbnail_IDs(main, ids.data(), n);
    HandlePtr best;
    int64_t best_area = 0;
    for (int i = 0; i < got; ++i) {
        heif_image_handle *t = nullptr;
        if (heif_lib()->heif_image_handle_get_thumbnail(main, ids[i], &t).code != heif_error_Ok || !t) continue;
        HandlePtr th(t);
        const int tw = heif_lib()->heif_image_handle_get_width(t), thh = heif_lib()->heif_image_handle_get_height(t);
        const double aspect = static_cast<double>(w) / h, taspect = thh > 0 ? static_cast<double>(tw) / thh : 0;
        if (tw < want.w || thh < want.h || std::fabs(taspect / aspect - 1.0) > 0.01) continue;
        const int64_t area = static_cast<int64_t>(tw) * thh;
        if (!best || area < best_area) {
            best = std::move(th);
            best_area = area;
        }
    }
    return best;
}

bool decode(Source &src, const DecodeRequest &req, Output &out, DecodeInfo &info) {
    if (!heif_lib()) {
        fail_reason(VELA_REASON_UNSUPPORTED, "HEIF: %s could not be loaded", VELA_HEIF_SONAME);
        return false;
    }
    const uint8_t *data = nullptr;
    size_t size = 0;
    if (!src.bytes(&data, &size)) {
        fail_reason(VELA_REASON_TOO_LARGE, "the file is too large to read");
        return false;
    }
    std::unique_ptr<heif_context, ContextDeleter> ctx(heif_lib()->heif_context_alloc());
    if (!ctx) return false;
    const unsigned hw = std::thread::hardware_concurrency();
    heif_lib()->heif_context_set_max_decoding_threads(ctx.get(), hw == 0 ? 1 : static_cast<int>(std::min(hw, 8u)));
    if (failed(heif_lib()->heif_context_read_from_memory_without_copy(ctx.get(), data, size, nullptr), "reading the file"))
        return false;

    // The frames: the primary picture, then the other top-level ones in file order.
    heif_item_id primary = 0;
    if (failed(heif_lib()->heif_context_get_primary_image_ID(ctx.get(), &primary), "no primary picture")) return false;
    const int count = heif_lib()->heif_context_get_number_of_top_level_images(ctx.get());
    std::vector<heif_item_id> ids{primary};
    if (count > 1 && count < 100000) {
        std::vector<heif_item_id> all(static_cast<size_t>(count));
        const int got = heif_lib()->heif_context_get_list_of_top_level_image_IDs(ctx.get(), all.data(), count);
        for (int i = 0; i < got; ++i)
            if (all[i] != primary) ids.push_back(all[i]);
    }
    const int frames = static_cast<int>(ids.size());
    const int wanted = req.frame > 0 && req.frame < frames ? req.frame : 0;

    heif_image_handle *hp = nullptr;
    if (failed(heif_lib()->heif_context_get_image_handle(ctx.get(), ids[wanted], &hp), "the picture can't be found")) return false;
    HandlePtr handle(hp);
    // Both the picture as stored (a grid's canvas) and as shown are checked
    // before libheif allocates either.
    const int w = heif_lib()->heif_image_handle_get_width(hp), h = heif_lib()->heif_image_handle_get_height(hp);
    if (!dims_ok(w, h)) return false;
    const int iw = heif_lib()->heif_image_handle_get_ispe_width(hp), ih = heif_lib()->heif_image_handle_get_ispe_height(hp);
    if (iw > 0 && ih > 0 && !dims_ok(iw, ih)) return false;
    read_colour(hp, &info.colour);

    const heif_image_handle *from = hp;
    HandlePtr thumb;
    if (req.reduced()) {
        const Size want = fit_size(w, h, req.bound_w, req.bound_h);
        if (want.w < w || want.h < h) thumb = pick_thumbnail(hp, w, h, want);
        if (thumb) from = thumb.get();
    }
    if (should_abort(0, h)) return false;

    const bool alpha = heif_lib()->heif_image_handle_has_alpha_channel(from) != 0;
    const bool premultiplied = alpha && heif_lib()->heif_image_handle_is_premultiplied_alpha(from);
    std::unique_ptr<heif_decoding_options, OptionsDeleter> opt(heif_lib()->heif_decoding_options_alloc());
    if (!opt) return false;
    opt->convert_hdr_to_8bit = 1;
    heif_image *ip = nullptr;
    if (failed(heif_lib()->heif_decode_image(from, &ip, heif_colorspace_RGB,
                                 alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, opt.get()),
               "decoding"))
        return false;
    std::unique_ptr<heif_image, ImageDeleter> img(ip);
    int stride = 0;
    const uint8_t *plane = heif_lib()->heif_image_get_plane_readonly(ip, heif_channel_interleaved, &stride);
    const int pw = heif_lib()->heif_image_get_width(ip, heif_channel_interleaved);
    const int ph = heif_lib()->heif_image_get_height(ip, heif_channel_interleaved);
    const int bits = heif_lib()->heif_image_get_bits_per_pixel(ip, heif_channel_interleaved);
    if (!plane || pw <= 0 || ph <= 0 || bits != (alpha ? 32 : 24) || stride < pw * bits / 8) {
        fail_reason(VELA_REASON_DAMAGED, "HEIF: the decoded picture has no usable pixels");
        return false;
    }
    if (!out.allocate(pw, ph)) return false;
    for (int y = 0; y < ph; ++y) {
        if (y % 256 == 0 && should_abort(y, ph)) return false;
        const uint8_t *s = plane + static_cast<ptrdiff_t>(y) * stride;
        if (premultiplied) {
            uint8_t *d = out.row(y);
            for (int x = 0; x < pw; ++x, s += 4, d += 3) {
                const int white = 255 - s[3];
                d[0] = static_cast<uint8_t>(std::min(255, s[2] + white));
                d[1] = static_cast<uint8_t>(std::min(255, s[1] + white));
                d[2] = static_cast<uint8_t>(std::min(255, s[0] + white));
            }
        } else {
            modern::to_bgr(s, alpha ? Layout::kRGBA : Layout::kRGB, out.row(y), pw);
        }
    }
    // The size of the picture, not of the thumbnail that stood in for it.
    info.width = w;
    info.height = h;
    info.frame = wanted;
    info.frame_count = frames;
    return true;
}

}  // namespace

const Decoder kHeifDecoder = {"heif", probe, decode};

}  // namespace vela
