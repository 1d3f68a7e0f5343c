#include "jpeg_segments.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace vela {

namespace {

bool standalone(int m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD7); }

}  // namespace

bool jpeg_header_segments(const uint8_t *data, size_t size, std::vector<JpegSegment> *out) {
    out->clear();
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    size_t at = 2;
    while (at < size) {
        if (data[at] != 0xFF) return false;
        size_t m = at;
        while (m < size && data[m] == 0xFF) ++m;  // fill bytes
        if (m >= size) return false;
        const int marker = data[m];
        if (marker == 0xDA) return true;  // SOS: the header ends here
        if (marker == 0xD9) return false;  // EOI before any scan
        if (standalone(marker)) {
            at = m + 1;
            continue;
        }
        if (size - m < 3) return false;
        const size_t len = static_cast<size_t>(data[m + 1]) << 8 | data[m + 2];
        if (len < 2 || len > size - (m + 1)) return false;
        JpegSegment s;
        s.marker = static_cast<uint8_t>(marker);
        s.start = m - 1;
        s.payload = m + 3;
        s.payload_size = len - 2;
        s.size = s.payload + s.payload_size - s.start;
        out->push_back(s);
        at = s.payload + s.payload_size;
    }
    return false;
}

bool jpeg_read_header(const std::string &path, std::vector<uint8_t> *out, size_t limit) {
    out->clear();
    std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "rbe"), std::fclose);
    if (!f) return false;
    uint8_t b[4];
    if (std::fread(b, 1, 2, f.get()) != 2 || b[0] != 0xFF || b[1] != 0xD8) return false;
    out->assign(b, b + 2);
    while (out->size() < limit) {
        int c = std::fgetc(f.get());
        if (c != 0xFF) return false;
        int marker;
        do {
            marker = std::fgetc(f.get());
        } while (marker == 0xFF);
        if (marker == EOF || marker == 0xD9) return false;
        out->push_back(0xFF);
        out->push_back(static_cast<uint8_t>(marker));
        if (marker == 0xDA) return true;
        if (standalone(marker)) continue;
        if (std::fread(b, 1, 2, f.get()) != 2) return false;
        const size_t len = static_cast<size_t>(b[0]) << 8 | b[1];
        if (len < 2 || out->size() + len > limit) return false;
        out->push_back(b[0]);
        out->push_back(b[1]);
        const size_t at = out->size();
        out->resize(at + len - 2);
        if (std::fread(out->data() + at, 1, len - 2, f.get()) != len - 2) return false;
    }
    return false;
}

bool segment_is(const uint8_t *data, const JpegSegment &s, uint8_t marker, const char *id, size_t id_len) {
    return s.marker == marker && s.payload_size >= id_len && std::memcmp(data + s.payload, id, id_len) == 0;
}

}  // namespace vela
