// Camera RAW through LibRaw (the thread-safe libraw_r build, one LibRaw object
// per decode).
//
// Full load: the picture developed (camera white balance, 8 bits).
// Reduced load: the embedded preview when it covers the bound — a JPEG
// preview is decoded by TurboJPEG at the smallest DCT scale that still
// covers it, a bitmap preview is copied — else a half-size development
// (four times less work), else the full one. The file's orientation is
// applied to whichever was decoded.
//
// The probe looks at the extension (the camera-RAW list) and then lets LibRaw
// identify the content; a file LibRaw can't read is left to the decoders after
// this one (a plain TIFF named .dng still opens as a TIFF).
#include <libraw/libraw.h>

#include <memory>
#include <new>

#include "../core/limits.h"
#include "../core/transform.h"
#include "byte_reader.h"
#include "formats.h"

namespace vela {

namespace {

const char *const kExts[] = {"crw", "cr2", "srf", "sr2", "arw", "nef", "nrw", "mrw", "orf",
                             "pef", "dng", "raf", "raw", "dcr", "kdc", "o32", "bay", "x3f",
                             "rw2", "erf", "mef", "mos", "fff", "cs1", "3fr", nullptr};

// LibRaw reports cut or corrupt sensor data here and carries on with zeros;
// we count it and refuse the picture instead of showing a half-grey one.
void data_error(void *flag, const char *, const int) { *static_cast<bool *>(flag) = true; }
void no_mem_message(void *, const char *, const char *) {}
int progress(void *, enum LibRaw_progress, int iteration, int expected) {
    return should_abort(iteration, expected) ? 1 : 0;
}

// The file as LibRaw reads it, noting any read that runs past the end. LibRaw
// fills the missing sensor data of a cut file with zeros and succeeds; the
// note lets us refuse it.
class WatchedFile : public LibRaw_file_datastream {
public:
    explicit WatchedFile(const char *path) : LibRaw_file_datastream(path) {}
    int read(void *ptr, size_t size, size_t count) override {
        const int got = LibRaw_file_datastream::read(ptr, size, count);
        if (got < 0 || static_cast<size_t>(got) < count) short_read = true;
        return got;
    }
    int get_char() override {
        const int c = LibRaw_file_datastream::get_char();
        if (c < 0) short_read = true;
        return c;
    }
    bool short_read = false;
};

std::unique_ptr<LibRaw> open_raw(const std::string &path, bool *data_bad, WatchedFile *file = nullptr) {
    std::unique_ptr<LibRaw> raw(new (std::nothrow) LibRaw(LIBRAW_OPTIONS_NONE));
    if (!raw) return nullptr;
    raw->set_dataerror_handler(data_error, data_bad);
    raw->set_memerror_handler(no_mem_message, nullptr);
    raw->set_progress_handler(progress, nullptr);
    const int rc = file ? (file->valid() ? raw->open_datastream(file) : LIBRAW_IO_ERROR) : raw->open_file(path.c_str());
    if (rc != LIBRAW_SUCCESS) return nullptr;
    return raw;
}

// LibRaw's flip code (dcraw's) as an EXIF orientation.
int orientation_of(int flip) {
    switch (flip) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return 1;
    }
}

bool probe(Source &src) {
    if (!ext_is(src.ext().c_str(), kExts) || src.file_size() < 512) return false;
    bool bad = false;
    std::unique_ptr<LibRaw> raw = open_raw(src.path(), &bad);
    return raw && !bad && raw->imgdata.sizes.width > 0 && raw->imgdata.sizes.height > 0;
}

// Copies an 8-bit RGB (or gray) processed image into out.
bool put_processed(const libraw_processed_image_t *img, int orientation, Output &out) {
    if (!img || img->type != LIBRAW_IMAGE_BITMAP || img->bits != 8 || (img->colors != 3 && img->colors != 1))
        return false;
    const int w = img->width, h = img->height, c = img->colors;
    if (img->data_size < static_cast<unsigned>(w) * h * c) return false;
    if (!out.allocate(w, h, orientation)) return false;
    for (int y = 0; y < h; ++y) {
        const uint8_t *s = img->data + static_cast<size_t>(y) * w * c;
        uint8_t *d = out.row(y);
        for (int x = 0; x < w; ++x, s += c, d += 3) {
            d[0] = s[c == 3 ? 2 : 0];
            d[1] = s[c == 3 ? 1 : 0];
            d[2] = s[0];
        }
    }
    return true;
}

bool develop(LibRaw &raw, WatchedFile &file, bool half, int orientation, const bool &data_bad, Output &out) {
    raw.imgdata.params.half_size = half ? 1 : 0;
    raw.imgdata.params.use_camera_wb = 1;
    raw.imgdata.params.output_bps = 8;
    raw.imgdata.params.user_flip = 0;  // we turn the picture ourselves, after any reduction
    file.short_read = false;  // parsing may probe past the end; the sensor data may not
    if (raw.unpack() != LIBRAW_SUCCESS || data_bad || file.short_read) return false;
    if (raw.dcraw_process() != LIBRAW_SUCCESS || data_bad) return false;
    int err = 0;
    libraw_processed_image_t *img = raw.dcraw_make_mem_image(&err);
    const bool ok = img && put_processed(img, orientation, out);
    LibRaw::dcraw_clear_mem(img);
    return ok;
}

// The embedded preview when it covers `want` (stored orientation); false leaves out untouched.
bool preview(LibRaw &raw, Size want, int orientation, Output &out) {
    const libraw_thumbnail_t &t = raw.imgdata.thumbnail;
    if (t.twidth < want.w || t.theight < want.h) return false;  // known too small: don't even read it
    if (raw.unpack_thumb() != LIBRAW_SUCCESS) return false;
    if (t.twidth < want.w || t.theight < want.h) return false;
    if (t.tformat == LIBRAW_THUMBNAIL_JPEG && t.thumb && t.tlength > 0)
        return decode_jpeg_in_memory(reinterpret_cast<const uint8_t *>(t.thumb), t.tlength, want, orientation, out);
    if (t.tformat == LIBRAW_THUMBNAIL_BITMAP) {
        int err = 0;
        libraw_processed_image_t *img = raw.dcraw_make_mem_thumb(&err);
        const bool ok = img && put_processed(img, orientation, out);
        LibRaw::dcraw_clear_mem(img);
        return ok;
    }
    return false;
}

bool decode(Source &src, const DecodeRequest &req, Output &out, DecodeInfo &info) {
    bool data_bad = false;
    // Declared first so it outlives the LibRaw object that reads from it.
    WatchedFile file(src.path().c_str());
    std::unique_ptr<LibRaw> raw = open_raw(src.path(), &data_bad, &file);
    if (!raw || data_bad) return false;
    const int w = raw->imgdata.sizes.width, h = raw->imgdata.sizes.height;
    if (!dims_ok(w, h)) return false;
    const int orientation = orientation_of(raw->imgdata.sizes.flip);
    info.width = w;
    info.height = h;
    if (req.reduced()) {
        const Size bound = stored_bound(req.bound_w, req.bound_h, orientation);
        const Size want = fit_size(w, h, bound.w, bound.h);
        if (want.w < w || want.h < h) {
            if (preview(*raw, want, orientation, out)) return true;
            if (out.allocated()) return false;
            // Half-size development gives (w/2) x (h/2): enough when the bound is.
            if (want.w <= w / 2 && want.h <= h / 2) return develop(*raw, file, true, orientation, data_bad, out);
        }
    }
    return develop(*raw, file, false, orientation, data_bad, out);
}

}  // namespace

const Decoder kRawDecoder = {"raw", probe, decode};

}  // namespace vela
