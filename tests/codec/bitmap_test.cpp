// The caller's bitmap: a resize callback that can't give memory, or answers
// with less than asked, makes every decoder fail cleanly.
#include <gtest/gtest.h>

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
            EXPECT_EQ(MyLoadImgFileByWH(&r.bmp, file.c_str(), 20, 20, &frame, nullptr, nullptr, nullptr), 0);
        }
    }
}

}  // namespace
