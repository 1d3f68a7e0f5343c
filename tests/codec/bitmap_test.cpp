// The caller's bitmap: a resize callback that can't give memory, or answers
// with less than asked, makes every decoder fail cleanly; a struct_size
// smaller than the library's VelaBitmap is refused before anything is touched.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "velaimage.h"

using namespace fixtures;

namespace {

struct Refusing {
    VelaBitmap bmp{};
    std::vector<uint8_t> small;
    explicit Refusing(bool lie) {
        bmp.struct_size = sizeof bmp;
        bmp.owner = this;
        bmp.resize = lie ? +[](VelaBitmap *self, int32_t w, int32_t h) -> uint8_t * {
            // Claims the size but its rows are too short.
            Refusing *me = static_cast<Refusing *>(self->owner);
            me->small.assign(static_cast<size_t>(w) * h, 0);
            self->width = w;
            self->height = h;
            self->stride = w;
            self->bits = me->small.data();
            return self->bits;
        } : +[](VelaBitmap *self, int32_t, int32_t) -> uint8_t * {
            self->width = self->height = self->stride = 0;
            self->bits = nullptr;
            return nullptr;
        };
    }
};

TEST(CallerBitmap, RefusedOrShortBitmapFailsEveryDecoder) {
    const std::string src = photo_ppm(40, 30);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"bitmap.jpg", "cjpeg -outfile {out} {src}"},
        {"bitmap.png", "{convert} {src} PNG24:{out}"},
        {"bitmap.gif", "{convert} {src} {out}"},
        {"bitmap.bmp", "{convert} {src} BMP3:{out}"},
        {"bitmap.tif", "{convert} {src} {out}"},
    };
    for (const auto &[name, cmd] : files) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(sh(command(cmd, src, path(name))));
        const std::string p = path(name);
        const std::u16string file(p.begin(), p.end());
        for (bool lie : {false, true}) {
            Refusing r(lie);
            int32_t frame = 0;
            EXPECT_EQ(MyLoadImgFile(&r.bmp, file.c_str(), &frame, nullptr, nullptr, nullptr, 1), 0);
            EXPECT_EQ(VelaGetLastError(nullptr, 0), VELA_REASON_NO_MEMORY);
            EXPECT_EQ(MyLoadImgFileByWH(&r.bmp, file.c_str(), 20, 20, &frame, nullptr, nullptr, nullptr), 0);
            EXPECT_EQ(VelaGetLastError(nullptr, 0), VELA_REASON_NO_MEMORY);
        }
    }
}

// A bitmap that counts the calls of its resize callback.
struct Counting {
    VelaBitmap bmp{};
    std::vector<uint8_t> bits;
    int resizes = 0;
    explicit Counting(uint32_t struct_size) {
        bmp.struct_size = struct_size;
        bmp.owner = this;
        bmp.resize = [](VelaBitmap *self, int32_t w, int32_t h) -> uint8_t * {
            Counting *me = static_cast<Counting *>(self->owner);
            ++me->resizes;
            me->bits.assign(static_cast<size_t>(w > 0 ? w : 0) * 3 * (h > 0 ? h : 0) + 1, 0);
            self->width = w;
            self->height = h;
            self->stride = 3 * w;
            self->bits = me->bits.data();
            return self->bits;
        };
    }
};

TEST(CallerBitmap, StructSizeBelowTheLibrarysIsRefused) {
    const std::string p = path("struct-size.jpg");
    ASSERT_TRUE(sh(command("cjpeg -outfile {out} {src}", photo_ppm(40, 30), p)));
    const std::u16string file(p.begin(), p.end());
    struct Row {
        uint32_t struct_size;
        bool accepted;
    } rows[] = {
        {0, false},
        {sizeof(VelaBitmap) - sizeof(void *), false},  // a caller without the resize field
        {sizeof(VelaBitmap), true},
        {sizeof(VelaBitmap) + 16, true},  // a caller built against a later, larger struct
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.struct_size);
        for (bool reduced : {false, true}) {
            Counting c(r.struct_size);
            int32_t frame = 0;
            const VelaBool ok = reduced
                ? MyLoadImgFileByWH(&c.bmp, file.c_str(), 20, 20, &frame, nullptr, nullptr, nullptr)
                : MyLoadImgFile(&c.bmp, file.c_str(), &frame, nullptr, nullptr, nullptr, 1);
            char detail[200] = "";
            const int32_t reason = VelaGetLastError(detail, sizeof detail);
            EXPECT_EQ(ok, r.accepted ? 1 : 0);
            if (r.accepted) {
                EXPECT_EQ(reason, VELA_REASON_NONE);
                EXPECT_GE(c.resizes, 1);
            } else {
                EXPECT_EQ(reason, VELA_REASON_BAD_CALL);
                EXPECT_NE(std::strstr(detail, "struct_size"), nullptr) << detail;
                EXPECT_EQ(c.resizes, 0) << "a refused bitmap is never resized";
            }
        }
        // The other calls that take a bitmap refuse it the same way.
        Counting c(r.struct_size);
        EXPECT_EQ(FreeBmp(&c.bmp), r.accepted ? 1 : 0);
        EXPECT_EQ(c.resizes, r.accepted ? 1 : 0);
        uint8_t px[4] = {};
        c.bmp.width = c.bmp.height = 1;
        c.bmp.stride = 4;
        c.bmp.bits = px;
        const std::string out = path("struct-size-out.bmp");
        const std::u16string target(out.begin(), out.end());
        EXPECT_EQ(MySaveImgFile(&c.bmp, target.c_str(), 90, nullptr, 5, 0, 0), r.accepted ? 1 : 0);
        EXPECT_EQ(VelaGetLastError(nullptr, 0), r.accepted ? VELA_REASON_NONE : VELA_REASON_BAD_CALL);
    }
}

}  // namespace
