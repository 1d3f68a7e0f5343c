// JPEG through libjpeg-turbo. The libjpeg API of the same library (rather than
// the one-call TurboJPEG wrapper) because it decodes by bands of rows: the abort
// callback is polled between bands, rows go straight into the Output (the
// caller's bitmap when nothing is left to do), and CMYK/YCCK rows are converted
// a band at a time. Reduced loads use libjpeg's DCT-domain scaling (M/8).
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
// after jpeglib.h, which it needs
#include <jerror.h>

#include "../core/colour.h"
#include "../core/limits.h"
#include "../core/progress.h"
#include "../core/reason.h"
#include "../core/transform.h"
#include "../exif/orientation.h"
#include "formats.h"

namespace vela {

namespace {

// More scans than any encoder writes (libjpeg-turbo's own tools warn at 500):
// a hostile progressive file can otherwise make every scan a full pass.
constexpr int kMaxScans = 1000;
// Corrupt-data warnings: a few are normal in the wild, thousands mean garbage.
constexpr long kMaxWarnings = 1000;

struct ErrorMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
    long warnings;
    // Where the data ended, when it ended early: libjpeg then carries on as
    // if every missing coefficient were 0, which decodes to mid grey.
    boolean eof;
    int eof_scan;          // scans begun by then (0: still in the header)
    JDIMENSION eof_iMCU;   // iMCU rows of that scan complete by then
};

struct ProgressMgr {
    jpeg_progress_mgr pub;
    long ticks;
};

[[noreturn]] void on_error(j_common_ptr c) {
    char text[JMSG_LENGTH_MAX];
    (*c->err->format_message)(c, text);
    fail_reason(VELA_REASON_DAMAGED, "JPEG: %s", text);
    longjmp(reinterpret_cast<ErrorMgr *>(c->err)->jump, 1);
}

void on_message(j_common_ptr c, int level) {
    if (level >= 0) return;  // trace messages
    ErrorMgr *e = reinterpret_cast<ErrorMgr *>(c->err);
    if (c->err->msg_code == JWRN_JPEG_EOF && !e->eof) {
        // A file cut short: decode() keeps what arrived.
        const j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(c);
        e->eof = TRUE;
        e->eof_scan = d->input_scan_number;
        e->eof_iMCU = d->input_iMCU_row;
    }
    if (++e->warnings > kMaxWarnings) {
        fail_reason(VELA_REASON_DAMAGED, "JPEG: more than %ld corrupt-data warnings", kMaxWarnings);
        on_error(c);
    }
}

// Called by libjpeg during long passes, notably while jpeg_start_decompress
// reads every scan of a progressive file before our band loop runs.
void on_progress(j_common_ptr c) {
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(c);
    ProgressMgr *p = reinterpret_cast<ProgressMgr *>(c->progress);
    if (d->input_scan_number > kMaxScans) {
        fail_reason(VELA_REASON_DAMAGED, "JPEG: more than %d scans", kMaxScans);
        on_error(c);
    }
    if ((++p->ticks & 31) == 0 && should_abort(0, d->output_height)) on_error(c);
}

// Everything the decode holds, in plain C members only: libjpeg leaves through
// longjmp, which would skip C++ destructors. cleanup() is safe to call twice.
struct Job {
    jpeg_decompress_struct cinfo;
    ErrorMgr err;
    ProgressMgr progress;
    bool created;
    bool multi_scan;  // progressive, or sequential with one scan per component
    FILE *file;
    const uint8_t *mem;  // read from here instead of `file` when set
    size_t mem_size;
    uint8_t *cmyk;  // one band of CMYK rows
    JOCTET *icc;    // the embedded ICC profile (malloc'ed by libjpeg), or null
    unsigned int icc_size;
    const void *cmyk_transform;  // CMYK through a profile, or null: the formula
    bool cmyk_transform_owned;
    void cleanup() {
        if (created) jpeg_destroy_decompress(&cinfo);
        created = false;
        if (file) std::fclose(file);
        file = nullptr;
        std::free(cmyk);
        cmyk = nullptr;
        std::free(icc);
        icc = nullptr;
        icc_size = 0;
        if (cmyk_transform_owned) free_transform(cmyk_transform);
        cmyk_transform = nullptr;
        cmyk_transform_owned = false;
    }
};

// Photoshop and libjpeg write CMYK with the Adobe marker and the values
// inverted (0 = full ink); without the marker the values are plain ink amounts.
void cmyk_to_bgr(const uint8_t *s, uint8_t *d, int w, bool inverted) {
    for (int x = 0; x < w; ++x, s += 4, d += 3) {
        uint32_t c = s[0], m = s[1], y = s[2], k = s[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        d[0] = static_cast<uint8_t>((y * k + 127) / 255);
        d[1] = static_cast<uint8_t>((m * k + 127) / 255);
        d[2] = static_cast<uint8_t>((c * k + 127) / 255);
    }
}

// The smallest M/8 whose scaled size still covers the fitted size (stored
// orientation); 8 when the bound asks for the full size.
int pick_scale(int w, int h, Size fit) {
    for (int m = 1; m < 8; ++m) {
        // libjpeg rounds scaled sizes up: ceil(w * m / 8).
        const int64_t sw = (static_cast<int64_t>(w) * m + 7) / 8;
        const int64_t sh = (static_cast<int64_t>(h) * m + 7) / 8;
        if (sw >= fit.w && sh >= fit.h) return m;
    }
    return 8;
}

// The decode proper. No C++ object with a destructor lives in this frame:
// libjpeg errors longjmp back to the setjmp below.
bool run(Job &job, const DecodeRequest &req, Output &out, DecodeInfo &info, int orientation) {
    jpeg_decompress_struct &ci = job.cinfo;
    if (setjmp(job.err.jump)) return false;

    jpeg_create_decompress(&ci);
    job.created = true;
    ci.progress = &job.progress.pub;
    if (job.mem)
        jpeg_mem_src(&ci, job.mem, static_cast<unsigned long>(job.mem_size));
    else
        jpeg_stdio_src(&ci, job.file);
    // The ICC profile travels in APP2 segments (kept only when it will be used).
    if (colour_management()) jpeg_save_markers(&ci, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(&ci, TRUE) != JPEG_HEADER_OK) return false;
    job.multi_scan = jpeg_has_multiple_scans(&ci);
    if (colour_management() && !jpeg_read_icc_profile(&ci, &job.icc, &job.icc_size)) {
        job.icc = nullptr;
        job.icc_size = 0;
    }

    // Header, then the budget, then any allocation: the coefficient buffers of
    // a progressive file are as large as the picture.
    if (!dims_ok(ci.image_width, ci.image_height)) return false;
    ci.mem->max_memory_to_use = static_cast<long>(pixel_budget() * 8 > 0x7fffffff ? 0x7fffffff
                                                                                    : pixel_budget() * 8);
    info.width = static_cast<int>(ci.image_width);
    info.height = static_cast<int>(ci.image_height);

    const bool cmyk = ci.jpeg_color_space == JCS_CMYK || ci.jpeg_color_space == JCS_YCCK;
    ci.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    if (req.reduced()) {
        const Size b = stored_bound(req.bound_w, req.bound_h, orientation);
        const Size fit = fit_size(info.width, info.height, b.w, b.h);
        ci.scale_num = static_cast<unsigned>(pick_scale(info.width, info.height, fit));
        ci.scale_denom = 8;
    }
    jpeg_calc_output_dimensions(&ci);
    const int w = static_cast<int>(ci.output_width), h = static_cast<int>(ci.output_height);
    // A reduced load of a one-scan file reduces each band as it decodes: only
    // the fitted picture and one band are held (a 24 MP photo for a full-HD
    // screen decodes at 1/2, 18 MB that then never exist), and the rows are
    // reduced while still in the cache. CMYK bands go through their own buffer
    // and a multi-scan file may be decoded twice (see decode), so those two
    // decode whole and the pipeline reduces them: the same pixels either way.
    constexpr int kBand = 16;
    const bool by_bands = req.reduced() && !cmyk && !job.multi_scan;
    if (!(by_bands ? out.allocate_rows(w, h, orientation, kBand, info.width, info.height)
                   : out.allocate(w, h, orientation)))
        return false;
    if (cmyk) {
        job.cmyk = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(w) * 4 * kBand));
        if (!job.cmyk) {
            fail_reason(VELA_REASON_NO_MEMORY, "out of memory");
            return false;
        }
        // The file's CMYK profile, else the system's default one; without
        // either (or with colour management off) the plain formula.
        job.cmyk_transform = cmyk_transform(job.icc, job.icc_size, ci.saw_Adobe_marker, &job.cmyk_transform_owned);
    }
    if (!jpeg_start_decompress(&ci)) return false;
    if (static_cast<int>(ci.output_width) != w || static_cast<int>(ci.output_height) != h) return false;

    JSAMPROW rows[kBand];
    while (ci.output_scanline < ci.output_height) {
        const int y0 = static_cast<int>(ci.output_scanline);
        if (should_abort(y0, h)) return false;
        const int n = h - y0 < kBand ? h - y0 : kBand;
        for (int i = 0; i < n; ++i)
            rows[i] = cmyk ? job.cmyk + static_cast<size_t>(i) * w * 4 : out.row(y0 + i);
        // libjpeg returns a few rows per call; fill the whole band.
        int got = 0;
        while (got < n) {
            const JDIMENSION r = jpeg_read_scanlines(&ci, rows + got, static_cast<JDIMENSION>(n - got));
            if (r == 0) return false;  // suspended: can't happen with a stdio source
            got += static_cast<int>(r);
        }
        if (cmyk && job.cmyk_transform)
            for (int i = 0; i < n; ++i) cmyk_row_to_bgr(job.cmyk_transform, rows[i], out.row(y0 + i), w);
        else if (cmyk)
            for (int i = 0; i < n; ++i) cmyk_to_bgr(rows[i], out.row(y0 + i), w, ci.saw_Adobe_marker);
        out.rows_done(y0 + n);
    }
    jpeg_finish_decompress(&ci);
    return true;
}

// After a decode that met the end of the file: keeps the rows that had their
// data. One whole row of blocks must have arrived; a progressive file cut
// after its first scan has every row, only coarser.
bool keep_what_arrived(const Job &job, Output &out) {
    const jpeg_decompress_struct &ci = job.cinfo;
    const ErrorMgr &e = job.err;
    const bool multi = job.multi_scan;
    const bool first_scan_whole = e.eof_scan > 1 || e.eof_iMCU >= ci.total_iMCU_rows;
    // Only the end marker missing from a one-scan file: nothing is.
    if (!multi && first_scan_whole) return true;
#if JPEG_LIB_VERSION >= 70
    const int64_t per_iMCU = int64_t{ci.max_v_samp_factor} * ci.min_DCT_v_scaled_size;
#else
    const int64_t per_iMCU = int64_t{ci.max_v_samp_factor} * ci.min_DCT_scaled_size;
#endif
    const int64_t h = out.height();
    const int64_t whole = first_scan_whole ? h : std::min<int64_t>(h, e.eof_iMCU * per_iMCU);
    if (whole < 1) {
        set_reason(VELA_REASON_DAMAGED, "JPEG: the file ends before the first row of blocks");
        return false;
    }
    // The row of blocks the data broke off in holds what arrived on its left
    // and grey (zero coefficients) on its right. CMYK has no such grey: there
    // that row goes grey whole.
    const bool cmyk = ci.out_color_space == JCS_CMYK;
    const int64_t keep = cmyk ? whole : std::min<int64_t>(h, whole + per_iMCU);
    return out.keep_partial(static_cast<int>(keep), "JPEG: the file ends early");
}

// Where the last marker segment of the file begins; 0 when there is none. In
// a scan's data 0xFF is only ever followed by 0 or a restart marker, so any
// other marker byte after it begins a segment.
size_t last_segment(const uint8_t *p, size_t n) {
    for (size_t i = n >= 2 ? n - 2 : 0; i > 2; --i)
        if (p[i] == 0xFF && p[i + 1] >= 0xC0 && p[i + 1] != 0xFF && (p[i + 1] < 0xD0 || p[i + 1] > 0xD9))
            return i;
    return 0;
}

bool probe(Source &src) {
    const uint8_t *p = src.head();
    return src.head_size() >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF;
}

bool decode(Source &src, const DecodeRequest &req, Output &out, DecodeInfo &info) {
    Job job;
    std::memset(&job, 0, sizeof job);
    job.file = std::fopen(src.path().c_str(), "rbe");
    if (!job.file) {
        fail_reason(VELA_REASON_FILE, "cannot open the file: %s", std::strerror(errno));
        return false;
    }
    // A bigger stdio buffer than libjpeg's 4 KiB reads: fewer system calls.
    std::setvbuf(job.file, nullptr, _IOFBF, 64 * 1024);
    const int orientation = jpeg_orientation(job.file);
    auto attempt = [&] {
        job.cinfo.err = jpeg_std_error(&job.err.pub);
        job.err.pub.error_exit = on_error;
        job.err.pub.emit_message = on_message;
        job.progress.pub.progress_monitor = on_progress;
        const bool done = run(job, req, out, info, orientation);
        // An RGB picture's profile is applied by the pipeline to what it delivers.
        if (done && job.icc && job.cinfo.out_color_space != JCS_CMYK)
            out.colour().icc.assign(job.icc, job.icc + job.icc_size);
        return done && (!job.err.eof || keep_what_arrived(job, out));
    };
    bool ok = attempt();
    // A multi-scan file cut inside the header of a later scan (or a table
    // between scans) makes libjpeg give up on all of it. Once more, with the
    // data ending where that segment begins: the scans before it then show.
    const uint8_t *data = nullptr;
    size_t size = 0;
    if (!ok && job.err.eof && job.multi_scan && reason_code() != VELA_REASON_ABORTED && src.bytes(&data, &size)) {
        const size_t cut = last_segment(data, size);
        job.cleanup();
        std::memset(&job, 0, sizeof job);
        job.mem = data;
        job.mem_size = cut;
        ok = cut > 0 && attempt();
    }
    job.cleanup();
    info.frame = 0;
    info.frame_count = 1;
    return ok;
}

}  // namespace

const Decoder kJpegDecoder = {"jpeg", probe, decode};

}  // namespace vela
