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

// Where the TIFF payload of a JPEG's EXIF segment starts, and its size in
// *size; 0 when there is none (a payload is never at the very start).
size_t exif_at(const std::vector<uint8_t> &jpeg, size_t *size) {
    std::vector<JpegSegment> segs;
    *size = 0;
    if (!jpeg_header_segments(jpeg.data(), jpeg.size(), &segs)) return 0;
    for (const JpegSegment &s : segs)
        if (segment_is(jpeg.data(), s, 0xE1, "Exif\0\0", 6)) {
            *size = s.payload_size - 6;
            return s.payload + 6;
        }
    return 0;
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

bool jpeg_rotated(const std::vector<uint8_t> &src, int code, std::vector<uint8_t> *out) {
    const int turn = user_op(code);
    if (turn < 0 || src.size() < 4 || src[0] != 0xFF || src[1] != 0xD8) return false;
    int w = 0, h = 0;
    if (!jpeg_size(src, &w, &h)) return false;

    size_t exif_size = 0;
    const size_t exif = exif_at(src, &exif_size);
    const int orientation = exif ? tiff_orientation(src.data() + exif, exif_size) : 1;
    const int op = compose_ops(upright_op(orientation), turn);

    if (op == TJXOP_NONE) {
        *out = src;  // e.g. orientation 6 turned left: only the tag changes
    } else if (!transform(src, op, out)) {
        return false;
    }
    if (op_swaps_sides(op)) std::swap(w, h);
    size_t n = 0;
    if (const size_t tiff = exif_at(*out, &n)) exif_settle(out->data() + tiff, n, op, w, h);
    return true;
}

bool jpeg_lossless_rotate(const std::string &path, int code) {
    if (user_op(code) < 0) return false;
    std::vector<uint8_t> src, out;
    if (!read_file(path, &src, Source::max_in_memory())) return false;
    return jpeg_rotated(src, code, &out) && replace_file(path, out.data(), out.size());
}

}  // namespace vela
