#include "gif_writer.h"

#include <gif_lib.h>

namespace gif_writer {

namespace {

ColorMapObject *make_map(const std::vector<Colour> &c) {
    std::vector<GifColorType> cols(c.size());
    for (size_t i = 0; i < c.size(); ++i) cols[i] = GifColorType{c[i].r, c[i].g, c[i].b};
    return GifMakeMapObject(static_cast<int>(c.size()), cols.data());
}

}  // namespace

Writer::~Writer() {
    if (gif_) {
        int err = 0;
        EGifCloseFile(static_cast<GifFileType *>(gif_), &err);
    }
}

bool Writer::open(const std::string &path, int width, int height, const std::vector<Colour> &global, int repeats) {
    int err = 0;
    GifFileType *g = EGifOpenFileName(path.c_str(), false, &err);
    if (!g) {
        error_ = "open: " + std::string(GifErrorString(err));
        return false;
    }
    gif_ = g;
    EGifSetGifVersion(g, true);
    ColorMapObject *map = make_map(global);
    const bool ok = map && EGifPutScreenDesc(g, width, height, 8, 0, map) == GIF_OK;
    GifFreeMapObject(map);
    if (!ok) {
        error_ = "screen descriptor";
        return false;
    }
    if (repeats >= 0) {
        const GifByteType count[3] = {1, static_cast<GifByteType>(repeats & 0xFF),
                                      static_cast<GifByteType>(repeats >> 8)};
        if (EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(g, 11, "NETSCAPE2.0") != GIF_OK || EGifPutExtensionBlock(g, 3, count) != GIF_OK ||
            EGifPutExtensionTrailer(g) != GIF_OK) {
            error_ = "looping block";
            return false;
        }
    }
    return true;
}

bool Writer::add(const Frame &f) {
    GifFileType *g = static_cast<GifFileType *>(gif_);
    if (!g || f.indices.size() != static_cast<size_t>(f.width) * f.height) {
        error_ = "frame size";
        return false;
    }
    GraphicsControlBlock gcb{f.disposal, false, f.delay_cs, f.transparent < 0 ? NO_TRANSPARENT_COLOR : f.transparent};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext) != GIF_OK) {
        error_ = "control block";
        return false;
    }
    ColorMapObject *map = f.local.empty() ? nullptr : make_map(f.local);
    // giflib's encoder drops (without freeing) the previous frame's local
    // table when this frame has none.
    if (!map && g->Image.ColorMap) {
        GifFreeMapObject(g->Image.ColorMap);
        g->Image.ColorMap = nullptr;
    }
    const bool desc = EGifPutImageDesc(g, f.left, f.top, f.width, f.height, f.interlace, map) == GIF_OK;
    GifFreeMapObject(map);
    if (!desc) {
        error_ = "image descriptor";
        return false;
    }
    // giflib writes rows in the order given: an interlaced frame is handed
    // over pass by pass (every 8th row from 0, every 8th from 4, every 4th
    // from 2, every 2nd from 1).
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    std::vector<GifPixelType> row(static_cast<size_t>(f.width));
    auto put = [&](int y) {
        row.assign(f.indices.begin() + static_cast<ptrdiff_t>(y) * f.width,
                   f.indices.begin() + static_cast<ptrdiff_t>(y + 1) * f.width);
        return EGifPutLine(g, row.data(), f.width) == GIF_OK;
    };
    bool ok = true;
    if (f.interlace) {
        for (int p = 0; p < 4 && ok; ++p)
            for (int y = kStart[p]; y < f.height && ok; y += kStep[p]) ok = put(y);
    } else {
        for (int y = 0; y < f.height && ok; ++y) ok = put(y);
    }
    if (!ok) error_ = "pixels";
    return ok;
}

bool Writer::close() {
    GifFileType *g = static_cast<GifFileType *>(gif_);
    gif_ = nullptr;
    int err = 0;
    if (!g || EGifCloseFile(g, &err) != GIF_OK) {
        error_ = "close";
        return false;
    }
    return true;
}

bool write(const std::string &path, const Animation &a, std::string *error) {
    Writer w;
    bool ok = w.open(path, a.width, a.height, a.global, a.repeats);
    for (size_t i = 0; ok && i < a.frames.size(); ++i) ok = w.add(a.frames[i]);
    ok = ok && w.close();
    if (!ok && error) *error = w.error();
    return ok;
}

}  // namespace gif_writer
