// Several threads decoding different files at once get the same pixels as
// one decode at a time; and the abort and cancel callbacks stop decodes.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "velaimage.h"

using namespace fixtures;

namespace {

struct Made {
    std::string file;
    std::string cmd;  // {src} photo PPM, {out} the file
};

const std::vector<Made> kMade = {
        {"jpeg", "cjpeg -outfile {out} {src}"},
        {"progressive.jpg", "cjpeg -progressive -outfile {out} {src}"},
        {"png", "{convert} {src} PNG24:{out}"},
        {"adam7.png", "{convert} {src} -interlace PNG PNG24:{out}"},
        {"gif", "{convert} {src} -colors 128 {out}"},
        {"bmp", "{convert} {src} BMP3:{out}"},
        {"tif", "{convert} {src} -depth 8 -compress lzw {out}"},
};

// Picture i of kMade at the given size; empty when it could not be made.
std::string make_one(size_t i, int w, int h, const std::string &tag) {
    const std::string f = path(tag + "." + kMade[i].file);
    return sh(command(kMade[i].cmd, photo_ppm(w, h), f)) ? f : std::string();
}

// One picture per decoder.
std::vector<std::string> make_set(int w, int h, const std::string &tag) {
    std::vector<std::string> files;
    for (size_t i = 0; i < kMade.size(); ++i) {
        files.push_back(make_one(i, w, h, tag));
        if (files.back().empty()) return {};
    }
    return files;
}

TEST(Concurrency, ThreadsGetTheSamePixelsAsOneAtATime) {
    const std::vector<std::string> files = make_set(300, 200, "threads");
    ASSERT_EQ(files.size(), 7u);
    std::vector<Decoded> full, small;
    for (const std::string &f : files) {
        full.push_back(decode(f));
        small.push_back(decode(f, 0, 70, 70));
        ASSERT_TRUE(full.back().ok && small.back().ok) << f;
    }
    constexpr int kThreads = 4, kRounds = 3;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r)
                for (size_t i = 0; i < files.size(); ++i) {
                    const size_t k = (i + t) % files.size();  // each thread in a different order
                    const Decoded a = decode(files[k]);
                    const Decoded b = decode(files[k], 0, 70, 70);
                    if (!a.ok || a.px.rgb != full[k].px.rgb) ++mismatches;
                    if (!b.ok || b.px.rgb != small[k].px.rgb) ++mismatches;
                }
        });
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

std::atomic<int> g_calls{0};
std::atomic<int> g_abort_at{0};

uint8_t counting_progress(int32_t, int32_t) {
    const int n = ++g_calls;
    return g_abort_at > 0 && n >= g_abort_at ? 1 : 0;
}
uint8_t cancel_now(uint8_t *flag) {
    *flag = 1;
    return 1;
}

struct Callbacks {
    Callbacks(VelaProgressFunc p, VelaCancelFunc c) { SetViewProgressFunc(p, c, nullptr); }
    ~Callbacks() { SetViewProgressFunc(nullptr, nullptr, nullptr); }
};

class Abort : public testing::TestWithParam<int> {};

// Each decoder polls the callback every band of rows, and stops at the first
// true answer: the call count then ends exactly there.
TEST_P(Abort, TrueAnswerStopsTheDecodeEarly) {
    const std::string file = make_one(static_cast<size_t>(GetParam()), 1600, 1200, "abort");
    ASSERT_FALSE(file.empty());
    SCOPED_TRACE(file);
    Callbacks cb(counting_progress, nullptr);

    g_calls = 0;
    g_abort_at = 0;
    ASSERT_TRUE(decode(file).ok);
    const int polls = g_calls;
    // TIFF bands are whole strips (here 200 rows or so) so no strip is decoded twice.
    EXPECT_GE(polls, 1200 / 256) << "polled too rarely for a 1600x1200 picture";

    // Aborted is a failure with its own reason, never a partial picture.
    g_calls = 0;
    g_abort_at = 3;
    const Decoded full = decode(file);
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.reason, VELA_REASON_ABORTED) << full.detail;
    EXPECT_EQ(g_calls.load(), 3);
    g_calls = 0;
    const Decoded reduced = decode(file, 0, 400, 400);
    EXPECT_FALSE(reduced.ok);
    EXPECT_EQ(reduced.reason, VELA_REASON_ABORTED) << reduced.detail;
    EXPECT_EQ(g_calls.load(), 3);
}

INSTANTIATE_TEST_SUITE_P(Formats, Abort, testing::Range(0, 7));

TEST(Cancel, CancelFlagRefusesToStart) {
    const std::string f = path("cancel.jpg");
    ASSERT_TRUE(sh("cjpeg -outfile " + q(f) + " " + q(photo_ppm(64, 48))));
    {
        Callbacks cb(nullptr, cancel_now);
        const Decoded d = decode(f);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.reason, VELA_REASON_ABORTED);
    }
    EXPECT_TRUE(decode(f).ok);
}

// Each thread reads the reason of its own last call: three threads leave
// three different reasons, then each reads its own back, in lockstep.
TEST(Concurrency, EachThreadKeepsItsOwnReason) {
    const std::string good = path("reason-thread.png"), cut = path("reason-thread-cut.png");
    ASSERT_TRUE(sh(command("{convert} {src} PNG24:{out}", photo_ppm(120, 90), good)));
    std::vector<uint8_t> b = load(good);
    b.resize(b.size() * 6 / 10);
    ASSERT_TRUE(save(cut, b));
    const std::string files[] = {path("no-such-file.png"), cut, good};
    const int expected[] = {VELA_REASON_FILE, VELA_REASON_PARTIAL, VELA_REASON_NONE};
    constexpr int kRounds = 20;
    std::barrier sync(3);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                // The threads take turns at the files, so every reason is set
                // by some thread in every round.
                const int k = (t + r) % 3;
                decode(files[k]);
                sync.arrive_and_wait();  // every thread has left its reason
                if (VelaGetLastError(nullptr, 0) != expected[k]) ++wrong;
                sync.arrive_and_wait();  // and read it before the next round
            }
        });
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
