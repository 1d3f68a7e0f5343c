// ICO: the picture fitted inside 256 x 256 (never enlarged), plus the usual
// smaller sizes 48, 32 and 16 below it, largest first. Entries up to 48 pixels
// are 32-bit DIBs with an all-opaque AND mask (what old readers take); larger
// ones are PNG-compressed, as icons of that size are everywhere.
#include <memory>
#include <new>
#include <vector>

#include "../core/image.h"
#include "../core/transform.h"
#include "encoders.h"

namespace vela {

namespace {

void dib_entry(const Pixels &px, Bytes *out) {
    put32(out, 40);
    put32(out, static_cast<uint32_t>(px.width));
    put32(out, static_cast<uint32_t>(px.height * 2));  // colour rows + mask rows
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    const uint32_t mask_row = ((static_cast<uint32_t>(px.width) + 31) / 32) * 4;
    put32(out, static_cast<uint32_t>(px.width * 4 * px.height) + mask_row * px.height);
    for (int i = 0; i < 4; ++i) put32(out, 0);
    for (int y = px.height - 1; y >= 0; --y) {
        const uint8_t *r = px.row(y);
        for (int x = 0; x < px.width; ++x) {
            out->insert(out->end(), r + 3 * x, r + 3 * x + 3);
            out->push_back(255);
        }
    }
    out->insert(out->end(), static_cast<size_t>(mask_row) * px.height, 0);
}

}  // namespace

bool encode_ico(const Pixels &px, Bytes *out) {
    struct Entry {
        Image img;
        Pixels view;
        Bytes data;
    };
    std::vector<Entry> entries;
    const Size main = fit_size(px.width, px.height, 256, 256);
    const int sides[] = {0, 48, 32, 16};  // 0: the main size
    for (int side : sides) {
        Size s = side ? fit_size(px.width, px.height, side, side) : main;
        if (side && (s.w >= main.w && s.h >= main.h)) continue;  // not smaller than the main entry
        Entry e;
        if (s.w == px.width && s.h == px.height) {
            e.view = px;
        } else {
            if (!e.img.allocate(s.w, s.h) ||
                !reduce_area(px.bits, px.stride, px.width, px.height, e.img.data, e.img.stride, s.w, s.h))
                return false;
            e.view = Pixels{s.w, s.h, e.img.stride, e.img.data};
        }
        entries.push_back(std::move(e));
    }
    for (Entry &e : entries) {
        if (e.view.width > 48 || e.view.height > 48) {
            if (!encode_png(e.view, 9, &e.data)) return false;
        } else {
            dib_entry(e.view, &e.data);
        }
    }
    out->clear();
    put16(out, 0);
    put16(out, 1);  // icon
    put16(out, static_cast<uint32_t>(entries.size()));
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
    for (const Entry &e : entries) {
        out->push_back(static_cast<uint8_t>(e.view.width & 0xFF));  // 256 is written as 0
        out->push_back(static_cast<uint8_t>(e.view.height & 0xFF));
        out->push_back(0);  // no palette
        out->push_back(0);
        put16(out, 1);   // planes
        put16(out, 32);  // bits per pixel
        put32(out, static_cast<uint32_t>(e.data.size()));
        put32(out, offset);
        offset += static_cast<uint32_t>(e.data.size());
    }
    for (const Entry &e : entries) out->insert(out->end(), e.data.begin(), e.data.end());
    return true;
}

}  // namespace vela
