// JPEG through TurboJPEG (4:2:0, the quality value as given). When the source
// is a JPEG, its EXIF, XMP and ICC segments carry over: the bitmap is already
// upright, so the EXIF orientation becomes 1 and the thumbnail is turned the
// same way (or dropped), and the pixel size tags follow the new size.
#include <turbojpeg.h>

#include <cstring>
#include <string_view>

#include "../exif/exif_edit.h"
#include "../exif/jpeg_segments.h"
#include "../exif/orientation.h"
#include "encoders.h"

namespace vela {

namespace {

const char kExifId[] = "Exif\0\0";
const char kXmpId[] = "http://ns.adobe.com/xap/1.0/";
const char kXmpExtId[] = "http://ns.adobe.com/xmp/extension/";
const char kIccId[] = "ICC_PROFILE";

// XMP may repeat the orientation; set it to 1 where it is written in one of
// the two usual forms (same length, so the segment keeps its size).
void xmp_reset_orientation(uint8_t *p, size_t n) {
    std::string_view s(reinterpret_cast<const char *>(p), n);
    for (std::string_view key : {std::string_view("tiff:Orientation=\""), std::string_view("<tiff:Orientation>")}) {
        size_t at = 0;
        while ((at = s.find(key, at)) != std::string_view::npos) {
            at += key.size();
            if (at < n && p[at] >= '2' && p[at] <= '8') p[at] = '1';
        }
    }
}

// The metadata segments of the source worth keeping, ready to insert after SOI.
Bytes carried_segments(const std::string &source, int width, int height) {
    Bytes keep, head;
    std::vector<JpegSegment> segs;
    if (source.empty() || !jpeg_read_header(source, &head) ||
        !jpeg_header_segments(head.data(), head.size(), &segs))
        return keep;
    bool have_exif = false;
    for (const JpegSegment &s : segs) {
        const bool exif = !have_exif && segment_is(head.data(), s, 0xE1, kExifId, 6);
        const bool xmp = segment_is(head.data(), s, 0xE1, kXmpId, sizeof kXmpId) ||
                         segment_is(head.data(), s, 0xE1, kXmpExtId, sizeof kXmpExtId);
        const bool icc = segment_is(head.data(), s, 0xE2, kIccId, sizeof kIccId);
        if (!exif && !xmp && !icc) continue;
        const size_t at = keep.size();
        keep.insert(keep.end(), head.begin() + s.start, head.begin() + s.start + s.size);
        uint8_t *payload = keep.data() + at + (s.payload - s.start);
        if (exif) {
            have_exif = true;
            uint8_t *tiff = payload + 6;
            const size_t n = s.payload_size - 6;
            exif_settle(tiff, n, upright_op(tiff_orientation(tiff, n)), width, height);
        } else if (xmp) {
            xmp_reset_orientation(payload, s.payload_size);
        }
    }
    return keep;
}

}  // namespace

bool encode_jpeg(const Pixels &px, int quality, const std::string &source, Bytes *out) {
    if (quality < 1) quality = 1;
    if (quality > 100) quality = 100;
    tjhandle h = tjInitCompress();
    if (!h) return false;
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(h, px.bits, px.width, static_cast<int>(px.stride), px.height, TJPF_BGR, &jpeg,
                               &size, TJSAMP_420, quality, 0);
    tjDestroy(h);
    if (rc != 0 || !jpeg || size < 4) {
        tjFree(jpeg);
        return false;
    }
    const Bytes meta = carried_segments(source, px.width, px.height);
    size_t rest = 2;  // after SOI
    std::vector<JpegSegment> segs;
    const bool exif = meta.size() > 10 && std::memcmp(meta.data() + 4, kExifId, 6) == 0;
    if (exif && jpeg_header_segments(jpeg, size, &segs) && !segs.empty() &&
        segment_is(jpeg, segs[0], 0xE0, "JFIF", 5))
        rest = segs[0].start + segs[0].size;  // EXIF takes the place of the JFIF marker
    out->clear();
    out->reserve(size + meta.size());
    out->insert(out->end(), jpeg, jpeg + 2);
    out->insert(out->end(), meta.begin(), meta.end());
    out->insert(out->end(), jpeg + rest, jpeg + size);
    tjFree(jpeg);
    return true;
}

}  // namespace vela
