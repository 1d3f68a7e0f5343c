// The animation entry points (VelaAnim*): every frame they compose equals the
// single-frame decode of that frame, whatever the disposal, transparency or
// interlace; the looping block is read; a cut frame shows what decoded; and a
// handle's memory does not grow with the number of frames played.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gif_writer.h"
#include "support/fixtures.h"
#include "velaimage.h"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's allocator keeps its own books (mallinfo2 sees none of them).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

using namespace fixtures;
using gif_writer::Animation;
using gif_writer::Colour;
using gif_writer::Frame;

namespace {

std::u16string u16(const std::string &s) { return std::u16string(s.begin(), s.end()); }

struct Bitmap {
    VelaBitmap bmp{};
    std::vector<uint8_t> bits;
    Bitmap() {
        bmp.struct_size = sizeof bmp;
        bmp.owner = this;
        bmp.resize = [](VelaBitmap *self, int32_t w, int32_t h) -> uint8_t * {
            Bitmap *me = static_cast<Bitmap *>(self->owner);
            const size_t stride = (static_cast<size_t>(w > 0 ? w : 0) * 3 + 3) & ~size_t{3};
            me->bits.assign(stride * static_cast<size_t>(h > 0 ? h : 0), 0xCD);
            self->width = w;
            self->height = h;
            self->stride = static_cast<int32_t>(stride);
            self->bits = me->bits.data();
            return self->bits;
        };
    }
    Pixels pixels() const {
        Pixels p;
        p.w = bmp.width;
        p.h = bmp.height;
        p.rgb.resize(static_cast<size_t>(p.w) * p.h * 3);
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                const uint8_t *s = bmp.bits + static_cast<size_t>(y) * bmp.stride + x * 3;
                uint8_t *o = &p.rgb[(static_cast<size_t>(y) * p.w + x) * 3];
                o[0] = s[2];
                o[1] = s[1];
                o[2] = s[0];
            }
        return p;
    }
};

struct Handle {
    VelaAnimation *a = nullptr;
    Handle(const std::string &file, int bw = 0, int bh = 0) : a(VelaAnimOpen(u16(file).c_str(), bw, bh)) {}
    ~Handle() { VelaAnimClose(a); }
};

std::vector<Colour> palette(int n, int seed) {
    std::vector<Colour> c(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        c[static_cast<size_t>(i)] = Colour{uint8_t(i * 37 + seed), uint8_t(i * 91 + 3 * seed), uint8_t(i * 151 + 7 * seed)};
    return c;
}

// A frame of deterministic noise over `colours` indices; every 5th pixel is
// the transparent index when there is one.
Frame noise(int l, int t, int w, int h, int disposal, int transparent, int seed, int colours = 256) {
    Frame f;
    f.left = l;
    f.top = t;
    f.width = w;
    f.height = h;
    f.disposal = disposal;
    f.transparent = transparent;
    f.delay_cs = 4 + seed;
    f.indices.resize(static_cast<size_t>(w) * h);
    uint32_t s = 2654435761u * static_cast<uint32_t>(seed + 1);
    for (size_t i = 0; i < f.indices.size(); ++i) {
        s = s * 1664525u + 1013904223u;
        f.indices[i] = static_cast<uint8_t>((s >> 24) % static_cast<uint32_t>(colours));
        if (transparent >= 0 && i % 5 == 0) f.indices[i] = static_cast<uint8_t>(transparent);
    }
    return f;
}

// Every disposal after every kind of frame, transparency over each, an
// interlaced frame, a local colour table, a frame reaching past the screen.
Animation disposals_gif() {
    Animation a;
    a.width = 48;
    a.height = 32;
    a.global = palette(256, 0);
    a.repeats = 0;
    a.frames.push_back(noise(0, 0, 48, 32, 1, -1, 0));             // leave
    a.frames.push_back(noise(4, 3, 20, 14, 3, 7, 1));              // restore previous, transparent
    a.frames.push_back(noise(10, 8, 25, 17, 2, 9, 2));             // restore background
    a.frames.push_back(noise(30, 20, 30, 20, 0, 3, 3));            // past the right and bottom edges
    Frame inter = noise(2, 1, 37, 29, 3, 5, 4);                    // interlaced, restore previous
    inter.interlace = true;
    a.frames.push_back(inter);
    Frame local = noise(6, 6, 16, 16, 2, 1, 5, 16);                // local table, background
    local.local = palette(16, 77);
    a.frames.push_back(local);
    a.frames.push_back(noise(0, 0, 48, 32, 0, 11, 6));             // transparent over the cleared area
    return a;
}

void expect_every_frame_matches(const std::string &file, int frames, int bw, int bh) {
    Handle h(file, bw, bh);
    ASSERT_NE(h.a, nullptr);
    int32_t count = 0;
    ASSERT_TRUE(VelaAnimGetInfo(h.a, &count, nullptr, nullptr, nullptr));
    ASSERT_EQ(count, frames);
    // Twice round: the second loop must start from a cleared screen.
    for (int n = 0; n < 2 * frames; ++n) {
        const int k = n % frames;
        Bitmap b;
        int32_t index = -1, delay = -1;
        ASSERT_TRUE(VelaAnimNext(h.a, &b.bmp, &index, &delay)) << "step " << n;
        EXPECT_EQ(index, k);
        const Decoded want = decode(file, k, bw, bh);
        ASSERT_TRUE(want.ok);
        EXPECT_EQ(max_diff(b.pixels(), want.px), 0) << file << " frame " << k << " bound " << bw << "x" << bh;
    }
}

TEST(Animation, EveryFrameEqualsTheSingleFrameDecode) {
    const std::string own = path("anim-disposals.gif");
    std::string err;
    ASSERT_TRUE(gif_writer::write(own, disposals_gif(), &err)) << err;
    // The same kinds of frame as another encoder writes them, interlaced.
    const std::string other = path("anim-disposals-interlaced.gif");
    ASSERT_TRUE(sh(std::string(kConvert) +
                   " -size 60x40 xc:none -fill red -draw 'rectangle 5,5 30,30' "
                   "\\( -size 20x20 xc:blue -repage +30+10 \\) "
                   "\\( -size 30x10 xc:green -repage +5+25 -dispose Background \\) "
                   "\\( -size 10x10 xc:yellow -repage +40+0 -dispose Previous \\) "
                   "\\( -size 15x15 xc:none -fill black -draw 'circle 7,7 7,2' -repage +2+2 \\) "
                   "-interlace GIF -loop 0 " + q(other)));
    expect_every_frame_matches(own, 7, 0, 0);
    expect_every_frame_matches(own, 7, 23, 30);  // reduced, as the viewer plays on a small screen
    expect_every_frame_matches(other, 5, 0, 0);
}

TEST(Animation, DelaysInfoAndRewind) {
    const std::string file = path("anim-info.gif");
    Animation a = disposals_gif();
    ASSERT_TRUE(gif_writer::write(file, a));
    Handle h(file, 24, 24);
    ASSERT_NE(h.a, nullptr);
    int32_t frames = 0, loops = -1, w = 0, hh = 0;
    ASSERT_TRUE(VelaAnimGetInfo(h.a, &frames, &loops, &w, &hh));
    EXPECT_EQ(frames, 7);
    EXPECT_EQ(loops, 0);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(hh, 32);

    Bitmap first, b;
    int32_t index = 0, delay = 0;
    ASSERT_TRUE(VelaAnimNext(h.a, &first.bmp, &index, &delay));
    EXPECT_EQ(delay, 40);
    EXPECT_EQ(first.bmp.width, 24);
    EXPECT_EQ(first.bmp.height, 16);
    ASSERT_TRUE(VelaAnimNext(h.a, nullptr, &index, &delay));  // composed, not written
    EXPECT_EQ(index, 1);
    EXPECT_EQ(delay, 50);
    ASSERT_TRUE(VelaAnimNext(h.a, &b.bmp, &index, &delay));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(max_diff(b.pixels(), decode(file, 2, 24, 24).px), 0);  // frame 1 was composed under it
    ASSERT_TRUE(VelaAnimRewind(h.a));
    ASSERT_TRUE(VelaAnimNext(h.a, &b.bmp, &index, &delay));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(max_diff(b.pixels(), first.pixels()), 0);
}

TEST(Animation, LoopCountFromTheLoopingBlock) {
    struct Row {
        const char *name;
        int repeats;  // -1: no block
        int plays;
    };
    const Row rows[] = {
        {"no-block-plays-once", -1, 1},
        {"count-0-forever", 0, 0},
        {"count-1-plays-twice", 1, 2},
        {"count-65535", 65535, 65536},
    };
    for (const Row &r : rows) {
        Animation a;
        a.width = a.height = 4;
        a.global = palette(2, 0);
        a.repeats = r.repeats;
        a.frames = {noise(0, 0, 4, 4, 0, -1, 0, 2), noise(0, 0, 4, 4, 0, -1, 1, 2)};
        const std::string file = path(std::string("loop-") + r.name + ".gif");
        ASSERT_TRUE(gif_writer::write(file, a));
        Handle h(file);
        ASSERT_NE(h.a, nullptr) << r.name;
        int32_t plays = -1;
        ASSERT_TRUE(VelaAnimGetInfo(h.a, nullptr, &plays, nullptr, nullptr));
        EXPECT_EQ(plays, r.plays) << r.name;
    }
}

// A file cut inside a frame's pixel data shows the rows that decoded and grey
// below them, in the single-frame decode and in the animator, and the frame
// counts.
TEST(Animation, CutFrameShowsWhatDecoded) {
    Animation a;
    a.width = 64;
    a.height = 64;
    a.global = palette(2, 0);
    a.global[0] = Colour{255, 0, 0};
    a.global[1] = Colour{0, 0, 255};
    Frame red = noise(0, 0, 64, 64, 1, -1, 0, 1);  // all index 0
    a.frames = {red, noise(0, 0, 64, 64, 1, -1, 1, 2)};
    const std::string whole = path("cut-whole.gif");
    ASSERT_TRUE(gif_writer::write(whole, a));
    std::vector<uint8_t> bytes = load(whole);
    // The same file with frame 0 only, less its trailer: where frame 1 begins.
    Animation one = a;
    one.frames.resize(1);
    ASSERT_TRUE(gif_writer::write(path("cut-one.gif"), one));
    const size_t second = load(path("cut-one.gif")).size() - 1;
    // Inside the second sub-block of frame 1's pixel data (giflib takes data
    // a whole sub-block of up to 255 bytes at a time): the first one decodes.
    ASSERT_LT(second + 400, bytes.size());
    bytes.resize(second + 400);
    const std::string cut = path("cut-in-frame-1.gif");
    ASSERT_TRUE(save(cut, bytes));

    const Decoded full = decode(whole, 1);
    const Decoded d = decode(cut, 1);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.frame, 1);
    EXPECT_EQ(d.frames, 2);
    EXPECT_EQ(d.reason, VELA_REASON_PARTIAL) << d.detail;
    EXPECT_EQ(decode(cut, 0).reason, VELA_REASON_NONE);  // frame 0 is whole
    EXPECT_EQ(0, std::memcmp(d.px.rgb.data(), full.px.rgb.data(), 64 * 3 * 4)) << "the first rows decoded";
    for (int x : {0, 63}) {
        const uint8_t *last = d.px.at(x, 63);
        EXPECT_EQ(last[0], 0x80);
        EXPECT_EQ(last[1], 0x80);
        EXPECT_EQ(last[2], 0x80);
    }

    Handle h(cut);
    ASSERT_NE(h.a, nullptr);
    int32_t frames = 0;
    ASSERT_TRUE(VelaAnimGetInfo(h.a, &frames, nullptr, nullptr, nullptr));
    EXPECT_EQ(frames, 2);
    for (int k : {0, 1, 0}) {
        Bitmap b;
        int32_t index = -1, delay = 0;
        ASSERT_TRUE(VelaAnimNext(h.a, &b.bmp, &index, &delay));
        EXPECT_EQ(VelaGetLastError(nullptr, 0), k == 1 ? VELA_REASON_PARTIAL : VELA_REASON_NONE) << "frame " << k;
        EXPECT_EQ(index, k);
        EXPECT_EQ(max_diff(b.pixels(), decode(cut, k).px), 0) << "frame " << k;
    }
}

TEST(Animation, RefusesWhatItCannotPlay) {
    const std::string png = path("still.png");
    ASSERT_TRUE(sh(std::string(kConvert) + " -size 8x8 xc:red " + q(png)));
    const std::string header_only = path("header-only.gif");
    ASSERT_TRUE(save(header_only, {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0, 0x3B}));
    const std::pair<std::string, int> rows[] = {
        {png, VELA_REASON_UNSUPPORTED},
        {header_only, VELA_REASON_UNSUPPORTED},  // no frame to play
        {path("missing.gif"), VELA_REASON_FILE},
    };
    for (const auto &[f, reason] : rows) {
        VelaAnimation *a = VelaAnimOpen(u16(f).c_str(), 0, 0);
        EXPECT_EQ(a, nullptr) << f;
        EXPECT_EQ(VelaGetLastError(nullptr, 0), reason) << f;
        VelaAnimClose(a);
    }
    EXPECT_FALSE(VelaAnimNext(nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(VelaAnimRewind(nullptr));
    EXPECT_FALSE(VelaAnimGetInfo(nullptr, nullptr, nullptr, nullptr, nullptr));
}

size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// A long loop costs the same memory as a short one: nothing is kept per frame
// (giflib itself keeps a record per image, with a copy of its colour table,
// until the file is closed).
TEST(Animation, MemoryDoesNotGrowWithFramesPlayed) {
    Animation a;
    a.width = 32;
    a.height = 32;
    a.global = palette(2, 0);
    a.repeats = 0;
    for (int i = 0; i < 3000; ++i) {
        Frame f = noise(i % 16, i % 8, 16, 16, 3, -1, i % 7, 256);
        f.local = palette(256, i);  // 768 bytes of colours each
        a.frames.push_back(f);
    }
    const std::string file = path("anim-3000-frames.gif");
    ASSERT_TRUE(gif_writer::write(file, a));

    const size_t before_open = heap_in_use();
    Handle h(file);
    ASSERT_NE(h.a, nullptr);
    Bitmap b;
    int32_t index = 0, delay = 0;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(VelaAnimNext(h.a, &b.bmp, &index, &delay));
    const size_t after_100 = heap_in_use();
    for (int i = 100; i < 3000; ++i) ASSERT_TRUE(VelaAnimNext(h.a, &b.bmp, &index, &delay));
    EXPECT_EQ(index, 2999);
    const size_t after_3000 = heap_in_use();
    // The handle holds the screen, a saved area, a read buffer: well under 256 KB.
    EXPECT_LT(after_100 - before_open, 256u * 1024);
    EXPECT_LT(after_3000 > after_100 ? after_3000 - after_100 : 0, 16u * 1024);
}

// Calls on one handle from two threads are serialised: each frame still comes
// out whole and in order.
TEST(Animation, OneHandleFromTwoThreads) {
    const std::string file = path("anim-threads.gif");
    ASSERT_TRUE(gif_writer::write(file, disposals_gif()));
    std::vector<Pixels> want;
    for (int k = 0; k < 7; ++k) want.push_back(decode(file, k).px);
    Handle h(file);
    ASSERT_NE(h.a, nullptr);
    std::atomic<int> wrong{0}, failed{0};
    auto play = [&] {
        for (int i = 0; i < 70; ++i) {
            Bitmap b;
            int32_t index = -1, delay = 0;
            if (!VelaAnimNext(h.a, &b.bmp, &index, &delay)) {
                ++failed;
                continue;
            }
            if (index < 0 || index >= 7 || max_diff(b.pixels(), want[static_cast<size_t>(index)]) != 0) ++wrong;
        }
    };
    std::thread t1(play), t2(play);
    t1.join();
    t2.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
