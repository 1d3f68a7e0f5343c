// TGA: uncompressed 24-bit true colour (type 2), rows top-down (descriptor bit
// 5), which every reader of the format understands.
#include "encoders.h"

namespace vela {

bool encode_tga(const Pixels &px, Bytes *out) {
    if (px.width > 0xFFFF || px.height > 0xFFFF) return false;  // 16-bit size fields
    out->clear();
    out->reserve(18 + static_cast<size_t>(px.width) * 3 * px.height + 26);
    const uint8_t head[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              static_cast<uint8_t>(px.width), static_cast<uint8_t>(px.width >> 8),
                              static_cast<uint8_t>(px.height), static_cast<uint8_t>(px.height >> 8),
                              24, 0x20};
    out->insert(out->end(), head, head + 18);
    for (int y = 0; y < px.height; ++y) {
        const uint8_t *r = px.row(y);
        out->insert(out->end(), r, r + static_cast<size_t>(px.width) * 3);  // TGA stores BGR too
    }
    // The version 2 footer: no extension or developer area.
    put32(out, 0);
    put32(out, 0);
    static const char sig[] = "TRUEVISION-XFILE.";
    out->insert(out->end(), sig, sig + sizeof sig);  // with its terminating NUL
    return true;
}

}  // namespace vela
