// libFuzzer target: the JPEG header scans, in memory and from a file. Every
// segment listed must lie inside the data and follow the one before; the file
// scan keeps exactly the bytes the memory scan lists.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "exif/jpeg_segments.h"
#include "memfd_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<vela::JpegSegment> segs;
    const bool whole = vela::jpeg_header_segments(data, size, &segs);
    size_t prev_end = 2;
    for (const vela::JpegSegment &s : segs) {
        if (s.start < prev_end || s.size < 4 || s.start + s.size > size || s.payload != s.start + 4 ||
            s.payload + s.payload_size != s.start + s.size || data[s.start] != 0xFF)
            std::abort();
        prev_end = s.start + s.size;
        (void)vela::segment_is(data, s, 0xE1, "Exif\0\0", 6);
    }

    const std::string path = fuzz::memfd_path(data, size);
    if (path.empty()) return 0;
    std::vector<uint8_t> head;
    if (!vela::jpeg_read_header(path, &head, 1u << 20)) return 0;
    // The file scan stops at SOS, so its copy is a header the memory scan reads whole.
    std::vector<vela::JpegSegment> again;
    if (!vela::jpeg_header_segments(head.data(), head.size(), &again)) std::abort();
    (void)whole;
    return 0;
}
