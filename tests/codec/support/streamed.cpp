#include "streamed.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/decoder.h"
#include "core/source.h"
#include "core/transform.h"

using fixtures::Pixels;

namespace streamed {

bool run_decoder(const std::string &file, int bw, int bh, vela::Output &out) {
    vela::Source src;
    if (!src.open(file)) return false;
    const vela::Decoder *dec = vela::find_decoder(src);
    vela::DecodeRequest req;
    req.bound_w = bw;
    req.bound_h = bh;
    vela::DecodeInfo info;
    return dec && dec->decode(src, req, out, info) && out.allocated() && out.finish_rows();
}

Pixels full_then_reduced(const std::string &file, int bw, int bh, bool *partial) {
    vela::Output full(nullptr, 0, 0);
    EXPECT_TRUE(run_decoder(file, 0, 0, full)) << file;
    if (partial) *partial = full.partial();
    vela::Image &img = full.image();
    const int o = full.orientation();
    const bool swap = vela::swaps_sides(o);
    const vela::Size want = vela::fit_size(swap ? img.height : img.width, swap ? img.width : img.height, bw, bh);
    const vela::Size stored = swap ? vela::Size{want.h, want.w} : want;
    vela::Image small;
    EXPECT_TRUE(small.allocate(stored.w, stored.h));
    EXPECT_TRUE(vela::reduce_area(img.data, img.stride, img.width, img.height, small.data, small.stride,
                                  stored.w, stored.h));
    vela::Image up;
    EXPECT_TRUE(up.allocate(want.w, want.h));
    vela::orient_copy(small.data, small.stride, small.width, small.height, o, up.data, up.stride);
    Pixels px;
    px.w = want.w;
    px.h = want.h;
    for (int y = 0; y < want.h; ++y)
        for (int x = 0; x < want.w; ++x) {
            const uint8_t *s = up.row(y) + 3 * x;
            px.rgb.insert(px.rgb.end(), {s[2], s[1], s[0]});
        }
    return px;
}

bool streams(const std::string &file, int bw, int bh) {
    vela::Output out(nullptr, bw, bh);
    return run_decoder(file, bw, bh, out) && out.streamed();
}

std::string command_output(const std::string &cmd) {
    std::string text;
    if (FILE *p = popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) text += buf;
        pclose(p);
    }
    return text;
}

}  // namespace streamed
