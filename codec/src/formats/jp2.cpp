// JPEG 2000 through OpenJPEG: JP2/JPX files (signature box) and raw J2K
// codestreams. The reduced load asks OpenJPEG for the smallest resolution
// level that still covers the bound, so a 1/8 view decodes about 1/64 of the
// wavelet data. OpenJPEG's messages are silenced per codec.
#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "../core/limits.h"
#include "../core/reason.h"
#include "../core/transform.h"
#include "byte_reader.h"
#include "formats.h"

namespace vela {

namespace {

constexpr uint8_t kJp2Sig[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr uint8_t kJ2kSig[4] = {0xFF, 0x4F, 0xFF, 0x51};

struct Mem {
    const uint8_t *p;
    size_t n, pos;
};

OPJ_SIZE_T mem_read(void *buf, OPJ_SIZE_T n, void *user) {
    auto *m = static_cast<Mem *>(user);
    // Stream reads are where the time goes on big files: a cancel stops here.
    if (m->pos >= m->n || should_abort(static_cast<int64_t>(m->pos >> 10), static_cast<int64_t>(m->n >> 10)))
        return static_cast<OPJ_SIZE_T>(-1);
    const size_t k = std::min(n, m->n - m->pos);
    std::memcpy(buf, m->p + m->pos, k);
    m->pos += k;
    return k;
}

OPJ_OFF_T mem_skip(OPJ_OFF_T n, void *user) {
    auto *m = static_cast<Mem *>(user);
    if (n < 0) {
        if (static_cast<uint64_t>(-n) > m->pos) return -1;
        m->pos -= static_cast<size_t>(-n);
    } else {
        m->pos = static_cast<uint64_t>(n) > m->n - std::min(m->pos, m->n) ? m->n : m->pos + static_cast<size_t>(n);
    }
    return n;
}

OPJ_BOOL mem_seek(OPJ_OFF_T at, void *user) {
    auto *m = static_cast<Mem *>(user);
    if (at < 0 || static_cast<uint64_t>(at) > m->n) return OPJ_FALSE;
    m->pos = static_cast<size_t>(at);
    return OPJ_TRUE;
}

void quiet(const char *, void *) {}

// Everything OpenJPEG hands out, released in one place.
struct Session {
    opj_codec_t *codec = nullptr;
    opj_stream_t *stream = nullptr;
    opj_image_t *image = nullptr;
    ~Session() {
        if (image) opj_image_destroy(image);
        if (stream) opj_stream_destroy(stream);
        if (codec) opj_destroy_codec(codec);
    }
};

// The SIZ segment of the codestream: raw J2K starts with it after SOC; a JP2
// file holds the codestream in its top-level "jp2c" box. nullptr when absent.
const uint8_t *find_siz(const uint8_t *p, size_t n, size_t *left) {
    size_t at = 0;
    if (n >= 12 && std::memcmp(p, kJp2Sig, 12) == 0) {
        // Each box moves the walk forward by its length, at least 8 bytes.
        for (at = 0;;) {
            if (n - at < 8) return nullptr;
            uint64_t len = rd_be32(p + at), head = 8;
            if (len == 1) {
                if (n - at < 16) return nullptr;
                len = uint64_t{rd_be32(p + at + 8)} << 32 | rd_be32(p + at + 12);
                head = 16;
            } else if (len == 0) {
                len = n - at;
            }
            if (len < head || len > n - at) return nullptr;
            if (std::memcmp(p + at + 4, "jp2c", 4) == 0) {
                at += head;
                break;
            }
            at += len;
        }
    }
    if (n - at < 4 + 40 || rd_be16(p + at) != 0xFF4F || rd_be16(p + at + 2) != 0xFF51) return nullptr;
    *left = n - at;
    return p + at + 4;
}

}  // namespace

// OpenJPEG sets up coding parameters for every tile and component while it
// reads the header, before a byte of pixel data: a 173-byte codestream
// claiming 24,577 tiles cost it over 100 MB and seconds. Every tile needs at
// least its SOT and SOD markers (14 bytes) in the codestream, and the tile
// components stay within what a real picture uses.
bool jp2_tiles_fit(const uint8_t *p, size_t n) {
    size_t left = 0;
    const uint8_t *siz = find_siz(p, n, &left);
    if (!siz) return true;  // no SIZ to judge: OpenJPEG refuses the stream itself
    const uint64_t x1 = rd_be32(siz + 4), y1 = rd_be32(siz + 8);
    const uint64_t tw = rd_be32(siz + 20), th = rd_be32(siz + 24);
    const uint64_t tx0 = rd_be32(siz + 28), ty0 = rd_be32(siz + 32);
    const uint64_t comps = rd_be16(siz + 36);
    if (tw == 0 || th == 0 || tx0 >= x1 || ty0 >= y1) return true;  // malformed: OpenJPEG says no
    const uint64_t tiles = ((x1 - tx0 + tw - 1) / tw) * ((y1 - ty0 + th - 1) / th);
    constexpr uint64_t kTileMarkers = 14, kMaxTileComponents = uint64_t{1} << 18;
    return tiles <= left / kTileMarkers && tiles * std::max<uint64_t>(comps, 1) <= kMaxTileComponents;
}

namespace {

bool probe(Source &src) {
    const uint8_t *h = src.head();
    const size_t n = src.head_size();
    return (n >= 12 && std::memcmp(h, kJp2Sig, 12) == 0) || (n >= 4 && std::memcmp(h, kJ2kSig, 4) == 0);
}

// A sample of component c scaled to 0..255.
inline uint8_t sample(const opj_image_comp_t &c, int64_t v) {
    const uint32_t prec = c.prec;
    if (prec == 8 && !c.sgnd) return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
    if (c.sgnd) v += int64_t{1} << (prec - 1);
    const int64_t top = (int64_t{1} << prec) - 1;
    v = std::clamp<int64_t>(v, 0, top);
    return static_cast<uint8_t>(prec == 8 ? v : (v * 255 + top / 2) / top);
}

inline uint8_t clamp8(double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); }

bool decode(Source &src, const DecodeRequest &req, Output &out, DecodeInfo &info) {
    const uint8_t *data = nullptr;
    size_t size = 0;
    if (!src.bytes(&data, &size)) return false;
    const bool jp2 = size >= 12 && std::memcmp(data, kJp2Sig, 12) == 0;
    if (!jp2_tiles_fit(data, size)) {
        fail_reason(VELA_REASON_DAMAGED, "JPEG 2000: the header claims more tiles than the codestream holds");
        return false;
    }
    Session s;
    Mem mem{data, size, 0};
    s.codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (!s.codec) return false;
    opj_set_info_handler(s.codec, quiet, nullptr);
    opj_set_warning_handler(s.codec, quiet, nullptr);
    opj_set_error_handler(s.codec, quiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(s.codec, &params)) return false;
    s.stream = opj_stream_create(1 << 16, OPJ_TRUE);
    if (!s.stream) return false;
    opj_stream_set_user_data(s.stream, &mem, nullptr);
    opj_stream_set_user_data_length(s.stream, size);
    opj_stream_set_read_function(s.stream, mem_read);
    opj_stream_set_skip_function(s.stream, mem_skip);
    opj_stream_set_seek_function(s.stream, mem_seek);
    if (!opj_read_header(s.stream, s.codec, &s.image) || !s.image) return false;

    const opj_image_t &im = *s.image;
    if (im.x1 <= im.x0 || im.y1 <= im.y0 || im.numcomps < 1) return false;
    const int64_t full_w = int64_t{im.x1} - im.x0, full_h = int64_t{im.y1} - im.y0;
    // The full size must be within the budget even for a reduced load: it is
    // what the caller is told and may ask for next.
    if (!dims_ok(full_w, full_h)) return false;
    for (uint32_t c = 0; c < im.numcomps; ++c)
        if (im.comps[c].prec < 1 || im.comps[c].prec > 31 || im.comps[c].dx == 0 || im.comps[c].dy == 0) return false;

    int reduce = 0;
    if (req.reduced()) {
        const Size want = fit_size(static_cast<int>(full_w), static_cast<int>(full_h), req.bound_w, req.bound_h);
        int levels = 1;
        if (opj_codestream_info_v2_t *cs = opj_get_cstr_info(s.codec)) {
            levels = static_cast<int>(cs->m_default_tile_info.tccp_info ? cs->m_default_tile_info.tccp_info[0].numresolutions : 1);
            opj_destroy_cstr_info(&cs);
        }
        // Level r is ceil(size / 2^r): the largest r whose result still covers the bound.
        while (reduce + 1 < levels && reduce < 30) {
            const int r = reduce + 1;
            const int64_t w = (full_w + (int64_t{1} << r) - 1) >> r, h = (full_h + (int64_t{1} << r) - 1) >> r;
            if (w < want.w || h < want.h) break;
            reduce = r;
        }
        if (reduce > 0 && !opj_set_decoded_resolution_factor(s.codec, static_cast<OPJ_UINT32>(reduce))) reduce = 0;
    }
    if (!opj_decode(s.codec, s.stream, s.image) || !opj_end_decompress(s.codec, s.stream)) return false;

    const opj_image_comp_t &c0 = im.comps[0];
    if (!c0.data || c0.w == 0 || c0.h == 0) return false;
    const uint32_t w = c0.w, h = c0.h;
    const uint32_t nc = im.numcomps;
    for (uint32_t c = 0; c < nc && c < 4; ++c)
        if (!im.comps[c].data || im.comps[c].w == 0 || im.comps[c].h == 0) return false;
    if (!out.allocate(static_cast<int>(w), static_cast<int>(h))) return false;

    const bool ycc = im.color_space == OPJ_CLRSPC_SYCC && nc >= 3;
    const bool cmyk = im.color_space == OPJ_CLRSPC_CMYK && nc >= 4;
    const bool rgb = nc >= 3;
    const bool alpha = (nc == 2) || (nc == 4 && !cmyk);
    const uint32_t used = std::min<uint32_t>(nc, 4);
    // Subsampled components (4:2:0 codestreams) are read at their own scale:
    // the column of each output pixel in each component, worked out once.
    std::vector<uint32_t> cols[4];
    try {
        for (uint32_t c = 0; c < used; ++c) {
            cols[c].resize(w);
            const uint32_t cw = im.comps[c].w;
            for (uint32_t x = 0; x < w; ++x) cols[c][x] = std::min<uint32_t>(static_cast<uint32_t>(uint64_t{x} * cw / w), cw - 1);
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (uint32_t y = 0; y < h; ++y) {
        if (abort_at_row(static_cast<int>(y), static_cast<int>(h))) return false;
        const OPJ_INT32 *rows[4] = {nullptr, nullptr, nullptr, nullptr};
        for (uint32_t c = 0; c < used; ++c) {
            const opj_image_comp_t &cc = im.comps[c];
            const uint32_t cy = std::min<uint32_t>(static_cast<uint32_t>(uint64_t{y} * cc.h / h), cc.h - 1);
            rows[c] = cc.data + static_cast<size_t>(cy) * cc.w;
        }
        uint8_t *d = out.row(static_cast<int>(y));
        for (uint32_t x = 0; x < w; ++x, d += 3) {
            uint8_t v[4] = {0, 0, 0, 255};
            for (uint32_t c = 0; c < used; ++c) v[c] = sample(im.comps[c], rows[c][cols[c][x]]);
            uint8_t r, g, b;
            uint32_t a = 255;
            if (ycc) {
                const double Y = v[0], cb = v[1] - 128.0, cr = v[2] - 128.0;
                r = clamp8(Y + 1.402 * cr);
                g = clamp8(Y - 0.344136 * cb - 0.714136 * cr);
                b = clamp8(Y + 1.772 * cb);
                if (alpha) a = v[3];
            } else if (cmyk) {
                r = static_cast<uint8_t>((255 - v[0]) * (255 - v[3]) / 255);
                g = static_cast<uint8_t>((255 - v[1]) * (255 - v[3]) / 255);
                b = static_cast<uint8_t>((255 - v[2]) * (255 - v[3]) / 255);
            } else if (rgb) {
                r = v[0], g = v[1], b = v[2];
                if (alpha) a = v[3];
            } else {
                r = g = b = v[0];
                if (alpha) a = v[1];
            }
            d[0] = over_white(b, a), d[1] = over_white(g, a), d[2] = over_white(r, a);
        }
    }
    info.width = static_cast<int>(full_w);
    info.height = static_cast<int>(full_h);
    return true;
}

}  // namespace

const Decoder kJp2Decoder = {"jp2", probe, decode};

}  // namespace vela
