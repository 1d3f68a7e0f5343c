// The marker segments of a JPEG header (everything before the first SOS), for
// the writers that carry metadata over and the lossless rotation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vela {

struct JpegSegment {
    uint8_t marker = 0;       // 0xE1 for APP1...
    size_t start = 0;         // offset of the 0xFF of the marker
    size_t size = 0;          // whole segment: marker, length field and payload
    size_t payload = 0;       // offset of the payload (after the length field)
    size_t payload_size = 0;
};

// Lists the segments of data[0, size) from after SOI up to the first SOS (not
// included). Every length is checked against the data. False when the data
// doesn't start with SOI or a segment runs past the end before any SOS.
bool jpeg_header_segments(const uint8_t *data, size_t size, std::vector<JpegSegment> *out);

// Reads the header of the JPEG file at `path` (SOI up to, not including, the
// first SOS; at most `limit` bytes) into `out`. False when it is no JPEG.
bool jpeg_read_header(const std::string &path, std::vector<uint8_t> *out, size_t limit = 16u << 20);

// True when the segment's payload starts with the given identifier bytes.
bool segment_is(const uint8_t *data, const JpegSegment &s, uint8_t marker, const char *id, size_t id_len);

}  // namespace vela
