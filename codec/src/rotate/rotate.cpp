// MyJpegLosslessRotate: a perfect DCT-domain transform through TurboJPEG.
//
// The user turns what he sees, and he sees the picture after its EXIF
// orientation; so the stored pixels get the orientation's own transform and
// then the user's, composed into one, and the orientation becomes 1. Every
// marker segment is copied; the EXIF thumbnail is turned the same way or
// dropped. A transform that would have to trim partial blocks fails instead
// (TJXOPT_PERFECT), and the file is replaced only once the new one is whole.
#include <turbojpeg.h>

#include <cstring>
#include <vector>

#include "../core/services.h"
#include "../core/source.h"
#include "../exif/exif_edit.h"
#include "../exif/jpeg_segments.h"
#include "../exif/orientation.h"
#include "../write/atomic_file.h"

namespace vela {

namespace {

int user_op(int code) {
    switch (code) {
    case 1: return TJXOP_ROT270;  // 90 degrees counter-clockwise
    case 2: return TJXOP_ROT180;
    case 3: return TJXOP_ROT90;  // 90 degrees clockwise
    case 4: return TJXOP_HFLIP;  // mirror left-right
    case 5: return TJXOP_VFLIP;  // mirror top-bottom
    default: return -1;
    }
}

// The EXIF segment of a JPEG in memory: its TIFF payload, or {nullptr, 0}.
uint8_t *find_exif(std::vector<uint8_t> &jpeg, size_t *size) {
    std::vector<JpegSegment> segs;
    *size = 0;
    if (!jpeg_header_segments(jpeg.data(), jpeg.size(), &segs)) return nullptr;
    for (const JpegSegment &s : segs)
        if (segment_is(jpeg.data(), s, 0xE1, "Exif\0\0", 6)) {
            *size = s.payload_size - 6;
            return jpeg.data() + s.payload + 6;
        }
    return nullptr;
}

// The lossless transform of a whole JPEG in memory; false when it isn't perfect.
bool transform(const std::vector<uint8_t> &src, int op, std::vector<uint8_t> *dst) {
    tjhandle h = tjInitTransform();
    if (!h) return false;
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    tjtransform xf{};
    xf.op = op;
    xf.options = TJXOPT_PERFECT;  // markers are copied: TJXOPT_COPYNONE stays off
    const bool ok = tjTransform(h, src.data(), src.size(), 1, &buf, &size, &xf, 0) == 0 && buf;
    if (ok) dst->assign(buf, buf + size);
    tjFree(buf);
    tjDestroy(h);
    return ok;
}

bool jpeg_size(const std::vector<uint8_t> &jpeg, int *w, int *h) {
    tjhandle t = tjInitDecompress();
    if (!t) return false;
    int sub = 0, cs = 0;
    const bool ok = tjDecompressHeader3(t, jpeg.data(), jpeg.size(), w, h, &sub, &cs) == 0;
    tjDestroy(t);
    return ok;
}

}  // namespace

bool jpeg_lossless_rotate(const std::string &path, int code) {
    const int turn = user_op(code);
    if (turn < 0) return false;
    std::vector<uint8_t> src;
    if (!read_file(path, &src, Source::max_in_memory()) || src.size() < 4 || src[0] != 0xFF || src[1] != 0xD8)
        return false;
    int w = 0, h = 0;
    if (!jpeg_size(src, &w, &h)) return false;

    size_t exif_size = 0;
    const uint8_t *exif = find_exif(src, &exif_size);
    const int orientation = exif ? tiff_orientation(exif, exif_size) : 1;
    const int op = compose_ops(upright_op(orientation), turn);

    std::vector<uint8_t> out;
    if (op == TJXOP_NONE) {
        out = src;  // e.g. orientation 6 turned left: only the tag changes
    } else if (!transform(src, op, &out)) {
        return false;
    }
    if (op_swaps_sides(op)) std::swap(w, h);
    size_t n = 0;
    if (uint8_t *tiff = find_exif(out, &n)) exif_settle(tiff, n, op, w, h);
    return replace_file(path, out.data(), out.size());
}

}  // namespace vela
