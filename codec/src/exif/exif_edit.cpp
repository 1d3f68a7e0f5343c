#include "exif_edit.h"

#include <turbojpeg.h>

#include <cstring>

namespace vela {

namespace {

// Each transform as the matrix it applies to centred pixel coordinates (x, y),
// y pointing down: (x, y) -> (a x + b y, c x + d y).
struct Mat {
    int a, b, c, d;
};

constexpr Mat kOps[TJ_NUMXOP] = {
    {1, 0, 0, 1},    // TJXOP_NONE
    {-1, 0, 0, 1},   // TJXOP_HFLIP
    {1, 0, 0, -1},   // TJXOP_VFLIP
    {0, 1, 1, 0},    // TJXOP_TRANSPOSE
    {0, -1, -1, 0},  // TJXOP_TRANSVERSE
    {0, -1, 1, 0},   // TJXOP_ROT90 (clockwise)
    {-1, 0, 0, -1},  // TJXOP_ROT180
    {0, 1, -1, 0},   // TJXOP_ROT270
};

struct Tiff {
    uint8_t *p;
    size_t n;
    bool le;
    bool has(uint64_t at, uint64_t len) const { return at <= n && len <= n - at; }
    uint32_t u16(size_t at) const { return le ? (p[at] | p[at + 1] << 8) : (p[at] << 8 | p[at + 1]); }
    uint32_t u32(size_t at) const {
        const uint32_t b0 = p[at], b1 = p[at + 1], b2 = p[at + 2], b3 = p[at + 3];
        return le ? (b0 | b1 << 8 | b2 << 16 | b3 << 24) : (b0 << 24 | b1 << 16 | b2 << 8 | b3);
    }
    void put16(size_t at, uint32_t v) {
        p[at + (le ? 0 : 1)] = static_cast<uint8_t>(v);
        p[at + (le ? 1 : 0)] = static_cast<uint8_t>(v >> 8);
    }
    void put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + (le ? i : 3 - i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Offset of the 12-byte entry for `tag` in the IFD at `ifd`, or 0.
    size_t entry(size_t ifd, uint32_t tag) const {
        if (!has(ifd, 2)) return 0;
        const uint32_t count = u16(ifd);
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = uint64_t{ifd} + 2 + 12ull * i;
            if (!has(at, 12)) return 0;
            if (u16(static_cast<size_t>(at)) == tag) return static_cast<size_t>(at);
        }
        return 0;
    }
    // Offset of the next-IFD link of the IFD at `ifd`, or 0.
    size_t link(size_t ifd) const {
        if (!has(ifd, 2)) return 0;
        const uint64_t at = uint64_t{ifd} + 2 + 12ull * u16(ifd);
        return has(at, 4) ? static_cast<size_t>(at) : 0;
    }
    // A SHORT or LONG value with count 1, stored in the entry itself.
    bool get(size_t e, uint32_t *v) const {
        if (!e || u32(e + 4) != 1) return false;
        const uint32_t type = u16(e + 2);
        if (type == 3) *v = u16(e + 8);
        else if (type == 4) *v = u32(e + 8);
        else return false;
        return true;
    }
    void set(size_t e, uint32_t v) {
        if (!e || u32(e + 4) != 1) return;
        const uint32_t type = u16(e + 2);
        if (type == 3 && v <= 0xFFFF) put16(e + 8, v);
        else if (type == 4) put32(e + 8, v);
    }
};

// Turns the JPEG thumbnail of IFD1 in place; unlinks IFD1 when it can't.
void settle_thumbnail(Tiff &t, size_t ifd0, int op) {
    const size_t link = t.link(ifd0);
    if (!link) return;
    const uint32_t ifd1 = t.u32(link);
    if (ifd1 == 0) return;
    uint32_t off = 0, len = 0;
    const size_t e_off = t.entry(ifd1, 0x0201), e_len = t.entry(ifd1, 0x0202);
    if (op == TJXOP_NONE) return;
    if (!t.get(e_off, &off) || !t.get(e_len, &len) || len == 0 || !t.has(off, len)) {
        // An uncompressed or broken thumbnail: we can't turn it, so nobody shows it.
        t.put32(link, 0);
        return;
    }
    bool done = false;
    if (tjhandle h = tjInitTransform()) {
        unsigned char *dst = nullptr;
        unsigned long dst_size = 0;
        tjtransform xf{};
        xf.op = op;
        xf.options = TJXOPT_TRIM | TJXOPT_COPYNONE;  // a thumbnail may lose its ragged edge
        if (tjTransform(h, t.p + off, len, 1, &dst, &dst_size, &xf, 0) == 0 && dst_size <= len) {
            std::memcpy(t.p + off, dst, dst_size);
            std::memset(t.p + off + dst_size, 0, len - dst_size);
            t.set(e_len, static_cast<uint32_t>(dst_size));
            done = true;
        }
        tjFree(dst);
        tjDestroy(h);
    }
    if (!done) t.put32(link, 0);
}

}  // namespace

int upright_op(int orientation) {
    switch (orientation) {
    case 2: return TJXOP_HFLIP;
    case 3: return TJXOP_ROT180;
    case 4: return TJXOP_VFLIP;
    case 5: return TJXOP_TRANSPOSE;
    case 6: return TJXOP_ROT90;
    case 7: return TJXOP_TRANSVERSE;
    case 8: return TJXOP_ROT270;
    default: return TJXOP_NONE;
    }
}

int compose_ops(int first, int second) {
    if (first < 0 || first >= TJ_NUMXOP || second < 0 || second >= TJ_NUMXOP) return TJXOP_NONE;
    const Mat &f = kOps[first], &s = kOps[second];
    const Mat m{s.a * f.a + s.b * f.c, s.a * f.b + s.b * f.d, s.c * f.a + s.d * f.c, s.c * f.b + s.d * f.d};
    for (int i = 0; i < TJ_NUMXOP; ++i)
        if (std::memcmp(&kOps[i], &m, sizeof m) == 0) return i;
    return TJXOP_NONE;  // unreachable: the eight transforms form a group
}

bool op_swaps_sides(int op) { return op >= 0 && op < TJ_NUMXOP && kOps[op].a == 0; }

bool exif_settle(uint8_t *p, size_t n, int op, int w, int h) {
    if (!p || n < 8) return false;
    Tiff t{p, n, false};
    if (p[0] == 'I' && p[1] == 'I') t.le = true;
    else if (!(p[0] == 'M' && p[1] == 'M')) return false;
    if (t.u16(2) != 42) return false;
    const uint32_t ifd0 = t.u32(4);
    if (!t.has(ifd0, 2)) return false;
    t.set(t.entry(ifd0, 0x0112), 1);
    uint32_t exif_ifd = 0;
    if (t.get(t.entry(ifd0, 0x8769), &exif_ifd) && exif_ifd && t.has(exif_ifd, 2)) {
        t.set(t.entry(exif_ifd, 0xA002), static_cast<uint32_t>(w));
        t.set(t.entry(exif_ifd, 0xA003), static_cast<uint32_t>(h));
    }
    settle_thumbnail(t, ifd0, op);
    return true;
}

}  // namespace vela
