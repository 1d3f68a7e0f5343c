// The wallpaper commands: the size the picture is written at, the file, and
// what each desktop is told. GNOME's settings are checked for real through
// GLib's keyfile backend in a private configuration folder; the desktops that
// are not here are checked through the commands the runner recorded.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <random>

#include "../browse/ViewerTestSupport.h"
#include "app/CommandRunner.h"
#include "app/PathBytes.h"
#include "browse/TfmView.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "fileops/MessageBoxes.h"
#include "fileops/Wallpaper.h"

using namespace viewer_test;

namespace {

const auto *const kCodec = testing::AddGlobalTestEnvironment(new CodecEnvironment);
constexpr int kWaitMs = 20000;
using Args = QList<QByteArray>;

// ----- the size written -----

struct ScaleCase {
    const char *name;
    int style;
    QSize picture, screen, want;
};

void PrintTo(const ScaleCase &c, std::ostream *os) { *os << c.name; }

class WallpaperScaleTest : public testing::TestWithParam<ScaleCase> {};

TEST_P(WallpaperScaleTest, TargetSize) {
    const ScaleCase &c = GetParam();
    EXPECT_EQ(Wallpaper::TargetSize(c.style, c.picture, c.screen), c.want);
}

const ScaleCase kScaleCases[] = {
    {"CentreShrinksToFitTheHeight", wsCenter, {4000, 3000}, {1920, 1080}, {1440, 1080}},
    {"TileShrinksTheSameWay", wsTile, {4000, 3000}, {1920, 1080}, {1440, 1080}},
    {"StretchCoversTheScreen", wsStretch, {4000, 3000}, {1920, 1080}, {1920, 1440}},
    {"CentreKeepsASmallerPicture", wsCenter, {800, 600}, {1920, 1080}, {800, 600}},
    {"StretchEnlargesASmallerPicture", wsStretch, {800, 600}, {1920, 1080}, {1920, 1440}},
    {"CentreShrinksAWidePictureToTheWidth", wsCenter, {3840, 5}, {1920, 1080}, {1920, 2}},  // 2.5 -> 2
    {"CentreShrinksATallPicture", wsCenter, {1000, 3000}, {1920, 1080}, {360, 1080}},
    {"StretchWideHalfGoesToEven", wsStretch, {35, 16}, {1920, 1080}, {2362, 1080}},  // 2362.5
    {"StretchHalfGoesUpToEven", wsStretch, {256, 149}, {1920, 1080}, {1920, 1118}},  // 1117.5
    {"StretchTallPicture", wsStretch, {1000, 3000}, {1920, 1080}, {1920, 5760}},
    {"CentreHeightZero", wsCenter, {40, 0}, {1920, 1080}, {0, 0}},
    {"StretchHeightZeroIsNotScaled", wsStretch, {40, 0}, {1920, 1080}, {40, 0}},
    {"StretchNoScreenIsNotScaled", wsStretch, {400, 300}, {1920, 0}, {400, 300}},
    {"CentreNoScreenGivesNothingPositive", wsCenter, {400, 300}, {1920, 0}, {0, 0}},
    {"HugeSizesDoNotOverflow", wsCenter, {65535, 65535}, {7680, 4320}, {4320, 4320}},
    {"TagsAreTakenModThree", 5, {4000, 3000}, {1920, 1080}, {1920, 1440}},
};

INSTANTIATE_TEST_SUITE_P(Cases, WallpaperScaleTest, testing::ValuesIn(kScaleCases),
                         [](const testing::TestParamInfo<ScaleCase> &i) { return std::string(i.param.name); });

// ----- which desktop -----

TEST(WallpaperDesktopTest, DesktopIsTheFirstKnownNameThenTheSession) {
    struct Case {
        const char *current, *session;
        TDesktopKind want;
    };
    const Case cases[] = {
        {"ubuntu:GNOME", "", TDesktopKind::Gnome},  {"Budgie:GNOME", "", TDesktopKind::Gnome},
        {"Pantheon", "", TDesktopKind::Gnome},      {"Unity", "", TDesktopKind::Gnome},
        {"KDE", "", TDesktopKind::Kde},             {"XFCE", "", TDesktopKind::Xfce},
        {"X-Cinnamon", "", TDesktopKind::Cinnamon}, {"MATE", "", TDesktopKind::Mate},
        {"", "plasmawayland", TDesktopKind::Kde},   {"", "xubuntu", TDesktopKind::Xfce},
        {"", "gnome-xorg", TDesktopKind::Gnome},    {"LXQt", "lxqt", TDesktopKind::Other},
        {"", "", TDesktopKind::Other},              {"Hyprland:KDE", "", TDesktopKind::Kde},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WallpaperDesktop::Detect(QString::fromUtf8(c.current), QString::fromUtf8(c.session)), c.want)
            << c.current << " / " << c.session;
}

// ----- escaping -----

TEST(WallpaperDesktopTest, ScriptStringsParseBackToTheSameText) {
    const QString nasty = QStringLiteral("a\"b\\c'd\ne\u2028f\u00e9</script>") + QChar(0xDCC4) + QChar(0x01);
    const QByteArray literal = WallpaperDesktop::ScriptString(nasty);
    for (const char c : literal) EXPECT_TRUE(uchar(c) >= 0x20 && uchar(c) < 0x7F) << int(uchar(c));
    const QJsonDocument doc = QJsonDocument::fromJson("[" + literal + "]");
    ASSERT_TRUE(doc.isArray()) << literal.constData();
    EXPECT_EQ(doc.array().at(0).toString(), nasty);
}

// ----- GNOME settings for real -----

// GLib's keyfile settings backend in a private configuration folder: what
// gsettings stores there is what a GNOME session would read.
class KeyfileSettings {
public:
    KeyfileSettings() {
        saved_ = {qgetenv("GSETTINGS_BACKEND"), qgetenv("XDG_CONFIG_HOME")};
        had_ = {qEnvironmentVariableIsSet("GSETTINGS_BACKEND"), qEnvironmentVariableIsSet("XDG_CONFIG_HOME")};
        qputenv("GSETTINGS_BACKEND", "keyfile");
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    }
    ~KeyfileSettings() {
        const char *names[] = {"GSETTINGS_BACKEND", "XDG_CONFIG_HOME"};
        for (int i = 0; i < 2; ++i) {
            if (had_[i])
                qputenv(names[i], saved_[i]);
            else
                qunsetenv(names[i]);
        }
    }
    static bool Available() {
        const TCommandResult r = TCommandRunner().Run(Args{"gsettings", "list-schemas"});
        return r.Ok() && r.output.split('\n').contains("org.gnome.desktop.background");
    }
    QByteArray Get(const char *key) const {
        return TCommandRunner().Run(Args{"gsettings", "get", "org.gnome.desktop.background", key}).output.trimmed();
    }

private:
    QTemporaryDir dir_;
    QList<QByteArray> saved_;
    QList<bool> had_;
};

TEST(WallpaperDesktopTest, GnomeStoresTheFileInBothPictureKeysWithTheMode) {
    if (!KeyfileSettings::Available()) GTEST_SKIP() << "gsettings or the GNOME desktop schemas are missing";
    KeyfileSettings settings;
    QTemporaryDir tmp;
    // Quotes, a newline and a byte that is not UTF-8 in the name.
    const QString file = PathBytes::FromBytes(tmp.path().toUtf8() + "/it's \"a\"\nb\xC4.gif");
    TCommandRunner real;
    const QByteArray stored = "'" + WallpaperDesktop::FileUri(file) + "'";
    const struct {
        int style;
        const char *mode;
    } modes[] = {{wsCenter, "'centered'"}, {wsTile, "'wallpaper'"}, {wsStretch, "'zoom'"}};
    for (const auto &m : modes) {
        ASSERT_EQ(WallpaperDesktop::Apply(TDesktopKind::Gnome, file, m.style, real), TWallpaperResult::Done);
        EXPECT_EQ(settings.Get("picture-options"), m.mode);
        EXPECT_EQ(settings.Get("picture-uri"), stored);
        EXPECT_EQ(settings.Get("picture-uri-dark"), stored);
    }
    // The stored address names exactly the file's bytes.
    const QByteArray uri = settings.Get("picture-uri");
    EXPECT_EQ(QByteArray::fromPercentEncoding(uri.mid(8, uri.size() - 9)), PathBytes::ToBytes(file));
}

// ----- the other desktops' commands -----

TEST(WallpaperDesktopTest, EachDesktopGetsItsOwnCommands) {
    const QString file = QStringLiteral("/home/u/.config/Zeriduv/Vela/Cache/VelaWallPaper.bmp");
    const QByteArray path = file.toUtf8();
    const QByteArray uri = "'file://" + path + "'";
    struct Case {
        const char *name;
        TDesktopKind desktop;
        int style;
        QStringList present;
        QList<Args> want;
    };
    const QList<Case> cases{
        {"Cinnamon", TDesktopKind::Cinnamon, wsTile, {},
         {{"gsettings", "set", "org.cinnamon.desktop.background", "picture-options", "'wallpaper'"},
          {"gsettings", "set", "org.cinnamon.desktop.background", "picture-uri", uri}}},
        {"Mate", TDesktopKind::Mate, wsStretch, {},
         {{"gsettings", "set", "org.mate.background", "picture-options", "'zoom'"},
          {"gsettings", "set", "org.mate.background", "picture-filename", "'" + path + "'"}}},
        {"Feh", TDesktopKind::Other, wsStretch, {"feh", "xwallpaper"}, {{"feh", "--bg-fill", path}}},
        {"FehCentre", TDesktopKind::Other, wsCenter, {"feh"}, {{"feh", "--bg-center", path}}},
        {"Xwallpaper", TDesktopKind::Other, wsTile, {"xwallpaper"}, {{"xwallpaper", "--tile", path}}},
    };
    for (const Case &c : cases) {
        TRecordingRunner fake;
        fake.Present = c.present;
        EXPECT_EQ(WallpaperDesktop::Apply(c.desktop, file, c.style, fake), TWallpaperResult::Done) << c.name;
        EXPECT_EQ(fake.Calls, c.want) << c.name;
    }
    TRecordingRunner none;
    EXPECT_EQ(WallpaperDesktop::Apply(TDesktopKind::Other, file, wsCenter, none), TWallpaperResult::Unsupported);
    EXPECT_TRUE(none.Calls.isEmpty());
}

// ----- the command on the picture on screen -----

class WallpaperCommandTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        window_ = std::make_unique<QWidget>();
        window_->resize(400, 300);
        panel_ = new TViewerPanel(window_.get());
        panel_->setGeometry(0, 0, 400, 300);
        // The screen the wallpaper is made for, and the bound of reduced decodes.
        core()->SetDecodeBound(QSize(192, 108));
        window_->show();
        wallpaper_ = std::make_unique<TWallpaper>(core(), window_.get());
        wallpaper_->SetFolder(at("cache"));
    }
    void TearDown() override {
        wallpaper_.reset();
        panel_->Shutdown();
        window_.reset();
    }
    TViewerCore *core() const { return panel_->Core(); }
    QString at(const QString &name) const { return tmp_.filePath(name); }
    void open(const QString &path) {
        core()->OpenPath(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !core()->Busy(); }, kWaitMs));
    }
    // A picture of noise: any resampling on the way changes its pixels.
    static bool writeNoise(const QString &path, int w, int h) {
        TBitmap24 bmp;
        if (!bmp.resize(w, h)) return false;
        std::mt19937 rng(7);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 3 * w; ++x) bmp.scanLine(y)[x] = uchar(rng());
        return TVelaImageLib::SaveImgFile(bmp, path, 6, QString());
    }
    static QSize sizeOf(const QString &path, TBitmap24 &bmp) {
        TImgLoadInfo info;
        if (!TVelaImageLib::LoadImgFile(bmp, path, info)) return {};
        return {bmp.width(), bmp.height()};
    }

    QTemporaryDir tmp_;
    std::unique_ptr<QWidget> window_;
    TViewerPanel *panel_ = nullptr;
    std::unique_ptr<TWallpaper> wallpaper_;
};

TEST_F(WallpaperCommandTest, GnomeGetsTheScaledBitmapFile) {
    if (!KeyfileSettings::Available()) GTEST_SKIP() << "gsettings or the GNOME desktop schemas are missing";
    KeyfileSettings settings;
    MessageBoxes::TScriptedAnswers boxes;
    wallpaper_->SetDesktop(TDesktopKind::Gnome);
    ASSERT_TRUE(writeNoise(at("noise.png"), 400, 300));
    open(at("noise.png"));
    ASSERT_TRUE(core()->Reduced());

    wallpaper_->Set(0);  // 居中
    const QString bmpPath = at("cache/VelaWallPaper.bmp");
    TBitmap24 written;
    EXPECT_EQ(sizeOf(bmpPath, written), QSize(144, 108));
    EXPECT_EQ(settings.Get("picture-uri"), "'" + WallpaperDesktop::FileUri(bmpPath) + "'");
    EXPECT_EQ(settings.Get("picture-options"), "'centered'");

    wallpaper_->Set(2);  // 拉伸: covers 192 x 108 with the proportions kept
    ASSERT_EQ(sizeOf(bmpPath, written), QSize(192, 144));
    EXPECT_EQ(settings.Get("picture-options"), "'zoom'");
    // Made from the file at that size, not by enlarging the reduced copy on screen.
    TBitmap24 direct;
    TImgLoadInfo info;
    ASSERT_TRUE(TVelaImageLib::LoadImgFileByWH(direct, at("noise.png"), 192, 144, info));
    ASSERT_EQ(QSize(direct.width(), direct.height()), QSize(192, 144));
    EXPECT_EQ(written.image(), direct.image());
    EXPECT_EQ(boxes.Count(), 0) << boxes.Texts().join(u'|').toStdString();
}

TEST_F(WallpaperCommandTest, AnAnimatedGifIsHandedOverAsItIs) {
    // Quotes and a newline in the name: each desktop gets it as one value.
    const QString gif = at("it's \"a\"\nb.gif");
    ASSERT_TRUE(WriteAnimatedGif(gif, {"red", "blue"}, {10, 10}));
    open(gif);
    ASSERT_GE(core()->FrameCount(), 2);
    MessageBoxes::TScriptedAnswers boxes;

    {
        TRecordingRunner fake;
        wallpaper_->SetDesktop(TDesktopKind::Kde);
        wallpaper_->Set(1);
        ASSERT_EQ(fake.Calls.size(), 1);
        const Args &argv = fake.Calls[0];
        EXPECT_EQ(argv.mid(0, 7), (Args{"dbus-send", "--session", "--print-reply", "--type=method_call",
                                        "--dest=org.kde.plasmashell", "/PlasmaShell",
                                        "org.kde.PlasmaShell.evaluateScript"}));
        const QByteArray script = argv.value(7);
        ASSERT_TRUE(script.startsWith("string:"));
        EXPECT_EQ(script.mid(7), WallpaperDesktop::PlasmaScript(WallpaperDesktop::FileUri(gif), wsTile));
        // The name stays inside its string literal: the script is the one a plain name gives.
        const QByteArray plain = WallpaperDesktop::PlasmaScript("file:///x.gif", wsTile);
        EXPECT_EQ(script.mid(7).split('\n').mid(1), plain.split('\n').mid(1));
        EXPECT_EQ(script.mid(7).split('\n').value(0),
                  "var uri = \"file://" + PathBytes::ToBytes(tmp_.path()) + "/it%27s%20%22a%22%0Ab.gif\";");
        EXPECT_TRUE(script.contains("d.writeConfig(\"FillMode\", 3);"));
    }
    {
        TRecordingRunner fake;
        fake.Responder = [](const Args &argv) {
            if (argv.contains("-l"))
                return TRecordingRunner::Answer("/backdrop/screen0/monitorHDMI-1/workspace0/last-image\n"
                                                "/backdrop/screen0/monitorHDMI-1/workspace0/image-style\n"
                                                "/backdrop/screen0/monitorHDMI-1/workspace1/last-image\n"
                                                "/backdrop/screen0/monitoreDP-1/workspace0/last-image\n"
                                                "/backdrop/single-workspace-mode\n");
            return TRecordingRunner::Answer();
        };
        wallpaper_->SetDesktop(TDesktopKind::Xfce);
        wallpaper_->Set(2);
        const QByteArray name = PathBytes::ToBytes(gif);
        QList<Args> want{{"xfconf-query", "-c", "xfce4-desktop", "-l"}};
        for (const char *p : {"/backdrop/screen0/monitorHDMI-1/workspace0/", "/backdrop/screen0/monitorHDMI-1/workspace1/",
                              "/backdrop/screen0/monitoreDP-1/workspace0/"}) {
            want.append({"xfconf-query", "-c", "xfce4-desktop", "-p", QByteArray(p) + "image-style", "-n", "-t", "int",
                         "-s", "5"});
            want.append({"xfconf-query", "-c", "xfce4-desktop", "-p", QByteArray(p) + "last-image", "-n", "-t",
                         "string", "-s", name});
        }
        EXPECT_EQ(fake.Calls, want);
    }
    EXPECT_FALSE(PathBytes::Exists(at("cache/VelaWallPaper.bmp")));
    EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(WallpaperCommandTest, NothingOnScreenOrNoWayToSetItIsTold) {
    MessageBoxes::TScriptedAnswers boxes;
    TRecordingRunner fake;
    fake.Present = {QStringLiteral("feh")};
    wallpaper_->SetDesktop(TDesktopKind::Other);

    // A picture that does not decode: no wallpaper file, no command.
    QFile bad(at("bad.png"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\x89PNG\r\n\x1a\n not really");
    bad.close();
    open(at("bad.png"));
    wallpaper_->Set(0);
    EXPECT_TRUE(fake.Calls.isEmpty());
    EXPECT_FALSE(PathBytes::Exists(at("cache/VelaWallPaper.bmp")));
    EXPECT_EQ(boxes.Texts(), QStringList{Wallpaper::NothingToSetText()});

    // While a picture loads the command waits for it: nothing happens, nothing is said.
    ASSERT_TRUE(WritePicture(at("ok.png"), 40, 30, Qt::red));
    core()->OpenPath(at("ok.png"));
    ASSERT_TRUE(core()->Busy());
    wallpaper_->Set(0);
    EXPECT_EQ(boxes.Count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !core()->Busy(); }, kWaitMs));

    // The desktop's command fails.
    fake.Responder = [](const Args &) { return TRecordingRunner::Answer({}, 1); };
    wallpaper_->Set(0);
    ASSERT_EQ(fake.Calls.size(), 1);
    EXPECT_EQ(fake.Calls[0], (Args{"feh", "--bg-center", PathBytes::ToBytes(at("cache/VelaWallPaper.bmp"))}));
    EXPECT_EQ(boxes.Texts().value(1), Wallpaper::FailedText());

    // No desktop we know and no program to paint the root window.
    fake.Present.clear();
    wallpaper_->Set(0);
    EXPECT_EQ(boxes.Texts().value(2), Wallpaper::UnsupportedDesktopText());
    EXPECT_EQ(fake.Calls.size(), 1);
}

TEST_F(WallpaperCommandTest, TheMenuItemsOfTheWindowSetTheWallpaper) {
    TfmView view(nullptr, at("VelaGVZeriduv.ini"));
    view.Core()->SetDecodeBound(QSize(192, 108));
    view.Wallpaper()->SetFolder(at("cache"));
    view.Wallpaper()->SetDesktop(TDesktopKind::Other);
    view.show();
    ASSERT_TRUE(WritePicture(at("ok.png"), 40, 30, Qt::red));
    view.OpenPath(at("ok.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.Core()->Busy(); }, kWaitMs));
    TRecordingRunner fake;
    fake.Present = {QStringLiteral("feh")};
    const QByteArray file = PathBytes::ToBytes(at("cache/VelaWallPaper.bmp"));
    view.Later().Run(TLaterCommand::WallpaperCentre);
    view.Later().Run(TLaterCommand::WallpaperTile);
    view.Later().Run(TLaterCommand::WallpaperStretch);
    EXPECT_EQ(fake.Calls, (QList<Args>{{"feh", "--bg-center", file}, {"feh", "--bg-tile", file}, {"feh", "--bg-fill", file}}));
    view.Shutdown();
    BindCodec();  // the window's shutdown unbinds it
}

}  // namespace
