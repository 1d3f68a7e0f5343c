// The transition effects on small frames: the table, the geometry, what every
// effect shows from frame to frame, the directions, the fade's bytes, and
// that per-pixel work doesn't depend on the number of threads.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <random>
#include <set>

#include "slideshow/TransitionPlayer.h"
#include "slideshow/Transitions.h"

using namespace Transitions;

namespace {

// Old picture black; the new one in random colours, none of them black, so a
// pixel is "new" exactly when it holds the new frame's value at its place.
QImage randomFrame(int w, int h, uint32_t seed) {
    QImage img(w, h, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) row[x] = 0xff000000u | (rng() & 0xffffffu) | 0x010101u;
    }
    return img;
}

QImage black(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::black);
    return img;
}

double newShare(const QImage &vis, const QImage &frame) {
    int64_t same = 0;
    for (int y = 0; y < vis.height(); ++y) {
        const QRgb *a = reinterpret_cast<const QRgb *>(vis.constScanLine(y));
        const QRgb *b = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        for (int x = 0; x < vis.width(); ++x) same += a[x] == b[x];
    }
    return double(same) / (int64_t(vis.width()) * vis.height());
}

bool isOld(const QImage &vis, int x, int y) { return (vis.pixel(x, y) & 0xffffffu) == 0; }

// The progress values of a transition, as the player makes them.
std::vector<int> progressValues(int effect) {
    std::vector<int> v;
    const int step = StepFor(effect);
    for (int p = 0; p < 100;) v.push_back(p = std::min(100, p + step));
    return v;
}

// The parameter values an effect looks at.
std::vector<TChoice> choicesOf(int effect) {
    std::vector<TChoice> out;
    const TEffectInfo *e = Effect(effect);
    const int n = e->Param == puDirection ? 4 : e->Param == puAxis ? 2 : e->Param == puVariant ? 6 : 1;
    for (int i = 0; i < n; ++i) {
        TChoice c;
        c.Effect = effect;
        c.Direction = e->Param == puAxis ? i * 2 : (e->Param == puDirection ? i : 0);
        c.Variant = e->Param == puVariant ? i : 0;
        c.Seed = 7 + i;
        out.push_back(c);
    }
    return out;
}

bool clipFamily(int effect) {
    const TFamily f = Effect(effect)->Family;
    return f != fmPixel && f != fmMoving;
}

}  // namespace

TEST(Transitions, TableHas51EffectsInOrderWithTheirParameters) {
    // The parameter column, effect 1 to 51: - none, D direction, A axis, V variant.
    const std::string expected = "-DAADDD---A-DDDADAAD----DDVDD--DA--D-DAD---ADA-A---";
    ASSERT_EQ(expected.size(), size_t(kEffectCount));
    std::set<QString> names;
    std::set<int> families;
    for (int n = 1; n <= kEffectCount; ++n) {
        const TEffectInfo *e = Effect(n);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Number, n);
        const char use = e->Param == puNone ? '-' : e->Param == puDirection ? 'D' : e->Param == puAxis ? 'A' : 'V';
        EXPECT_EQ(use, expected[n - 1]) << "effect " << n;
        names.insert(EffectName(n));
        families.insert(e->Family);
    }
    EXPECT_EQ(names.size(), size_t(kEffectCount));
    EXPECT_EQ(families.size(), 9u);
    EXPECT_EQ(Effect(0), nullptr);
    EXPECT_EQ(Effect(52), nullptr);
    EXPECT_EQ(EffectName(1), QStringLiteral("淡入淡出"));
    EXPECT_EQ(EffectName(2), QStringLiteral("向对侧拉幕"));
    EXPECT_EQ(EffectName(22), QStringLiteral("中心圆形收缩"));
    EXPECT_EQ(EffectName(47), QStringLiteral("星爆式(逆时针)"));
    EXPECT_EQ(EffectName(50), QStringLiteral("溶解"));
    EXPECT_EQ(EffectName(51), QStringLiteral("渐变马赛克"));
}

TEST(Transitions, GeometryAndRounding) {
    EXPECT_EQ(MulDiv(5, 1, 2), 3);  // halves away from zero
    EXPECT_EQ(MulDiv(-5, 1, 2), -3);
    EXPECT_EQ(MulDiv(7, 1, 3), 2);
    EXPECT_EQ(MulDiv(1 << 30, 4, 8), 1 << 29);  // the product needs 64 bits
    EXPECT_EQ(MulDiv(3, 4, 0), 0);
    struct Row {
        int w, h, p, s, rx, ry, unit;
    } rows[] = {
        {1920, 1080, 1, 3, 19, 11, 64},     // 19.2 -> 19; 19 x 1080 / 1920 = 10.69 -> 11
        {1920, 1080, 50, 3, 960, 540, 64},
        {1920, 1080, 99, 1, 1901, 1069, 21},  // 1900.8 -> 1901; unit 21.3 -> 21
        {1080, 1920, 50, 3, 540, 960, 64},    // portrait: the height leads
        {1080, 1920, 99, 3, 1069, 1901, 64},
        {64, 48, 100, 3, 64, 48, 2},
    };
    for (const Row &r : rows) {
        const TGeometry g = Geometry(r.w, r.h, r.p, r.s);
        EXPECT_EQ(g.RevealX, r.rx) << r.w << "x" << r.h << " p" << r.p;
        EXPECT_EQ(g.RevealY, r.ry) << r.w << "x" << r.h << " p" << r.p;
        EXPECT_EQ(g.Unit, r.unit) << r.w << "x" << r.h << " s" << r.s;
    }
}

// Every effect with every parameter value it uses, on a landscape and a
// portrait frame: the clip families never take new pixels back, show at
// least 90 percent of the new picture just before the end and something in
// between at the middle; every effect ends on the new picture exactly.
TEST(Transitions, EveryEffectRevealsAndEndsOnTheNewPicture) {
    for (QSize size : {QSize(64, 48), QSize(48, 64)}) {
        const QImage frame = randomFrame(size.width(), size.height(), 3);
        for (int n = 1; n <= kEffectCount; ++n)
            for (const TChoice &c : choicesOf(n)) {
                SCOPED_TRACE(testing::Message() << "effect " << n << " direction " << c.Direction << " variant "
                                                << c.Variant << " size " << size.width() << "x" << size.height());
                QImage vis = black(size.width(), size.height());
                TTransition t(&vis, frame, c, 1);
                double last = 0;
                for (int p : progressValues(n)) {
                    t.Frame(p, StepFor(n));
                    const double share = newShare(vis, frame);
                    if (clipFamily(n)) {
                        EXPECT_GE(share, last) << "p " << p;
                        if (p == 99) {
                            EXPECT_GE(share, 0.90);
                        }
                        if (p == 51) {
                            EXPECT_GT(share, 0.05);
                            EXPECT_LT(share, 0.97);
                        }
                    }
                    last = share;
                }
                EXPECT_EQ(vis, frame);
            }
    }
}

TEST(Transitions, PlayerMakesTheProgressValues) {
    const QImage frame = randomFrame(16, 12, 1);
    for (int effect : {int(efFade), int(efCurtain), int(efMosaic)}) {
        QImage vis = black(16, 12);
        TTransitionPlayer player;
        player.PaceMs = 0;
        QSignalSpy frames(&player, &TTransitionPlayer::FrameDrawn);
        QSignalSpy done(&player, &TTransitionPlayer::Finished);
        TChoice c;
        c.Effect = effect;
        player.Start(&vis, frame, c, kAnimStep, nullptr);
        EXPECT_TRUE(player.Animating());
        ASSERT_TRUE(done.wait(5000));
        std::vector<int> got;
        for (const auto &a : frames) got.push_back(a.at(0).toInt());
        EXPECT_EQ(got, progressValues(effect));
        EXPECT_EQ(got.size(), effect == efFade ? 100u : 34u);
        EXPECT_TRUE(done.at(0).at(0).toBool());
        EXPECT_FALSE(player.Animating());
        EXPECT_EQ(vis, frame);
    }
}

TEST(Transitions, StopEndsBeforeTheNextFrame) {
    const QImage frame = randomFrame(32, 24, 1);
    QImage vis = black(32, 24);
    TTransitionPlayer player;
    player.PaceMs = 0;
    QSignalSpy done(&player, &TTransitionPlayer::Finished);
    QSignalSpy frames(&player, &TTransitionPlayer::FrameDrawn);
    QList<int> seen;
    QObject::connect(&player, &TTransitionPlayer::FrameDrawn, &player, [&](int p) {
        seen.append(p);
        if (p == 30) player.Stop();
    });
    TChoice c;
    c.Effect = efCurtain;
    player.Start(&vis, frame, c, kAnimStep, nullptr);
    ASSERT_TRUE(done.wait(5000));
    const QImage atStop = vis;
    frames.clear();
    EXPECT_FALSE(frames.wait(100));  // frames come back to back: one would have been drawn
    EXPECT_EQ(seen.last(), 30);
    EXPECT_EQ(done.count(), 1);
    EXPECT_FALSE(done.at(0).at(0).toBool());
    EXPECT_FALSE(player.Animating());
    EXPECT_EQ(vis, atStop);
    EXPECT_NE(vis, frame);
}

// At 30 percent the entering edge shows the new picture and the far edge
// still the old one (effect 7: the named corner and the opposite one).
TEST(Transitions, DirectionalEffectsEnterFromTheirEdge) {
    const int W = 80, H = 60;
    const QImage frame = randomFrame(W, H, 5);
    for (int n : {2, 5, 7, 14, 17, 36, 38})
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE(testing::Message() << "effect " << n << " direction " << d);
            QImage vis = black(W, H);
            TChoice c;
            c.Effect = n;
            c.Direction = d;
            TTransition t(&vis, frame, c, 1);
            for (int p : progressValues(n))
                if (p <= 30) t.Frame(p, StepFor(n));
            QPoint entering, far;
            if (n == 7) {
                const QPoint corners[4] = {{0, 0}, {0, H - 1}, {W - 1, H - 1}, {W - 1, 0}};
                entering = corners[d];
                far = corners[(d + 2) % 4];
            } else {
                const QPoint edges[4] = {{0, H / 2}, {W - 1, H / 2}, {W / 2, 0}, {W / 2, H - 1}};
                entering = edges[d];
                far = edges[d ^ 1];
            }
            EXPECT_FALSE(isOld(vis, entering.x(), entering.y()));
            EXPECT_TRUE(isOld(vis, far.x(), far.y()));
        }
}

TEST(Transitions, ZoomOutShowsTheCentreFromTheFirstFrame) {
    const QImage frame = randomFrame(80, 60, 9);
    QImage vis = black(80, 60);
    TChoice c;
    c.Effect = efZoomOut;
    TTransition t(&vis, frame, c, 1);
    t.Frame(3, 3);
    EXPECT_EQ(vis.pixel(40, 30), frame.pixel(40, 30));
}

// The blend as the effect defines it, from one visible value: weights
// (100 - p) x 256 / 100 and p x 256 / 100, integer division by 256.
TEST(Transitions, FadeBytes) {
    struct Row {
        int p;
        QRgb visible, frame, expected;
    } rows[] = {
        {1, qRgb(255, 200, 10), qRgb(128, 0, 250), qRgb(253, 197, 11)},
        {50, qRgb(255, 200, 10), qRgb(128, 0, 250), qRgb(191, 100, 130)},
        {99, qRgb(255, 200, 10), qRgb(128, 0, 250), qRgb(128, 1, 247)},
        // Weights that sum to 255: white over white dims a step.
        {10, qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(254, 254, 254)},
    };
    for (const Row &r : rows) {
        QImage vis(3, 2, QImage::Format_RGB32);
        vis.fill(r.visible);
        QImage frame(3, 2, QImage::Format_RGB32);
        frame.fill(r.frame);
        TChoice c;
        c.Effect = efFade;
        TTransition t(&vis, frame, c, 1);
        t.Frame(r.p, 1);
        EXPECT_EQ(vis.pixel(1, 1), r.expected) << "p " << r.p << " got " << std::hex << vis.pixel(1, 1);
    }
}

TEST(Transitions, DissolveGrowsAndCopiesAOneRowFrameWhole) {
    const QImage frame = randomFrame(40, 30, 2);
    QImage vis = black(40, 30);
    TChoice c;
    c.Effect = efDissolve;
    TTransition t(&vis, frame, c, 1);
    QImage before = vis;
    for (int p = 3; p < 100; p += 3) {
        t.Frame(p, 3);
        // Every pixel that was new stays new.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                if (before.pixel(x, y) == frame.pixel(x, y)) {
                    ASSERT_EQ(vis.pixel(x, y), frame.pixel(x, y));
                }
        before = vis;
    }
    const double share = newShare(vis, frame);
    EXPECT_GT(share, 0.9);
    EXPECT_LT(share, 1.0);

    const QImage row = randomFrame(50, 1, 4);
    QImage vrow = black(50, 1);
    TTransition one(&vrow, row, c, 1);
    one.Frame(3, 3);
    EXPECT_EQ(vrow, row);
}

TEST(Transitions, MosaicBlocksTakeTheirCentreColour) {
    const QImage old = randomFrame(400, 300, 8);
    const QImage frame = randomFrame(400, 300, 9);
    TChoice c;
    c.Effect = efMosaic;
    {
        // Side round(700 x 40 x 3 / 10000) = 8: the old picture coarsens.
        QImage vis = old;
        TTransition t(&vis, frame, c, 1);
        t.Frame(10, 3);
        for (int y = 8; y < 16; ++y)
            for (int x = 16; x < 24; ++x) EXPECT_EQ(vis.pixel(x, y), old.pixel(20, 12));
    }
    {
        // Past the middle the new picture sharpens: side round(700 x 30 x 3 / 10000) = 6.
        QImage vis = old;
        TTransition t(&vis, frame, c, 1);
        t.Frame(80, 3);
        EXPECT_EQ(vis.pixel(7, 7), frame.pixel(9, 9));
    }
    {
        // Blocks below 2 pixels leave the picture alone.
        QImage vis = old.copy(0, 0, 64, 48);
        const QImage small = vis;
        TTransition t(&vis, frame.copy(0, 0, 64, 48), c, 1);
        t.Frame(10, 3);  // round(112 x 40 x 3 / 10000) = 1
        EXPECT_EQ(vis, small);
    }
}

// The per-pixel and moving routines give the same frames on one thread and on three.
TEST(Transitions, ResultsDoNotDependOnTheThreadCount) {
    const QImage old = randomFrame(97, 61, 10);
    const QImage frame = randomFrame(97, 61, 11);
    for (int n : {int(efFade), int(efRoll), int(efZoomOut), int(efPush), int(efDissolve), int(efMosaic), 21, 37})
        for (int d : {0, 3}) {
            TChoice c;
            c.Effect = n;
            c.Direction = d;
            QImage a = old, b = old;
            TTransition ta(&a, frame, c, 1), tb(&b, frame, c, 3);
            for (int p : progressValues(n)) {
                ta.Frame(p, StepFor(n));
                tb.Frame(p, StepFor(n));
                ASSERT_EQ(a, b) << "effect " << n << " p " << p;
            }
        }
}
