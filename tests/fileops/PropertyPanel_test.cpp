// The properties and EXIF panel: the file rows, the EXIF rows next to what
// exiftool reads from the same file, the map link, and the panel in the window.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <fcntl.h>
#include <unistd.h>

#include "../browse/ViewerTestSupport.h"
#include "app/CommandRunner.h"
#include "app/PathBytes.h"
#include "browse/TfmView.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "fileops/PropertyPanel.h"
#include "fileops/PropertyText.h"
#include "view/ViewerInput.h"
#include "view/WindowModes.h"

using namespace viewer_test;

namespace {

const auto *const kCodec = testing::AddGlobalTestEnvironment(new CodecEnvironment);
constexpr int kWaitMs = 20000;
using Args = QList<QByteArray>;

// ----- texts -----

TEST(PropertyTextTest, SizeText) {
    const struct {
        qint64 bytes;
        const char *text;
    } cases[] = {
        {0, "0.00 MB"},           {1, "1 Bytes"},           {1024, "1024 Bytes"},       {1025, "1 KB"},
        {2048, "2 KB"},           {1048575, "1023 KB"},     {1048576, "1.00 MB"},       {1500000, "1.43 MB"},
        {4294967396, "4096.00 MB"},  // 4 GiB + 100: all 64 bits count
    };
    for (const auto &c : cases) EXPECT_EQ(PropertyText::SizeText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(PropertyTextTest, AFileOfFourGibibytesShowsItsWholeSize) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("big.jpg"));
    const int fd = ::open(PathBytes::ToBytes(path).constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    const bool sized = ::ftruncate(fd, (qint64(1) << 32) + 100) == 0;  // sparse: no disk space used
    ::close(fd);
    ASSERT_TRUE(sized);
    const auto facts = PropertyText::ReadFileFacts(path);
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->size, 4294967396);
    EXPECT_TRUE(PropertyText::FileRows(path, *facts, 0, 0).contains(QStringLiteral("\r\n大小=4096.00 MB\r\n")));
}

TEST(PropertyTextTest, LinesSplitIntoNameAndValue) {
    using Rows = QList<QPair<QString, QString>>;
    EXPECT_EQ(PropertyText::SplitRows(QStringLiteral("a=1\r\nb=x=y\r\nno value\r\nc=\r\n")),
              (Rows{{"a", "1"}, {"b", "x=y"}, {"no value", ""}, {"c", ""}}));
    EXPECT_TRUE(PropertyText::SplitRows(QString()).isEmpty());
}

TEST(PropertyTextTest, MapAddressOnlyFromPlainCoordinates) {
    const auto url = [](const char *lat, const char *lon, bool valid = true) {
        TExifGPS g;
        g.Valid = valid;
        g.Latitude = QString::fromLatin1(lat);
        g.Longitude = QString::fromLatin1(lon);
        return PropertyText::MapUrl(g);
    };
    const QUrl good = url("-33.856700", "151.215300");
    EXPECT_EQ(good.scheme(), QStringLiteral("https"));
    EXPECT_EQ(good.host(), QString::fromLatin1(PropertyText::kMapHost));
    EXPECT_EQ(good.path(), QStringLiteral("/maps"));
    EXPECT_EQ(good.query(QUrl::FullyEncoded), QStringLiteral("q=-33.856700,+151.215300&spn=0.0,0.0&t=h"));
    EXPECT_FALSE(url("90", "-180").isEmpty());
    // Text from a file that is not a plain number in range never makes an address.
    for (const auto &bad : {std::pair{"12.5&t=k", "1"}, {"12.5", "1#x"}, {"12.5", "1/../evil"}, {"nan", "1"},
                            {"1e1", "1"}, {" 12", "1"}, {"90.5", "1"}, {"1", "180.01"}, {"", "1"}, {"1", "+-2"}})
        EXPECT_TRUE(url(bad.first, bad.second).isEmpty()) << bad.first << " " << bad.second;
    EXPECT_TRUE(url("1", "2", false).isEmpty());
}

// ----- the panel in the window -----

// Catches the address the panel hands to the desktop, so no browser starts.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

QByteArray exiftool(const Args &args) {
    Args argv{"exiftool"};
    argv += args;
    const TCommandResult r = TCommandRunner().Run(argv, 60000);
    EXPECT_TRUE(r.Ok()) << r.errors.constData();
    return r.output;
}

class PropertyPanelTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        ASSERT_TRUE(WritePicture(at("a.png"), 40, 30, Qt::red));
        ASSERT_TRUE(WritePicture(at("b.png"), 50, 20, Qt::blue));
        view_ = std::make_unique<TfmView>(nullptr, at("VelaGVZeriduv.ini"));
        view_->resize(700, 500);
        view_->show();
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher_, "open");
    }
    void TearDown() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        if (view_) view_->Shutdown();
        view_.reset();
        BindCodec();  // the window's shutdown unbinds it
    }
    QString at(const QString &name) const { return tmp_.filePath(name); }
    TPropertyPanel *panel() const { return view_->PropertyPanel(); }
    void open(const QString &path) {
        view_->OpenPath(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->Core()->Busy(); }, kWaitMs));
        ASSERT_EQ(view_->Core()->ShownPath(), path);
    }
    void pressF9() { EXPECT_TRUE(view_->Panel()->Input()->KeyDown(Qt::Key_F9, Qt::NoModifier)); }
    // A JPEG with camera fields and a position written by exiftool.
    void writePhoto(const QString &path, double lat, double lon) {
        ASSERT_TRUE(WritePicture(path, 64, 48, Qt::green));
        exiftool({"-q", "-overwrite_original", "-Make=Vela Test Camera", "-Model=Model \"Q\" 7",
                  "-DateTimeOriginal=2023:05:01 12:34:56", "-FNumber=2.8", "-ExposureTime=1/250", "-ISO=200",
                  "-GPSLatitude=" + QByteArray::number(std::abs(lat), 'f', 6),
                  QByteArray("-GPSLatitudeRef=") + (lat < 0 ? "S" : "N"),
                  "-GPSLongitude=" + QByteArray::number(std::abs(lon), 'f', 6),
                  QByteArray("-GPSLongitudeRef=") + (lon < 0 ? "W" : "E"), PathBytes::ToBytes(path)});
    }
    QString value(const QString &name) const {
        for (const QString &row : panel()->Rows())
            if (row.startsWith(name + u'=')) return row.mid(name.size() + 1);
        return QStringLiteral("<no row>");
    }

    QTemporaryDir tmp_;
    std::unique_ptr<TfmView> view_;
    UrlCatcher catcher_;
};

const QStringList kFileRowNames{"文件名", "位置", "类型", "大小", "图像大小", "创建时间", "修改时间"};

TEST_F(PropertyPanelTest, APngShowsTheSevenFileRowsOnly) {
    open(at("a.png"));
    EXPECT_FALSE(panel()->IsShown());
    pressF9();
    ASSERT_TRUE(panel()->IsShown());
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_TRUE(view_->Later().PropertyPanelVisible());
    EXPECT_EQ(panel()->width(), TPropertyPanel::kWidth);

    const QStringList rows = panel()->Rows();
    ASSERT_EQ(rows.size(), 7) << rows.join(u'|').toStdString();
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(rows[i].startsWith(kFileRowNames[i] + u'=')) << rows[i].toStdString();
    const QFileInfo info(at("a.png"));
    EXPECT_EQ(value("文件名"), QStringLiteral("a.png"));
    EXPECT_EQ(value("位置"), tmp_.path() + u'/');
    EXPECT_EQ(value("类型"), QStringLiteral("PNG 文件"));
    EXPECT_EQ(value("大小"), QStringLiteral("%1 Bytes").arg(info.size()));
    EXPECT_EQ(value("图像大小"), QStringLiteral("40X30"));
    EXPECT_EQ(value("修改时间"), info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // Where the file system keeps no creation time the row stays empty.
    const QDateTime born = info.birthTime();
    EXPECT_EQ(value("创建时间"), born.isValid() ? born.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString());
    EXPECT_FALSE(panel()->GpsStrip()->isVisible());
}

TEST_F(PropertyPanelTest, ExifRowsAndTheMapInAllFourHemispheres) {
    pressF9();
    const struct {
        const char *name;
        double lat, lon;
    } places[] = {{"north-east.jpeg", 31.230416, 121.473701},
                  {"north-west.jpeg", 37.774929, -122.419416},
                  {"south-east.jpeg", -33.856700, 151.215300},
                  {"south-west.jpeg", -22.906847, -43.172896}};
    for (const auto &p : places) {
        SCOPED_TRACE(p.name);
        const QString path = at(QString::fromLatin1(p.name));
        writePhoto(path, p.lat, p.lon);
        open(path);
        const QStringList rows = panel()->Rows();
        ASSERT_GT(rows.size(), 7);
        for (int i = 0; i < 7; ++i) EXPECT_TRUE(rows[i].startsWith(kFileRowNames[i] + u'='));
        EXPECT_EQ(value("类型"), QStringLiteral("JPEG 文件"));
        EXPECT_EQ(value("图像大小"), QStringLiteral("64X48"));

        // What exiftool reads from the same file.
        const QList<QByteArray> tool =
            exiftool({"-n", "-s3", "-Make", "-Model", "-Composite:GPSLatitude", "-Composite:GPSLongitude",
                      PathBytes::ToBytes(path)})
                .trimmed()
                .split('\n');
        ASSERT_EQ(tool.size(), 4);
        EXPECT_EQ(value("相机制造商"), QString::fromUtf8(tool[0]));
        EXPECT_EQ(value("相机型号"), QString::fromUtf8(tool[1]));
        EXPECT_EQ(value("拍摄时间"), QStringLiteral("2023-05-01 12:34:56"));
        EXPECT_EQ(value("光圈值"), QStringLiteral("f/2.8"));
        bool okLat = false, okLon = false;
        EXPECT_NEAR(value("GPS纬度").toDouble(&okLat), tool[2].toDouble(), 1e-6);
        EXPECT_NEAR(value("GPS经度").toDouble(&okLon), tool[3].toDouble(), 1e-6);
        EXPECT_TRUE(okLat && okLon);
        EXPECT_EQ(value("GPS纬度").startsWith(u'-'), p.lat < 0);
        EXPECT_EQ(value("GPS经度").startsWith(u'-'), p.lon < 0);

        // The strip opens the position on the map.
        ASSERT_TRUE(panel()->GpsStrip()->isVisible());
        catcher_.opened.clear();
        QTest::mouseClick(panel()->GpsStrip(), Qt::LeftButton);
        ASSERT_EQ(catcher_.opened.size(), 1);
        const QUrl url = catcher_.opened[0];
        EXPECT_EQ(url.host(), QString::fromLatin1(PropertyText::kMapHost));
        EXPECT_EQ(url.path(), QStringLiteral("/maps"));
        EXPECT_EQ(url.query(QUrl::FullyEncoded),
                  QStringLiteral("q=%1,+%2&spn=0.0,0.0&t=h").arg(value("GPS纬度"), value("GPS经度")));
    }
    // A picture without a position hides the strip again.
    open(at("a.png"));
    EXPECT_FALSE(panel()->GpsStrip()->isVisible());
}

TEST_F(PropertyPanelTest, RowsThatDoNotFitCanBeScrolledTo) {
    writePhoto(at("photo.jpeg"), 31.2, 121.4);
    open(at("photo.jpeg"));
    pressF9();
    view_->resize(700, 220);
    QTableWidget *grid = panel()->Grid();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->height() < 220; }, kWaitMs));
    QCoreApplication::processEvents();
    ASSERT_GT(grid->rowCount() * TPropertyPanel::kRowHeight, grid->viewport()->height());
    EXPECT_TRUE(grid->verticalScrollBar()->isVisible());
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    const QRect last = grid->visualRect(grid->model()->index(grid->rowCount() - 1, 0));
    EXPECT_TRUE(grid->viewport()->rect().contains(last)) << last.y() << " in " << grid->viewport()->height();
}

TEST_F(PropertyPanelTest, TheWheelOverRowsThatFitStepsThroughThePictures) {
    open(at("a.png"));
    pressF9();
    QWidget *viewport = panel()->Grid()->viewport();
    const QPointF at(10, 10);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->Core()->Busy(); }, kWaitMs));
    EXPECT_EQ(view_->Core()->ShownPath(), this->at("b.png"));
    EXPECT_EQ(value("文件名"), QStringLiteral("b.png"));
}

TEST_F(PropertyPanelTest, HiddenPanelReadsNothingAndFollowsTheFileWhenShown) {
    open(at("a.png"));
    pressF9();
    EXPECT_EQ(value("文件名"), QStringLiteral("a.png"));
    pressF9();
    EXPECT_FALSE(panel()->IsShown());
    EXPECT_FALSE(view_->Later().PropertyPanelVisible());
    open(at("b.png"));
    EXPECT_EQ(value("文件名"), QStringLiteral("a.png"));  // not refreshed while hidden
    pressF9();
    EXPECT_EQ(value("文件名"), QStringLiteral("b.png"));
    EXPECT_EQ(value("图像大小"), QStringLiteral("50X20"));
}

TEST_F(PropertyPanelTest, TheShownFileChangingOrVanishingIsFollowed) {
    const QString path = at("photo.jpeg");
    writePhoto(path, -33.8567, 151.2153);
    open(path);
    pressF9();
    ASSERT_TRUE(panel()->GpsStrip()->isVisible());

    // Rewritten on disk (as a turn or a save does): the hook refreshes the rows.
    exiftool({"-q", "-overwrite_original", "-Model=Second Model", PathBytes::ToBytes(path)});
    view_->Core()->Hooks().propertyPanelRefresh();
    EXPECT_EQ(value("相机型号"), QStringLiteral("Second Model"));

    // Gone: one blank row; the map strip stays as it was.
    ASSERT_EQ(::unlink(PathBytes::ToBytes(path).constData()), 0);
    view_->Core()->Hooks().propertyPanelRefresh();
    EXPECT_EQ(panel()->Rows(), QStringList{QStringLiteral("=")});
    EXPECT_TRUE(panel()->GpsStrip()->isVisible());
}

TEST_F(PropertyPanelTest, FullScreenHidesThePanelForGood) {
    open(at("a.png"));
    pressF9();
    ASSERT_TRUE(panel()->IsShown());
    view_->Panel()->Modes()->EnterFullScreen();
    EXPECT_FALSE(panel()->IsShown());
    EXPECT_FALSE(panel()->isVisible());
    view_->Panel()->Modes()->LeaveFullScreen();
    EXPECT_FALSE(panel()->IsShown());
    EXPECT_FALSE(view_->Settings().ViewExif);
}

TEST_F(PropertyPanelTest, VisibilityIsKeptInTheSettings) {
    pressF9();
    ASSERT_TRUE(panel()->IsShown());
    // The caption's "X" hides it, the menus' "EXIF" shows it again.
    QTest::mouseClick(panel()->CloseButton(), Qt::LeftButton);
    EXPECT_FALSE(panel()->IsShown());
    EXPECT_FALSE(panel()->isVisible());
    view_->Later().Run(TLaterCommand::PropertyPanel);
    EXPECT_TRUE(panel()->IsShown());
    view_->Shutdown();
    view_.reset();
    BindCodec();

    // The next window starts with the panel shown.
    view_ = std::make_unique<TfmView>(nullptr, at("VelaGVZeriduv.ini"));
    EXPECT_TRUE(panel()->IsShown());
    EXPECT_TRUE(panel()->isVisibleTo(view_.get()));
    pressF9();
    view_->Shutdown();
    view_.reset();
    BindCodec();
    view_ = std::make_unique<TfmView>(nullptr, at("VelaGVZeriduv.ini"));
    EXPECT_FALSE(panel()->IsShown());
}

}  // namespace

#include "PropertyPanel_test.moc"
