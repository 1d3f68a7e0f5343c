// A JPEG held in memory (a camera RAW's preview, an EXIF thumbnail), decoded
// whole by TurboJPEG: these are small, so the band-by-band reader of jpeg.cpp
// with its abort polling and cut-file recovery would buy nothing here.
#include <turbojpeg.h>

#include "../core/limits.h"
#include "formats.h"

namespace vela {

bool jpeg_memory_size(const uint8_t *jpeg, size_t size, int *w, int *h) {
    if (!jpeg || size == 0) return false;
    tjhandle tj = tjInitDecompress();
    if (!tj) return false;
    int sub = 0, cs = 0;
    const bool ok = tjDecompressHeader3(tj, jpeg, static_cast<unsigned long>(size), w, h, &sub, &cs) == 0;
    tjDestroy(tj);
    return ok && *w > 0 && *h > 0;
}

bool decode_jpeg_in_memory(const uint8_t *jpeg, size_t size, Size want, int orientation, Output &out) {
    if (!jpeg || size == 0) return false;
    tjhandle tj = tjInitDecompress();
    if (!tj) return false;
    int w = 0, h = 0, sub = 0, cs = 0;
    bool ok = tjDecompressHeader3(tj, jpeg, static_cast<unsigned long>(size), &w, &h, &sub, &cs) == 0 &&
              dims_ok(w, h);
    if (ok) {
        int n = 0;
        const tjscalingfactor *f = tjGetScalingFactors(&n);
        int sw = w, sh = h;
        for (int i = 0; f && i < n; ++i) {
            if (f[i].num > f[i].denom) continue;  // never enlarge
            const int tw = TJSCALED(w, f[i]), th = TJSCALED(h, f[i]);
            if (tw >= want.w && th >= want.h && static_cast<int64_t>(tw) * th < static_cast<int64_t>(sw) * sh)
                sw = tw, sh = th;
        }
        // Any warning counts as a failure too (TurboJPEG reports both as -1):
        // a damaged small JPEG is not worth showing half grey.
        ok = out.allocate(sw, sh, orientation) &&
             tjDecompress2(tj, jpeg, static_cast<unsigned long>(size), out.row(0), sw,
                           static_cast<int>(out.stride()), sh, TJPF_BGR, 0) == 0;
    }
    tjDestroy(tj);
    return ok;
}

}  // namespace vela
