#include "browse/PictureTypes.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct TypeCase {
    const char *name;
    const char *path;
    int type;
};

const TypeCase kTypeCases[] = {
    {"lower_jpg", "/p/a.jpg", ptJpeg},
    {"upper_ext", "/p/A.JPEG", ptJpeg},
    {"mixed_case_png", "图片.PnG", ptPng},
    {"longest_ext", "x.targa", ptTga},
    {"digit_ext", "shot.3fr", ptCameraRaw},
    {"two_letter_ext", "gray.bw", ptSgi},
    {"flash", "movie.swf", ptSwf},
    {"webp", "/p/x.WebP", ptWebp},
    {"avif_sequence", "clip.avifs", ptAvif},
    {"heic", "IMG_0001.HEIC", ptHeif},
    {"heif_sequence_longest", "burst.heics", ptHeif},
    {"jpeg_xl", "a.jxl", ptJxl},
    {"only_dot_name", ".jpg", ptJpeg},
    {"hidden_picture", "/p/.cover.png", ptPng},
    {"double_ext_last_counts", "photo.jpg.txt", ptNone},
    {"last_of_two_pictures", "a.png.gif", ptGif},
    {"no_ext", "/p/README", ptNone},
    {"dot_in_folder_only", "/p/pics.jpg/readme", ptNone},
    {"trailing_dot", "a.", ptNone},
    {"longer_than_any", "a.jpegxl", ptNone},
    {"prefix_of_ext", "a.jp", ptNone},
    {"ext_plus_char", "a.jpgx", ptNone},
    {"non_ascii_ext", "a.jpé", ptNone},
    {"empty", "", ptNone},
};

class PictureTypeTest : public testing::TestWithParam<TypeCase> {};

TEST_P(PictureTypeTest, TypeByExtension) {
    const TypeCase &c = GetParam();
    const QString path = QString::fromUtf8(c.path);
    EXPECT_EQ(PictureTypeOf(path), c.type);
    EXPECT_EQ(IsPicture(path), c.type != ptNone);
}

INSTANTIATE_TEST_SUITE_P(Names, PictureTypeTest, testing::ValuesIn(kTypeCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(PictureTypes, EveryListedExtensionMapsBackToItsTypeOnce) {
    std::set<QString> seen;
    int total = 0;
    for (int t = 0; t < kPictureTypeCount; ++t) {
        const QStringList exts = ExtensionsOfType(t);
        EXPECT_EQ(exts.isEmpty(), t == ptNone) << "type " << t;
        for (const QString &e : exts) {
            EXPECT_TRUE(e.startsWith(u'.') && e == e.toLower()) << e.toStdString();
            EXPECT_EQ(PictureTypeOf(QStringLiteral("name") + e), t) << e.toStdString();
            EXPECT_EQ(PictureTypeOf(QStringLiteral("NAME") + e.toUpper()), t) << e.toStdString();
            EXPECT_TRUE(seen.insert(e).second) << "listed twice: " << e.toStdString();
            ++total;
        }
    }
    EXPECT_EQ(total, 79);  // counted from the type table: 70, and 9 of the newer types
    EXPECT_EQ(ExtensionsOfType(ptJpeg),
              (QStringList{".jpg", ".jpeg", ".jpe", ".jif", ".jfif", ".thm", ".tbi"}));
}

TEST(PictureTypes, AnimatedTypes) {
    for (int t = -1; t <= kPictureTypeCount; ++t)
        EXPECT_EQ(IsAnimatedType(t), t == ptGif || t == ptWebp || t == ptAvif || t == ptJxl) << "type " << t;
}

TEST(PictureTypes, SavableSet) {
    const std::set<int> savable = {1, 2, 3, 4, 5, 6, 7, 9, 18, 19, 20};
    for (int t = -1; t <= kPictureTypeCount; ++t)
        EXPECT_EQ(IsSavableType(t), savable.count(t) == 1) << "type " << t;
}

}  // namespace
