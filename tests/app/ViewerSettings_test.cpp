#include "app/ViewerSettings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/QuickIni.h"
#include "app/WindowBounds.h"

namespace {

const QRect kScreen(0, 0, 1920, 1080);
const QList<QRect> kScreens{QRect(0, 0, 1920, 1040)};
const QSize kCreated(961, 681);

class ViewerSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }
    QString file() const { return tmp_.filePath(QStringLiteral("VelaGVZeriduv.ini")); }
    void write(const QString &section, const QString &key, const QString &value) {
        TmhQuickIni ini(file());
        ini.WriteString(section, key, value);
    }
    QTemporaryDir tmp_;
};

TEST_F(ViewerSettingsTest, DefaultsCentreTheCreatedSize) {
    const TMainWindowSettings s = ViewerSettings::ReadMainWindow(file(), kCreated, kScreen, kScreens);
    EXPECT_EQ(s.WheelAct, 0);
    EXPECT_EQ(s.DblAct, 1);
    EXPECT_TRUE(s.Cycview);
    EXPECT_FALSE(s.ViewExif);
    EXPECT_FALSE(s.Maxed);
    EXPECT_EQ(s.Quality, 3);
    EXPECT_FALSE(s.AlwaysOnTop);
    // (1920 - 961) / 2 = 479.5 and (1080 - 681) / 2 = 199.5, truncated.
    EXPECT_EQ(s.Bounds, QRect(479, 199, 961, 681));
}

TEST_F(ViewerSettingsTest, StoredValuesAreReadAndMadeUsable) {
    struct Case {
        const char *name;
        QList<QPair<QString, QString>> stored;  // Glance keys
        QRect bounds;
        int quality;
    } cases[] = {
        {"stored bounds", {{"Left", "10"}, {"Top", "20"}, {"Width", "640"}, {"Height", "480"}},
         QRect(10, 20, 640, 480), 3},
        {"size only: centred", {{"Width", "1000"}, {"Height", "500"}}, QRect(460, 290, 1000, 500), 3},
        {"hexadecimal values", {{"Left", "$10"}, {"Top", "0x20"}}, QRect(16, 32, 961, 681), 3},
        {"off every screen: centred", {{"Left", "5000"}, {"Top", "-3000"}}, QRect(479, 199, 961, 681), 3},
        {"tiny size grows to the minimum", {{"Left", "0"}, {"Top", "0"}, {"Width", "3"}, {"Height", "-5"}},
         QRect(0, 0, WindowBounds::kMinWidth, WindowBounds::kMinHeight), 3},
        {"huge size shrinks to the screen", {{"Width", "99999"}, {"Height", "99999"}}, QRect(0, 0, 1920, 1080), 3},
        {"quality in range", {{"Quality", "5"}}, QRect(479, 199, 961, 681), 5},
        {"quality out of range", {{"Quality", "9"}}, QRect(479, 199, 961, 681), 3},
        {"quality negative", {{"Quality", "-1"}}, QRect(479, 199, 961, 681), 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file());
        for (const auto &kv : c.stored) write(QStringLiteral("Glance"), kv.first, kv.second);
        const TMainWindowSettings s = ViewerSettings::ReadMainWindow(file(), kCreated, kScreen, kScreens);
        EXPECT_EQ(s.Bounds, c.bounds);
        EXPECT_EQ(s.Quality, c.quality);
    }
}

TEST_F(ViewerSettingsTest, OtherKeysOfTheWindow) {
    write(QStringLiteral("Common"), QStringLiteral("WheelAct"), QStringLiteral("1"));
    write(QStringLiteral("Common"), QStringLiteral("DblAct"), QStringLiteral("2"));
    write(QStringLiteral("Browser"), QStringLiteral("Cycview"), QStringLiteral("0"));
    write(QStringLiteral("Glance"), QStringLiteral("ViewExif"), QStringLiteral("1"));
    write(QStringLiteral("Glance"), QStringLiteral("Maxed"), QStringLiteral("1"));
    write(QStringLiteral("Glance"), QStringLiteral("bTop"), QStringLiteral("1"));
    write(QStringLiteral("Common"), QStringLiteral("ValidJpg"), QStringLiteral("2"));
    const TMainWindowSettings s = ViewerSettings::ReadMainWindow(file(), kCreated, kScreen, kScreens);
    EXPECT_EQ(s.WheelAct, 1);
    EXPECT_EQ(s.DblAct, 2);
    EXPECT_FALSE(s.Cycview);
    EXPECT_TRUE(s.ViewExif);
    EXPECT_TRUE(s.Maxed);
    EXPECT_TRUE(s.AlwaysOnTop);
    EXPECT_EQ(ViewerSettings::ReadValidJpg(file()), 2);
}

TEST_F(ViewerSettingsTest, ShutdownWritesBoundsOnlyWhenNotMaximised) {
    TShutdownSettings st;
    st.ViewExif = true;
    st.NormalBounds = QRect(11, 22, 700, 500);
    st.Quality = 4;
    ViewerSettings::WriteShutdown(file(), st);
    st.Maxed = true;
    st.NormalBounds = QRect(0, 0, 1920, 1080);
    st.ViewExif = false;
    ViewerSettings::WriteShutdown(file(), st);

    TmhQuickIni ini(file());
    const auto glance = [&](const char *key) {
        return ini.ReadInteger(QStringLiteral("Glance"), QLatin1String(key), -1);
    };
    EXPECT_EQ(glance("Maxed"), 1);
    EXPECT_EQ(glance("ViewExif"), 0);
    EXPECT_EQ(glance("Quality"), 4);
    // The maximised window left the normal bounds of the first shutdown alone.
    EXPECT_EQ(glance("Left"), 11);
    EXPECT_EQ(glance("Top"), 22);
    EXPECT_EQ(glance("Width"), 700);
    EXPECT_EQ(glance("Height"), 500);
    const TMainWindowSettings s = ViewerSettings::ReadMainWindow(file(), kCreated, kScreen, kScreens);
    EXPECT_EQ(s.Bounds, QRect(11, 22, 700, 500));
    EXPECT_TRUE(s.Maxed);
}

}  // namespace
