#include "pipeline.h"

#include <utility>

#include "colour.h"

#include "progress.h"
#include "reason.h"
#include "transform.h"
#include "utf.h"

namespace vela {

const Decoder *find_decoder(Source &src) {
    for (const Decoder *const *d = decoders(); *d; ++d)
        if ((*d)->probe(src)) return *d;
    return nullptr;
}

bool load_picture(VelaBitmap *bmp, const char16_t *file, const DecodeRequest &req, LoadResult *res) {
    if (!bmp || !bmp->resize) {
        fail_reason(VELA_REASON_BAD_CALL, "no bitmap or no resize callback");
        return false;
    }
    std::string path;
    if (!utf16_to_utf8(file, &path)) {
        fail_reason(VELA_REASON_BAD_CALL, "no file name, or one that is not valid UTF-16");
        return false;
    }
    if (cancel_requested()) return false;
    Source src;
    if (!src.open(path)) return false;
    if (src.file_size() == 0) {
        fail_reason(VELA_REASON_DAMAGED, "the file is empty");
        return false;
    }
    const Decoder *dec = find_decoder(src);
    if (!dec) {
        fail_reason(VELA_REASON_UNSUPPORTED, "not a picture type this library reads");
        return false;
    }
    return load_with(*dec, src, bmp, req, res);
}

namespace {

// Decode, turn upright, reduce; the reason is settled by load_with.
bool decode_turn_reduce(const DecodeFn &decode, VelaBitmap *bmp, const DecodeRequest &req, LoadResult *res,
                        Output &out) {
    DecodeInfo info;
    const bool decoded = decode(req, out, info);
    out.settle();  // the reduction's thread writes the caller's bitmap: done before anything else
    if (!decoded || !out.allocated() || !out.finish_rows()) return false;
    if (info.width <= 0 || info.height <= 0) {
        info.width = out.width();
        info.height = out.height();
    }

    const int o = out.orientation();
    const bool swap = swaps_sides(o);
    res->frame = info.frame;
    res->frame_count = info.frame_count < 1 ? 1 : info.frame_count;
    res->src_w = swap ? info.height : info.width;
    res->src_h = swap ? info.width : info.height;
    res->colour = std::move(info.colour);
    if (out.direct()) return true;

    // The size to deliver is worked out from the full source size, so that it
    // doesn't depend on which reduced scale the decoder chose.
    Size want = fit_size(res->src_w, res->src_h, req.bound_w, req.bound_h);
    Size stored = swap ? Size{want.h, want.w} : want;
    if (stored.w > out.width()) stored.w = out.width();  // never enlarge what was decoded
    if (stored.h > out.height()) stored.h = out.height();

    Image &img = out.image();
    Image reduced;
    const Image *from = &img;
    if (stored.w != img.width || stored.h != img.height) {
        if (o == 1) {
            // Reduce straight into the caller's bitmap.
            uint8_t *bits = resize_bitmap(bmp, stored.w, stored.h);
            return bits && reduce_area(img.data, img.stride, img.width, img.height, bits, bmp->stride,
                                       stored.w, stored.h);
        }
        if (!reduced.allocate(stored.w, stored.h) ||
            !reduce_area(img.data, img.stride, img.width, img.height, reduced.data, reduced.stride,
                         stored.w, stored.h))
            return false;
        img.release();  // keep the peak low: the big frame is no longer needed
        from = &reduced;
    }
    const int fw = swap ? from->height : from->width;
    const int fh = swap ? from->width : from->height;
    uint8_t *bits = resize_bitmap(bmp, fw, fh);
    if (!bits) return false;
    orient_copy(from->data, from->stride, from->width, from->height, o, bits, bmp->stride);
    return true;
}

}  // namespace

// The colour step's view of what the newer formats report: the ICC profile
// as it is; ITU-T H.273 code points as primaries and a curve. BT.709/sRGB
// primaries with an sRGB-like curve need nothing; HDR curves (PQ, HLG) are
// left as they are, as no tone mapping is done here.
ColourInfo colour_of(const ColourDescription &d) {
    ColourInfo c;
    // Code points are exact where a profile synthesised from them (as JPEG XL
    // reports both) would only add rounding: they go first when present.
    if (!d.has_cicp) {
        c.icc = d.icc;
        return c;
    }
    struct Prim {
        uint16_t code;
        double w[2], r[2], g[2], b[2];
    };
    static const Prim kPrim[] = {
        {1, {0.3127, 0.3290}, {0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}},   // BT.709 / sRGB
        {9, {0.3127, 0.3290}, {0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}},   // BT.2020
        {11, {0.3140, 0.3510}, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}},  // DCI-P3
        {12, {0.3127, 0.3290}, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}},  // Display P3
    };
    const uint16_t primaries = d.primaries == 2 ? 1 : d.primaries;  // unspecified: sRGB's
    const Prim *p = nullptr;
    for (const Prim &k : kPrim)
        if (k.code == primaries) p = &k;
    double gamma = 0;  // 0: the sRGB curve
    switch (d.transfer) {
    case 1: case 2: case 6: case 13: case 14: case 15: gamma = 0; break;
    case 4: gamma = 1 / 2.2; break;
    case 5: gamma = 1 / 2.8; break;
    case 8: gamma = 1.0; break;
    default:  // PQ, HLG and the rest: the profile if there is one, else as decoded
        c.icc = d.icc;
        return c;
    }
    if (!p) {
        c.icc = d.icc;
        return c;
    }
    if (p->code == 1 && gamma == 0) return c;
    c.white[0] = p->w[0], c.white[1] = p->w[1];
    c.red[0] = p->r[0], c.red[1] = p->r[1];
    c.green[0] = p->g[0], c.green[1] = p->g[1];
    c.blue[0] = p->b[0], c.blue[1] = p->b[1];
    c.gamma = gamma;
    return c;
}

bool load_with(const Decoder &dec, Source &src, VelaBitmap *bmp, const DecodeRequest &req, LoadResult *res) {
    return load_decoded(
        dec.name, [&](const DecodeRequest &r, Output &out, DecodeInfo &info) { return dec.decode(src, r, out, info); },
        bmp, req, res);
}

bool load_decoded(const char *name, const DecodeFn &decode, VelaBitmap *bmp, const DecodeRequest &req,
                  LoadResult *res) {
    if (!bmp || !bmp->resize) {
        fail_reason(VELA_REASON_BAD_CALL, "no bitmap or no resize callback");
        return false;
    }
    Output out(bmp, req.bound_w, req.bound_h);
    if (!decode_turn_reduce(decode, bmp, req, res, out)) {
        // Every decoder fails through here: those that know better have said
        // so already (a size, memory, an abort, their library's own message).
        fail_reason(VELA_REASON_DAMAGED, "the %s data is damaged or of a kind not supported", name);
        return false;
    }
    // Last, on what is delivered: a reduced picture converts only its own
    // pixels. Older decoders record on the output, newer ones on the result.
    if (colour_management()) {
        if (out.colour().empty()) out.colour() = colour_of(res->colour);
        convert_bgr(out.colour(), bmp->bits, bmp->stride, bmp->width, bmp->height);
    }
    if (out.partial() && out.partial_rows() < out.height())
        set_reason(VELA_REASON_PARTIAL, "%d of %d rows decoded, the rest is grey: %s", out.partial_rows(),
                   out.height(), out.partial_why());
    else if (out.partial())
        // A progressive or interlaced file cut after its first pass, or a cut
        // in the last row of blocks.
        set_reason(VELA_REASON_PARTIAL, "every row shows, but not all in full: %s", out.partial_why());
    else
        clear_reason();
    return true;
}

}  // namespace vela
