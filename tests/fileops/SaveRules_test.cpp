// The save rules without a window: quality values, the dialog's types and
// the names forced to agree with them, the time kept on a JPEG saved over itself.
#include "fileops/SaveRules.h"

#include <gtest/gtest.h>

#include "browse/PictureTypes.h"

using namespace SaveRules;

TEST(SaveRules, QualityValuePerTypeAndLevel) {
    struct Row {
        int type;
        int values[6];
    };
    const Row rows[] = {
        {ptJpeg, {50, 65, 75, 85, 95, 85}},  // level 5 "最佳" writes what level 3 writes
        {ptJpeg2000, {50, 65, 75, 85, 95, 85}},
        {ptPng, {9, 7, 6, 4, 1, 4}},
        {ptTiff, {1, 2, 4, 5, 0, 5}},
        {ptBmp, {0, 1, 2, 3, 4, 5}},
        {ptGif, {0, 1, 2, 3, 4, 5}},
        {ptIco, {0, 1, 2, 3, 4, 5}},
    };
    for (const Row &r : rows)
        for (int level = 0; level <= 5; ++level)
            EXPECT_EQ(QualityValue(r.type, level), r.values[level]) << "type " << r.type << " level " << level;
    EXPECT_EQ(LevelName(0), QStringLiteral("差"));
    EXPECT_EQ(LevelName(5), QStringLiteral("最佳"));
    EXPECT_EQ(LevelName(6), QString());
}

TEST(SaveRules, TheTwelveTypesInOrderWithPatternsQtReads) {
    const QStringList qt = QtNameFilters();
    ASSERT_EQ(qt.size(), kFilterCount);
    EXPECT_EQ(qt[0], QStringLiteral("Windows 位图(*.bmp;*.dib;*.rle) (*.bmp *.dib *.rle)"));
    EXPECT_EQ(qt[9], QStringLiteral("Protable Pixmap(*.ppm) (*.ppm)"));
    EXPECT_EQ(Filter(2).description, QStringLiteral("JPEG 图形(*.jpg;*.jpeg;*.jpe;*.jif;*.jfif)"));
    EXPECT_EQ(Filter(11).description, QStringLiteral("增强型 Meta(*.emf)"));
    EXPECT_EQ(Filter(12).description, QStringLiteral("Meta文件(*.wmf)"));
    const char *defaults[] = {".bmp", ".jpg", ".gif", ".tif", ".tga", ".pcx",
                              ".png", ".pbm", ".pgm", ".ppm", ".emf", ".wmf"};
    for (int k = 1; k <= kFilterCount; ++k) EXPECT_EQ(DefaultExtension(k), QString::fromLatin1(defaults[k - 1]));
    EXPECT_TRUE(Filter(0).extensions.isEmpty());
    EXPECT_TRUE(Filter(13).extensions.isEmpty());
}

TEST(SaveRules, TypeProposedForAPicture) {
    const struct {
        const char *name;
        int index;
    } rows[] = {{"a.bmp", 1}, {"a.rle", 1},  {"a.GIF", 3},  {"a.jpeg", 2}, {"a.png", 7},
                {"a.targa", 5}, {"a.pcx", 6}, {"a.tiff", 4}, {"a.pbm", 8},  {"a.pgm", 9},
                {"a.ppm", 10}, {"a.wmf", 12}, {"a.emf", 11}, {"a.ico", 2}, {"a.psd", 2},
                {"a.cr2", 2},  {"noext", 2}};
    for (const auto &r : rows) EXPECT_EQ(FilterIndexForName(QString::fromLatin1(r.name)), r.index) << r.name;
}

TEST(SaveRules, ExtensionForcedToAgreeWithTheType) {
    const struct {
        const char *chosen;
        int index;
        const char *result;
    } rows[] = {
        {"/p/a.JPEG", 2, "/p/a.JPEG"},     // its type is the entry's: kept as typed
        {"/p/a.png", 2, "/p/a.jpg"},
        {"/p/a", 9, "/p/a.pgm"},
        {"/p/a.ppm", 9, "/p/a.pgm"},       // the portable three go by literal extension
        {"/p/a.pgm", 9, "/p/a.pgm"},
        {"/p/a.targa", 5, "/p/a.targa"},
        {"/p/x.y/a", 7, "/p/x.y/a.png"},   // a dot in the folder is no extension
        {"/p/a.tar.gz", 4, "/p/a.tar.tif"},
        {"/p/a.jpg", 0, ""},               // no such entry: cancelled
        {"/p/a.jpg", 13, ""},
    };
    for (const auto &r : rows)
        EXPECT_EQ(ForceExtension(QString::fromUtf8(r.chosen), r.index), QString::fromUtf8(r.result)) << r.chosen;
    EXPECT_EQ(NameForTypeChange(QStringLiteral("/p/name.jpg"), 9), QStringLiteral("/p/name.pgm"));
    EXPECT_EQ(NameForTypeChange(QStringLiteral("name"), 7), QStringLiteral("name.png"));
}

TEST(SaveRules, KeptTimeMovesOneTwoSecondUnit) {
    // 12:00:31 -> unit 12:00:30 -> one earlier 12:00:28; 12:00:05 -> 04 -> 06.
    const int64_t noon = 1700000000 - (1700000000 % 60);
    EXPECT_EQ(KeptModificationTime(noon + 31), noon + 28);
    EXPECT_EQ(KeptModificationTime(noon + 30), noon + 28);
    EXPECT_EQ(KeptModificationTime(noon + 5), noon + 6);
    EXPECT_EQ(KeptModificationTime(noon + 0), noon + 2);
    EXPECT_EQ(KeptModificationTime(noon + 59), noon + 56);
}
