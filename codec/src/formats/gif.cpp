// GIF through giflib's record-level API: frames are composed one after the
// other on the logical screen (disposal methods and transparency), the wanted
// frame is written out, and the rest of the file is walked without decoding
// its pixels to count the frames. Nothing is kept per frame but the canvas.
#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "../core/limits.h"
#include "../core/progress.h"
#include "formats.h"

namespace vela {

namespace {

// Composing frame N costs all frames before it: a file of a million full-screen
// frames must not keep a thread busy for minutes. Pixels decoded per call.
constexpr uint64_t kMaxWork = uint64_t{1} << 30;
// Counting frames only skips their data, but giflib keeps a record of every
// frame it has seen until the file is closed: the walk stops here.
constexpr int kMaxFrames = 1 << 16;

struct MemReader {
    const uint8_t *data;
    size_t size, pos;
};

int read_mem(GifFileType *gif, GifByteType *dst, int n) {
    MemReader *r = static_cast<MemReader *>(gif->UserData);
    if (n <= 0) return 0;
    size_t k = static_cast<size_t>(n);
    if (k > r->size - r->pos) k = r->size - r->pos;
    std::memcpy(dst, r->data + r->pos, k);
    r->pos += k;
    return static_cast<int>(k);
}

struct Closer {
    void operator()(GifFileType *g) const {
        int err = 0;
        DGifCloseFile(g, &err);
    }
};

struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // clipped to the screen; x1/y1 exclusive
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// The logical screen, 4 bytes a pixel (B, G, R, alpha 0 or 255).
struct Canvas {
    int w = 0, h = 0;
    std::unique_ptr<uint8_t[]> px;
    uint8_t *at(int x, int y) { return px.get() + (static_cast<size_t>(y) * w + x) * 4; }
    void clear(const Rect &r) {
        for (int y = r.y0; y < r.y1; ++y) std::memset(at(r.x0, y), 0, static_cast<size_t>(r.x1 - r.x0) * 4);
    }
    void save(const Rect &r, std::vector<uint8_t> *to) {
        to->resize(static_cast<size_t>(r.x1 - r.x0) * (r.y1 - r.y0) * 4);
        uint8_t *d = to->data();
        const size_t n = static_cast<size_t>(r.x1 - r.x0) * 4;
        for (int y = r.y0; y < r.y1; ++y, d += n) std::memcpy(d, at(r.x0, y), n);
    }
    void restore(const Rect &r, const std::vector<uint8_t> &from) {
        const uint8_t *s = from.data();
        const size_t n = static_cast<size_t>(r.x1 - r.x0) * 4;
        for (int y = r.y0; y < r.y1; ++y, s += n) std::memcpy(at(r.x0, y), s, n);
    }
    void write(Output &out) {
        for (int y = 0; y < h; ++y) {
            const uint8_t *s = at(0, y);
            uint8_t *d = out.row(y);
            for (int x = 0; x < w; ++x, s += 4, d += 3) {
                // Alpha is all or nothing in GIF: a transparent pixel is white.
                d[0] = s[3] ? s[0] : 255;
                d[1] = s[3] ? s[1] : 255;
                d[2] = s[3] ? s[2] : 255;
            }
        }
    }
};

bool skip_image(GifFileType *gif) {
    int code_size = 0;
    GifByteType *block = nullptr;
    if (DGifGetCode(gif, &code_size, &block) != GIF_OK) return false;
    while (block)
        if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
    return true;
}

// Decodes the frame just described by gif->Image onto the canvas.
bool draw_frame(GifFileType *gif, Canvas &c, const Rect &r, int transparent, std::vector<GifByteType> &line,
                uint64_t *work) {
    const GifImageDesc &d = gif->Image;
    const ColorMapObject *map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount <= 0 || map->ColorCount > 256) return false;
    const int fw = d.Width, fh = d.Height;
    *work += static_cast<uint64_t>(fw) * fh;
    if (*work > kMaxWork) return false;
    line.resize(static_cast<size_t>(fw));
    // Interlaced rows arrive in four passes: every 8th from 0, every 8th from 4,
    // every 4th from 2, every 2nd from 1.
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    int pass = 0, row = 0;
    for (int i = 0; i < fh; ++i) {
        if (i % 16 == 0 && should_abort(i, fh)) return false;
        if (DGifGetLine(gif, line.data(), fw) != GIF_OK) return false;
        int y = i;
        if (d.Interlace) {
            while (row >= fh && pass < 3) row = kStart[++pass];
            y = row;
            row += kStep[pass];
        }
        y += d.Top;
        if (y < r.y0 || y >= r.y1) continue;
        for (int x = r.x0; x < r.x1; ++x) {
            const int idx = line[x - d.Left];
            if (idx == transparent) continue;
            if (idx >= map->ColorCount) return false;
            const GifColorType &col = map->Colors[idx];
            uint8_t *p = c.at(x, y);
            p[0] = col.Blue;
            p[1] = col.Green;
            p[2] = col.Red;
            p[3] = 255;
        }
    }
    return true;
}

bool probe(Source &src) {
    const uint8_t *p = src.head();
    return src.head_size() >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0);
}

bool decode(Source &src, const DecodeRequest &req, Output &out, DecodeInfo &info) {
    MemReader reader{nullptr, 0, 0};
    if (!src.bytes(&reader.data, &reader.size)) return false;
    int err = 0;
    std::unique_ptr<GifFileType, Closer> gif(DGifOpen(&reader, read_mem, &err));
    if (!gif) return false;
    Canvas c;
    c.w = gif->SWidth;
    c.h = gif->SHeight;
    if (!dims_ok(c.w, c.h) || !out.allocate(c.w, c.h)) return false;
    info.width = c.w;
    info.height = c.h;
    c.px.reset(new (std::nothrow) uint8_t[static_cast<size_t>(c.w) * c.h * 4]);
    if (!c.px) return false;
    std::memset(c.px.get(), 0, static_cast<size_t>(c.w) * c.h * 4);

    const int wanted = req.frame > 0 ? req.frame : 0;
    int frames = 0, written = -1;
    uint64_t work = 0;
    std::vector<GifByteType> line;
    std::vector<uint8_t> saved;  // the area under a "restore previous" frame
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    int pending_disposal = DISPOSAL_UNSPECIFIED;
    Rect pending;
    bool composing = true;  // false once the wanted frame is out: later ones are only counted

    // Many GIFs in the wild lack the trailer or end in a cut frame. Once a
    // frame is out, damage after it ends the walk instead of failing the
    // decode; damage before it (or inside the frame being drawn) fails it.
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK) {
            if (written >= 0) break;
            return false;
        }
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *ext = nullptr;
            bool ok = DGifGetExtension(gif.get(), &code, &ext) == GIF_OK;
            if (ok && code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) DGifExtensionToGCB(ext[0], ext + 1, &gcb);
            while (ok && ext) ok = DGifGetExtensionNext(gif.get(), &ext) == GIF_OK;
            if (ok) continue;
            if (written >= 0) break;
            return false;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif.get()) != GIF_OK) {
            if (written >= 0) break;
            return false;
        }
        if (frames >= kMaxFrames) {
            if (written >= 0) break;
            return false;
        }
        if (frames % 64 == 0 && should_abort(frames, 0)) return false;
        const GifImageDesc &d = gif->Image;
        if (!composing || d.Width <= 0 || d.Height <= 0) {
            if (!skip_image(gif.get())) {
                if (written >= 0) break;
                return false;
            }
        } else {
            // The previous frame's disposal, then this frame.
            if (pending_disposal == DISPOSE_BACKGROUND) c.clear(pending);
            else if (pending_disposal == DISPOSE_PREVIOUS && !saved.empty()) c.restore(pending, saved);
            Rect r;
            r.x0 = d.Left < 0 ? 0 : d.Left;
            r.y0 = d.Top < 0 ? 0 : d.Top;
            const int64_t right = static_cast<int64_t>(d.Left) + d.Width, bottom = static_cast<int64_t>(d.Top) + d.Height;
            r.x1 = static_cast<int>(right < c.w ? right : c.w);
            r.y1 = static_cast<int>(bottom < c.h ? bottom : c.h);
            if (r.empty()) r = Rect{};
            saved.clear();
            if (gcb.DisposalMode == DISPOSE_PREVIOUS && !r.empty()) c.save(r, &saved);
            if (!draw_frame(gif.get(), c, r, gcb.TransparentColor, line, &work)) return false;
            pending_disposal = gcb.DisposalMode;
            pending = r;
            // Frame 0 goes out too, in case the wanted frame turns out not to exist.
            if (frames == 0 || frames == wanted) {
                c.write(out);
                written = frames;
            }
            if (frames == wanted) composing = false;
        }
        gcb = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        ++frames;
    }
    if (frames == 0 || written < 0) return false;
    info.frame = written;
    info.frame_count = frames;
    return true;
}

}  // namespace

const Decoder kGifDecoder = {"gif", probe, decode};

}  // namespace vela
