// The viewer core end to end: the panel of the main window in a 1000 x 700
// window on the offscreen platform, the real codec library, pictures written
// into a temporary folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "browse/FolderList.h"
#include "browse/Navigation.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "browse/ViewerTitle.h"
#include "controls/ImageCC.h"
#include "ViewerTestSupport.h"

using namespace viewer_test;

namespace {

const auto *const kCodec = testing::AddGlobalTestEnvironment(new CodecEnvironment);

constexpr int kWaitMs = 20000;

class ViewerCoreTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        window_ = std::make_unique<QWidget>();
        window_->resize(1000, 700);
        panel_ = new TViewerPanel(window_.get());
        panel_->setGeometry(0, 0, 1000, 700);
        window_->show();
        core()->Folders().SetNetworkProbe([](const QString &) { return false; });
    }
    void TearDown() override {
        panel_->Shutdown();
        window_.reset();
    }

    TViewerCore *core() const { return panel_->Core(); }
    TImageCC *canvas() const { return panel_->Canvas(); }
    QString at(const QString &name) const { return tmp_.filePath(name); }

    void write(const QString &name, QColor colour, int w = 60, int h = 40) {
        ASSERT_TRUE(WritePicture(at(name), w, h, colour)) << name.toStdString();
    }
    // Waits until the rebuild and the load have ended.
    void settle() { EXPECT_TRUE(QTest::qWaitFor([&] { return !core()->Busy(); }, kWaitMs)); }
    void open(const QString &path) {
        core()->OpenPath(path);
        settle();
    }
    QColor centre() const {
        const TBitmap24 &p = canvas()->Picture();
        return PixelOf(p, p.width() / 2, p.height() / 2);
    }
    QString shownName() const { return QFileInfo(core()->ShownPath()).fileName(); }

    QTemporaryDir tmp_;
    std::unique_ptr<QWidget> window_;
    TViewerPanel *panel_ = nullptr;
};

TEST_F(ViewerCoreTest, OpeningAFileListsItsFolderAndShowsIt) {
    write("a.jpg", Qt::red);
    write("b.png", Qt::green, 64, 48);
    write("c.bmp", Qt::blue);
    ASSERT_TRUE(QFile(at("notes.txt")).open(QIODevice::WriteOnly));

    open(at("b.png"));
    EXPECT_EQ(core()->List().Paths(), (QStringList{at("a.jpg"), at("b.png"), at("c.bmp")}));
    EXPECT_EQ(core()->List().Index(), 1);
    EXPECT_EQ(core()->ShownPath(), at("b.png"));
    EXPECT_EQ(core()->Caption(), QStringLiteral("b.png - Halo压缩图片查看器"));
    EXPECT_EQ(window_->windowTitle(), core()->Caption());
    EXPECT_EQ(core()->Counter(), QStringLiteral(" 2 / 3 "));
    EXPECT_EQ(canvas()->Picture().width(), 64);
    EXPECT_EQ(canvas()->Picture().height(), 48);
    EXPECT_TRUE(Near(centre(), Qt::green));
    EXPECT_EQ(canvas()->UpdateCount(), 0);
    EXPECT_FALSE(core()->Reduced());
}

TEST_F(ViewerCoreTest, OpeningAFolderShowsItsFirstPictureInNaturalOrder) {
    write("img10.jpg", Qt::red);
    write("img2.jpg", Qt::green);
    write("IMG1.png", Qt::blue);
    open(tmp_.path());
    EXPECT_EQ(shownName(), "IMG1.png");
    EXPECT_EQ(core()->Counter(), QStringLiteral(" 1 / 3 "));
    EXPECT_EQ(core()->List().At(1), at("img2.jpg"));
    EXPECT_TRUE(Near(centre(), Qt::blue));
}

TEST_F(ViewerCoreTest, NetworkFolderUsesPlainCollation) {
    write("img10.jpg", Qt::red);
    write("img2.jpg", Qt::green);
    core()->Folders().SetNetworkProbe([](const QString &) { return true; });
    open(tmp_.path());
    EXPECT_EQ(shownName(), "img10.jpg");
    EXPECT_TRUE(Near(centre(), Qt::red));
}

TEST_F(ViewerCoreTest, EmptyFolderShowsNothing) {
    write("a.jpg", Qt::red);
    open(at("a.jpg"));
    ASSERT_TRUE(QDir(tmp_.path()).mkdir("empty"));
    open(at("empty"));
    EXPECT_EQ(core()->List().Count(), 0);
    EXPECT_EQ(core()->Counter(), QStringLiteral(" 0 / 0 "));
    EXPECT_TRUE(canvas()->Picture().isEmpty());
    EXPECT_EQ(core()->Caption(), kViewerAppTitle);
}

struct WalkCase {
    const char *name;
    bool wrap;
    int start;
    int tag;
    int expected;
};

void PrintTo(const WalkCase &c, std::ostream *os) { *os << c.name; }

class ViewerNavigationTest : public ViewerCoreTest, public testing::WithParamInterface<WalkCase> {};

// Four pictures in different colours; the command moves to the expected one
// and the canvas shows its colour.
TEST_P(ViewerNavigationTest, StepsAndShows) {
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    for (int i = 0; i < 4; ++i) write(QStringLiteral("p%1.png").arg(i), colours[i]);
    const WalkCase &c = GetParam();
    core()->SetWrapAround(c.wrap);
    open(at(QStringLiteral("p%1.png").arg(c.start)));
    core()->Navigate(c.tag);
    settle();
    EXPECT_EQ(core()->List().Index(), c.expected);
    EXPECT_EQ(shownName(), QStringLiteral("p%1.png").arg(c.expected));
    EXPECT_TRUE(Near(centre(), colours[c.expected]));
    EXPECT_EQ(core()->Counter(), QStringLiteral(" %1 / 4 ").arg(c.expected + 1));
}

const WalkCase kWalks[] = {
    {"next_on_last_wraps", true, 3, navNext, 0},
    {"next_on_last_stays", false, 3, navNext, 3},
    {"previous_on_first_wraps", true, 0, navPrevious, 3},
    {"previous_on_first_stays", false, 0, navPrevious, 0},
    {"last", false, 1, navLast, 3},
    {"first", false, 2, navFirst, 0},
    {"strip_slot_absolute", false, 0, navAbsoluteBase + 2, 2},
    {"strip_page_on_past_end_wraps", true, 1, navPageOn, 0},
};

INSTANTIATE_TEST_SUITE_P(Walks, ViewerNavigationTest, testing::ValuesIn(kWalks),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(ViewerCoreTest, OneEntryAndTwoEntries) {
    ASSERT_TRUE(QDir(tmp_.path()).mkdir("one"));
    ASSERT_TRUE(WritePicture(at("one/only.png"), 20, 20, Qt::red));
    open(at("one/only.png"));
    QSignalSpy started(core(), &TViewerCore::LoadStarted);
    for (int tag : {navFirst, navPrevious, navNext, navLast, navPageOn, navAbsoluteBase}) core()->Navigate(tag);
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(core()->Counter(), QStringLiteral(" 1 / 1 "));

    ASSERT_TRUE(QDir(tmp_.path()).mkdir("two"));
    ASSERT_TRUE(WritePicture(at("two/a.png"), 20, 20, Qt::red));
    ASSERT_TRUE(WritePicture(at("two/b.png"), 20, 20, Qt::blue));
    core()->SetWrapAround(true);
    open(at("two/a.png"));
    core()->Navigate(navNext);
    settle();
    EXPECT_EQ(shownName(), "b.png");
    core()->Navigate(navNext);  // wraps to the first
    settle();
    EXPECT_EQ(shownName(), "a.png");
    core()->Navigate(navPrevious);  // wraps to the last
    settle();
    EXPECT_EQ(shownName(), "b.png");
}

TEST_F(ViewerCoreTest, OpeningAFileAlreadyListedOnlyMovesTheIndex) {
    write("a.png", Qt::red);
    write("b.png", Qt::green);
    write("c.png", Qt::blue);
    open(at("a.png"));
    QSignalSpy rebuilt(core(), &TViewerCore::ListRebuilt);
    write("aa.png", Qt::white);  // would be listed second by a new listing
    core()->OpenFile(at("c.png"));
    settle();
    EXPECT_EQ(rebuilt.count(), 0);
    // The folder watch reports the new picture: it joins at the end, the list is not read anew.
    EXPECT_TRUE(QTest::qWaitFor([&] { return core()->List().Count() == 4; }, kWaitMs));
    EXPECT_EQ(core()->List().Paths(), (QStringList{at("a.png"), at("b.png"), at("c.png"), at("aa.png")}));
    EXPECT_EQ(core()->List().Index(), 2);
    EXPECT_EQ(shownName(), "c.png");
    EXPECT_TRUE(Near(centre(), Qt::blue));
}

TEST_F(ViewerCoreTest, FileCreatedAfterListingCanStillBeOpened) {
    write("a.png", Qt::red);
    open(at("a.png"));
    write("b.png", Qt::green);
    // Not in the list: the folder is listed again and shows it.
    core()->OpenPath(at("b.png"));
    settle();
    EXPECT_EQ(shownName(), "b.png");
    EXPECT_EQ(core()->Counter(), QStringLiteral(" 2 / 2 "));
}

TEST_F(ViewerCoreTest, DeletedFileIsSkippedAndDropped) {
    write("a.png", Qt::red);
    write("b.png", Qt::green);
    write("c.png", Qt::blue);
    open(at("a.png"));
    ASSERT_TRUE(QFile::remove(at("b.png")));
    core()->Navigate(navNext);
    settle();
    EXPECT_EQ(shownName(), "c.png");
    EXPECT_EQ(core()->List().Paths(), (QStringList{at("a.png"), at("c.png")}));
    EXPECT_EQ(core()->Counter(), QStringLiteral(" 2 / 2 "));

    // The last one gone too: the index falls back to the entry left.
    ASSERT_TRUE(QFile::remove(at("c.png")));
    core()->StartLoad();
    settle();
    EXPECT_EQ(shownName(), "a.png");
    EXPECT_EQ(core()->Counter(), QStringLiteral(" 1 / 1 "));
}

TEST_F(ViewerCoreTest, CorruptPictureLeavesAnEmptyCanvasWithItsNameAndWhy) {
    write("a.png", Qt::red);
    QFile bad(at("b.jpg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\xFF\xD8\xFF\xE0 this is not really a JPEG");
    bad.close();
    QFile text(at("c.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no picture type at all");
    text.close();
    open(at("a.png"));
    EXPECT_TRUE(canvas()->Message().isEmpty());
    core()->Navigate(navNext);
    settle();
    EXPECT_EQ(shownName(), "b.jpg");
    EXPECT_TRUE(canvas()->Picture().isEmpty());
    EXPECT_EQ(core()->Caption(), QStringLiteral("b.jpg - Halo压缩图片查看器"));
    EXPECT_EQ(core()->Counter(), QStringLiteral(" 2 / 3 "));
    EXPECT_EQ(canvas()->Message(), QStringLiteral("无法显示图片：文件已损坏"));
    // Drawn: one line across the middle of the dark canvas, nothing far above it.
    const QImage shot = canvas()->grab().toImage();
    const QColor background = shot.pixelColor(5, 5);
    auto inked = [&](int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < shot.width(); ++x) n += shot.pixelColor(x, y) != background;
        return n;
    };
    const int mid = shot.height() / 2;
    EXPECT_GT(inked(mid - 10, mid + 10), 20);
    EXPECT_EQ(inked(0, mid - 60), 0);

    core()->Navigate(navNext);
    settle();
    EXPECT_EQ(canvas()->Message(), QStringLiteral("无法显示图片：不支持的图片格式"));
    // And the next step shows a picture again, without a message.
    core()->Navigate(navNext);
    settle();
    EXPECT_TRUE(Near(centre(), Qt::red));
    EXPECT_TRUE(canvas()->Message().isEmpty());
}

// A JPEG missing the end of its data: the rows that arrived, grey below, and a note.
TEST_F(ViewerCoreTest, TruncatedJpegShowsItsTopRows) {
    // Noise keeps the data large beside the tables, so the cut falls in it.
    TBitmap24 bmp;
    ASSERT_TRUE(bmp.resize(400, 300));
    uint32_t seed = 7;
    for (int y = 0; y < bmp.height(); ++y) {
        uchar *row = bmp.scanLine(y);
        for (int x = 0; x < bmp.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int n = int(seed >> 27) - 16;
            row[3 * x] = uchar(40 + n);        // blue
            row[3 * x + 1] = uchar(60 + n);    // green
            row[3 * x + 2] = uchar(220 + n);   // red
        }
    }
    const QString whole = at("whole.jpg");
    ASSERT_TRUE(TVelaImageLib::SaveImgFile(bmp, whole, 90, QString()));
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    in.close();
    QFile cut(at("cut.jpg"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() / 2));
    cut.close();
    ASSERT_TRUE(QFile::remove(whole));

    open(at("cut.jpg"));
    const TBitmap24 &p = canvas()->Picture();
    ASSERT_EQ(p.width(), 400);
    ASSERT_EQ(p.height(), 300);
    EXPECT_TRUE(Near(PixelOf(p, 200, 10), QColor(220, 60, 40), 30));
    EXPECT_EQ(PixelOf(p, 200, 295), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(canvas()->Message(), QStringLiteral("图片不完整，只显示了能解码的部分"));
}

// "Actual size" decodes the whole picture only when it fits the memory
// budget; past it, the largest scale that fits, said on the canvas line, and
// the picture stays reduced (a later request decodes nothing more).
TEST_F(ViewerCoreTest, ActualSizeOfAPicturePastTheMemoryBudgetShowsTheLargestScaleThatFits) {
    core()->SetDecodeBound(QSize(400, 300));
    struct Case {
        qint64 budget;
        int width;  // of the picture after the reload
        bool reduced;
        QString message;
    };
    // 6 bytes a pixel: 9 MB hold 1.5 megapixels, a quarter of the 6 of the picture.
    const Case cases[] = {
        {9'000'000, 1500, true, QStringLiteral("图片太大，原始大小超出内存预算：按 50% 显示")},
        {qint64(1) << 30, 3000, false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.budget);
        // A new file each time: the reload happens on a fresh reduced load.
        const QString name = QStringLiteral("wide%1.png").arg(c.width);
        write(name, QColor(200, 30, 90), 3000, 2000);
        open(at(name));
        ASSERT_TRUE(core()->Reduced());
        ASSERT_EQ(canvas()->Picture().width(), 400);
        core()->SetFullMemoryBudget(c.budget);
        core()->ReloadFullResolution();
        EXPECT_EQ(canvas()->Picture().width(), c.width);
        EXPECT_EQ(core()->Reduced(), c.reduced);
        EXPECT_EQ(canvas()->Message(), c.message);
        EXPECT_TRUE(Near(centre(), QColor(200, 30, 90), 2));
        core()->SetFullMemoryBudget(qint64(1) << 30);
        core()->ReloadFullResolution();  // capped until the next load: nothing changes
        EXPECT_EQ(canvas()->Picture().width(), c.width);
    }
    // Half the machine's memory when the setting says nothing.
    core()->SetFullMemoryBudget(0);
    EXPECT_GT(core()->FullMemoryBudget(), qint64(1) << 20);
}

TEST_F(ViewerCoreTest, SeventyCharacterNameInTheCaption) {
    const QString name = QString(66, u'n') + QStringLiteral(".jpg");
    ASSERT_EQ(name.size(), 70);
    write(name, Qt::gray);
    open(at(name));
    EXPECT_EQ(core()->Caption(), QString(60, u'n') + QStringLiteral("...jpg - Halo压缩图片查看器"));
}

TEST_F(ViewerCoreTest, QuickStepsEndOnTheLastTarget) {
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
    for (int i = 0; i < 5; ++i) write(QStringLiteral("q%1.jpg").arg(i), colours[i], 400, 300);
    open(at("q0.jpg"));
    for (int i = 0; i < 4; ++i) core()->Navigate(navNext);  // each cancels the load before it
    settle();
    EXPECT_EQ(shownName(), "q4.jpg");
    EXPECT_TRUE(Near(centre(), Qt::cyan));
    EXPECT_EQ(canvas()->UpdateCount(), 0);
    EXPECT_FALSE(TVelaImageLib::Abort());
}

TEST_F(ViewerCoreTest, PreloadedNextPictureIsUsedUnlessItsFileChanged) {
    write("a.jpg", Qt::red, 300, 200);
    write("b.jpg", Qt::green, 300, 200);
    write("c.jpg", Qt::blue, 300, 200);
    open(at("a.jpg"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return core()->PreloadReady(at("b.jpg")); }, kWaitMs));
    core()->Navigate(navNext);
    settle();
    EXPECT_EQ(core()->PreloadHits(), 1);
    EXPECT_TRUE(Near(centre(), Qt::green));

    // c.jpg is preloaded now; then it is replaced by a white picture of another size.
    EXPECT_TRUE(QTest::qWaitFor([&] { return core()->PreloadReady(at("c.jpg")); }, kWaitMs));
    ASSERT_TRUE(QFile::remove(at("c.jpg")));
    write("c.jpg", Qt::white, 330, 220);
    core()->Navigate(navNext);
    settle();
    EXPECT_EQ(core()->PreloadHits(), 1);
    EXPECT_EQ(canvas()->Picture().width(), 330);
    EXPECT_TRUE(Near(centre(), Qt::white));
}

// A fitted picture is decoded at the size the canvas shows it (no second
// scaling), the look-ahead too; when the canvas grows, the shown picture is
// decoded again for it, unless it was changed in memory.
TEST_F(ViewerCoreTest, FittedPicturesAreDecodedForTheCanvasAndAgainWhenItGrows) {
    auto place = [&](int w, int h) {
        window_->resize(w, h);
        panel_->setGeometry(0, 0, w, h);
    };
    auto fitted = [&](QSize box) {
        const double k = std::min(box.width() / 3000.0, box.height() / 2000.0);
        return QSize(int(std::lround(3000 * k)), int(std::lround(2000 * k)));
    };
    auto near = [](QSize a, QSize b) {
        return std::abs(a.width() - b.width()) <= 1 && std::abs(a.height() - b.height()) <= 1;
    };
    auto shown = [&] { return QSize(canvas()->Picture().width(), canvas()->Picture().height()); };
    place(420, 330);
    ASSERT_TRUE(WritePicture(at("a.jpg"), 3000, 2000, Qt::red, Qt::green));
    ASSERT_TRUE(WritePicture(at("b.jpg"), 3000, 2000, Qt::blue));
    open(at("a.jpg"));
    const QSize small = canvas()->DeviceSize();
    ASSERT_TRUE(core()->Reduced());
    EXPECT_TRUE(near(shown(), fitted(small))) << shown().width() << "x" << shown().height();
    EXPECT_TRUE(QTest::qWaitFor([&] { return core()->PreloadReady(at("b.jpg")); }, kWaitMs));
    core()->Navigate(navNext);
    settle();
    EXPECT_EQ(core()->PreloadHits(), 1);
    EXPECT_TRUE(near(shown(), fitted(small)));

    // Larger: decoded again for the new size (within the screen's).
    place(700, 520);
    const QSize large = canvas()->DeviceSize().boundedTo(core()->ScreenBound());
    ASSERT_GT(fitted(large).width(), fitted(small).width() + 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return near(shown(), fitted(large)) && !core()->Busy(); }, kWaitMs))
        << shown().width() << "x" << shown().height();
    EXPECT_EQ(shownName(), "b.jpg");
    EXPECT_TRUE(Near(centre(), Qt::blue));

    // Smaller again: the picture stays (the canvas scales it down); a picture
    // changed in memory stays when the canvas grows.
    place(420, 330);
    QTest::qWait(400);
    EXPECT_TRUE(near(shown(), fitted(large)));
    core()->Navigate(navPrevious);
    settle();
    EXPECT_TRUE(near(shown(), fitted(small)));
    core()->SetModified(true);
    place(700, 520);
    QTest::qWait(400);
    EXPECT_FALSE(core()->Busy());
    EXPECT_TRUE(near(shown(), fitted(small)));
    core()->SetModified(false);
}

// A request that finds nothing to show in its folder (here a pipe with a
// picture's name: it exists, but is no file to list) gives the list back as it
// was before the request, not the emptied list the request began with.
TEST_F(ViewerCoreTest, RequestThatFindsNothingKeepsTheListAndThePicture) {
    write("a.png", Qt::red);
    write("b.png", Qt::green);
    open(at("b.png"));
    ASSERT_TRUE(QDir(tmp_.path()).mkdir("other"));
    const QString pipe = at("other/pipe.png");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QSignalSpy started(core(), &TViewerCore::LoadStarted);
    core()->OpenPath(pipe);
    settle();
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(core()->List().Paths(), (QStringList{at("a.png"), at("b.png")}));
    EXPECT_EQ(core()->List().Index(), 1);
    EXPECT_EQ(shownName(), "b.png");
    EXPECT_TRUE(Near(centre(), Qt::green));
    core()->Navigate(navPrevious);
    settle();
    EXPECT_EQ(shownName(), "a.png");
}

// Shutdown while a decode runs: the decode stops, every thread of the viewer
// ends, nothing reaches the canvas afterwards and nothing starts again.
TEST_F(ViewerCoreTest, ShutdownDuringALoadEndsCleanly) {
    ASSERT_TRUE(WritePicture(at("big.jpg"), 4000, 3000, Qt::red, Qt::green));
    ASSERT_TRUE(WritePicture(at("big2.jpg"), 4000, 3000, Qt::blue));
    QSignalSpy started(core(), &TViewerCore::LoadStarted);
    QSignalSpy completed(core(), &TViewerCore::LoadCompleted);
    core()->OpenPath(at("big.jpg"));
    ASSERT_EQ(started.count(), 1);
    const int updates = canvas()->UpdateCount();
    ASSERT_GT(updates, 0);  // the canvas waits for the decode
    panel_->Shutdown();
    EXPECT_EQ(ThreadsNamed("vela-").join(u' ').toStdString(), "");
    EXPECT_FALSE(TVelaImageLib::Abort());
    QCoreApplication::processEvents();
    EXPECT_EQ(completed.count(), 0);
    EXPECT_EQ(canvas()->UpdateCount(), updates);  // no completion ended the update
    core()->Navigate(navNext);  // nothing starts after shutdown
    core()->OpenPath(at("big2.jpg"));
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(ThreadsNamed("vela-").join(u' ').toStdString(), "");
}

}  // namespace
