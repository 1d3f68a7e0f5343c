// GIF: the picture quantised to at most 256 colours with libimagequant (with
// dithering, so gradients don't band), written as one frame with giflib.
#include <gif_lib.h>
#include <libimagequant.h>

#include <memory>
#include <new>

#include "encoders.h"

namespace vela {

namespace {

void row_cb(liq_color row_out[], int row, int width, void *user) {
    const Pixels &px = *static_cast<const Pixels *>(user);
    const uint8_t *r = px.row(row);
    for (int x = 0; x < width; ++x) row_out[x] = liq_color{r[3 * x + 2], r[3 * x + 1], r[3 * x], 255};
}

int write_cb(GifFileType *gif, const GifByteType *data, int n) {
    auto *out = static_cast<Bytes *>(gif->UserData);
    try {
        out->insert(out->end(), data, data + n);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return n;
}

struct LiqFree {
    void operator()(liq_attr *p) const { liq_attr_destroy(p); }
    void operator()(liq_image *p) const { liq_image_destroy(p); }
    void operator()(liq_result *p) const { liq_result_destroy(p); }
};

bool write_gif(const Pixels &px, const liq_palette &pal, uint8_t *indexes, Bytes *out) {
    int colours = 2;  // a GIF colour table has a power-of-two size
    while (colours < static_cast<int>(pal.count)) colours *= 2;
    ColorMapObject *map = GifMakeMapObject(colours, nullptr);
    if (!map) return false;
    for (unsigned i = 0; i < pal.count; ++i)
        map->Colors[i] = GifColorType{pal.entries[i].r, pal.entries[i].g, pal.entries[i].b};
    int err = 0;
    GifFileType *gif = EGifOpen(out, write_cb, &err);
    if (!gif) {
        GifFreeMapObject(map);
        return false;
    }
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, px.width, px.height, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, px.width, px.height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < px.height; ++y)
        ok = EGifPutLine(gif, indexes + static_cast<size_t>(y) * px.width, px.width) == GIF_OK;
    ok = EGifCloseFile(gif, &err) == GIF_OK && ok;
    GifFreeMapObject(map);
    return ok;
}

}  // namespace

bool encode_gif(const Pixels &px, Bytes *out) {
    if (px.width > 0xFFFF || px.height > 0xFFFF) return false;  // 16-bit size fields
    std::unique_ptr<liq_attr, LiqFree> attr(liq_attr_create());
    if (!attr) return false;
    liq_set_max_colors(attr.get(), 256);
    std::unique_ptr<liq_image, LiqFree> img(
        liq_image_create_custom(attr.get(), row_cb, const_cast<Pixels *>(&px), px.width, px.height, 0));
    if (!img) return false;
    liq_result *res_raw = nullptr;
    if (liq_image_quantize(img.get(), attr.get(), &res_raw) != LIQ_OK || !res_raw) return false;
    std::unique_ptr<liq_result, LiqFree> res(res_raw);
    liq_set_dithering_level(res.get(), 1.0f);
    const size_t n = static_cast<size_t>(px.width) * static_cast<size_t>(px.height);
    std::unique_ptr<uint8_t[]> indexes(new (std::nothrow) uint8_t[n]);
    if (!indexes || liq_write_remapped_image(res.get(), img.get(), indexes.get(), n) != LIQ_OK) return false;
    const liq_palette *pal = liq_get_palette(res.get());
    if (!pal || pal->count == 0) return false;
    out->clear();
    return write_gif(px, *pal, indexes.get(), out);
}

}  // namespace vela
