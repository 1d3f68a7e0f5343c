// Archive viewing mode inside the window, with a scripted archiver: the list
// file is read, items are fetched by their archive index and waited for, the
// wait ends when the user steps on or the archiver goes away, and the mode ends
// keeping what was extracted.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <mutex>

#include "ViewerTestSupport.h"
#include "app/StartState.h"
#include "browse/ArchiveMode.h"
#include "browse/DeferredActions.h"
#include "browse/Navigation.h"
#include "browse/TfmView.h"
#include "browse/ViewerCore.h"
#include "controls/ImageCC.h"
#include "strip/TfmTips.h"

using namespace viewer_test;

namespace {

const auto *const kCodec = testing::AddGlobalTestEnvironment(new CodecEnvironment);
constexpr int kWaitMs = 20000;
constexpr int32_t kHandle = 9191;

class ArchiveModeTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        QDir d(tmp_.path());
        ASSERT_TRUE(d.mkpath("x/sub") && d.mkpath("src/sub"));
        // The archive's pictures wait in src/ until the scripted archiver renames them into x/.
        ASSERT_TRUE(WritePicture(at("src/red.png"), 48, 32, Qt::red));
        ASSERT_TRUE(WritePicture(at("src/sub/green.png"), 48, 32, Qt::green));
        ASSERT_TRUE(WritePicture(at("src/blue.png"), 48, 32, Qt::blue));
        TfmTips::ResetProcessState();
        StartState().StartMode = StartModes::kFromArchiver;
        StartState().ArchiverWindow = 0;
        StartState().ArchiverGone = false;
        view_ = std::make_unique<TfmView>(nullptr, at("VelaGVZeriduv.ini"));
        mode()->send = [this](int32_t handle, int32_t command, const ArchiverNotice::TRecord &rec,
                              const std::function<bool()> &) {
            std::lock_guard<std::mutex> lock(mu_);
            sent_.append(QStringLiteral("%1 %2 %3 %4").arg(handle).arg(command).arg(rec.Index).arg(rec.Path));
            if (extract_) extract(rec.Path.mid(at("x/").size()));
            return answer_.load();
        };
        mode()->alive = [this](int32_t) { return alive_.load(); };
    }
    void TearDown() override {
        view_->Shutdown();
        view_.reset();
        TfmTips::ResetProcessState();
        // TStartState holds an atomic: reset it field by field.
        TStartState &st = StartState();
        st.CurrentPath.clear();
        st.ListFilePath.clear();
        st.StartMode = StartModes::kOrdinary;
        st.ArchiverWindow = 0;
        st.ArchiverGone = false;
        BindCodec();
    }
    QString at(const QString &name) const { return tmp_.filePath(name); }
    TArchiveMode *mode() const { return view_->Archive(); }
    TViewerCore *core() const { return view_->Core(); }
    void extract(const QString &name) { QFile::rename(at("src/" + name), at("x/" + name)); }
    QString writeList(const QStringList &names, int current, int32_t handle = kHandle) {
        QFile f(at("list.ini"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ArchiveListFile::Serialise(names, current, handle));
        return f.fileName();
    }
    void openArchive(const QString &startName, int current) {
        StartState().ListFilePath = writeList({"red.png", "sub/green.png", "blue.png"}, current);
        view_->OpenRequest(at("x/" + startName));
    }
    bool shows(QColor c) {
        return QTest::qWaitFor(
            [&] {
                if (core()->Busy()) return false;
                QMutexLocker lock(&core()->Canvas()->PictureLock());
                return Near(PixelOf(core()->Canvas()->Picture(), 2, 2), c);
            },
            kWaitMs);
    }
    QStringList sent() {
        std::lock_guard<std::mutex> lock(mu_);
        return sent_;
    }

    QTemporaryDir tmp_;
    std::unique_ptr<TfmView> view_;
    std::mutex mu_;
    QStringList sent_;
    std::atomic<int> answer_{1};
    std::atomic<bool> alive_{true};
    std::atomic<bool> extract_{true};
};

TEST_F(ArchiveModeTest, StepsFetchEachItemByItsArchiveIndexEvenAfterTheListWasEdited) {
    extract("red.png");
    openArchive("red.png", 0);
    ASSERT_TRUE(shows(Qt::red));
    EXPECT_TRUE(mode()->Active());
    EXPECT_EQ(core()->Counter(), QStringLiteral(" 1 / 3 "));
    EXPECT_EQ(StartState().ArchiverWindow, kHandle);  // the close request is matched against it

    core()->Navigate(navNext);
    ASSERT_TRUE(shows(Qt::green));
    EXPECT_TRUE(sent().contains(QStringLiteral("%1 1 1 %2").arg(kHandle).arg(at("x/sub/green.png"))));

    // The slideshow drops an entry it could not show: every later list index
    // moves down by one, the archive's indices must not.
    ASSERT_TRUE(core()->List().RemoveAt(0, QStringLiteral("red.png")));
    core()->List().SetIndex(0);
    core()->Navigate(navNext);  // list index 1: blue.png, archive index 2
    ASSERT_TRUE(shows(Qt::blue));
    EXPECT_TRUE(sent().contains(QStringLiteral("%1 1 2 %2").arg(kHandle).arg(at("x/blue.png"))));
    EXPECT_EQ(view_->windowTitle(), QStringLiteral("blue.png - Halo压缩图片查看器"));
}

TEST_F(ArchiveModeTest, ItemInAnArchiveSubfolderOpensFirst) {
    extract("sub/green.png");
    openArchive("sub/green.png", 1);
    ASSERT_TRUE(shows(Qt::green));
    EXPECT_EQ(mode()->Folder(), at("x/"));
    EXPECT_EQ(core()->Counter(), QStringLiteral(" 2 / 3 "));
    core()->Navigate(navNext);
    ASSERT_TRUE(shows(Qt::blue));
}

TEST_F(ArchiveModeTest, SteppingOnEndsTheWaitForAnItemAtOnce) {
    extract("red.png");
    openArchive("red.png", 0);
    ASSERT_TRUE(shows(Qt::red));
    extract_ = false;  // the archiver answers but never delivers
    mode()->WaitTicks = 250;  // ten seconds instead of thirty, for a test that fails
    core()->Navigate(navNext);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent().size() >= 2; }, kWaitMs));
    // Back to the picture that is there: the wait for green ends because the
    // user stepped on (the interface thread waits for it), not at its limit.
    core()->Navigate(navPrevious);
    EXPECT_EQ(mode()->StoppedWaits(), 1);
    ASSERT_TRUE(shows(Qt::red));
    EXPECT_TRUE(mode()->Active());
}

TEST_F(ArchiveModeTest, ArchiverThatStopsAnsweringEndsTheModeKeepingWhatWasExtracted) {
    extract("red.png");
    extract("blue.png");
    openArchive("red.png", 0);
    ASSERT_TRUE(shows(Qt::red));
    answer_ = 0;  // the archiver refuses: it is gone
    extract_ = false;
    core()->Navigate(navNext);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mode()->Active(); }, kWaitMs));
    EXPECT_TRUE(StartState().ListFilePath.isEmpty());
    EXPECT_FALSE(StartState().ArchiverGone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !core()->Busy() && core()->List().Count() == 2; }, kWaitMs));
    // green.png was never extracted and vanished; the others are ordinary files now.
    EXPECT_EQ(core()->List().Paths(), (QStringList{at("x/red.png"), at("x/blue.png")}));
    // The entry stepped to vanished: the one after it takes its place.
    ASSERT_TRUE(shows(Qt::blue));
    EXPECT_EQ(core()->Counter(), QStringLiteral(" 2 / 2 "));
}

TEST_F(ArchiveModeTest, ArchiverThatDiesWhileAnItemIsAwaitedEndsTheWait) {
    extract("red.png");
    openArchive("red.png", 0);
    ASSERT_TRUE(shows(Qt::red));
    extract_ = false;
    alive_ = false;  // it answered, then died: the file will never come
    core()->Navigate(navNext);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mode()->Active(); }, kWaitMs));
    EXPECT_EQ(core()->List().Paths(), (QStringList{at("x/red.png")}));
}

TEST_F(ArchiveModeTest, RejectedListOpensThePictureAsAnOrdinaryFile) {
    extract("red.png");
    extract("blue.png");
    StartState().ListFilePath = writeList({"red.png", "blue.png"}, 0, /*handle*/ 0);
    view_->OpenRequest(at("x/red.png"));
    ASSERT_TRUE(shows(Qt::red));
    EXPECT_FALSE(mode()->Active());
    EXPECT_TRUE(StartState().ListFilePath.isEmpty());
    // Listed as a folder (full paths), so stepping works as for any folder.
    ASSERT_TRUE(QTest::qWaitFor([&] { return core()->List().Count() == 2; }, kWaitMs));
    EXPECT_EQ(core()->List().At(0), at("x/blue.png"));
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(ArchiveModeTest, FetchStatuses) {
    extract("red.png");
    openArchive("red.png", 0);
    ASSERT_TRUE(shows(Qt::red));
    mode()->WaitTicks = 3;
    mode()->TickMs = 10;
    extract_ = false;
    const int before = int(sent().size());

    // The archiver's mark for an entry it could not extract: an empty file, at once.
    QFile empty(at("x/blue.png"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_EQ(mode()->FetchName("blue.png", true, true).Status, TArchiveFetch::fsFailed);
    // Not delivered within the wait: missing, not a magic file name.
    const TArchiveFetch missing = mode()->FetchName("sub/green.png", true, true);
    EXPECT_EQ(missing.Status, TArchiveFetch::fsMissing);
    EXPECT_EQ(missing.Path, at("x/sub/green.png"));
    EXPECT_EQ(int(sent().size()), before + 2);

    // Never asked for: a name the list does not hold, a path the record would cut.
    EXPECT_EQ(mode()->FetchName("../../etc/passwd", true, true).Status, TArchiveFetch::fsMissing);
    EXPECT_EQ(int(sent().size()), before + 2);

    // Without wait it only looks; a stop ends a wait at once.
    EXPECT_EQ(mode()->FetchName("sub/green.png", false, false).Status, TArchiveFetch::fsMissing);
    mode()->WaitTicks = 1000000;
    EXPECT_EQ(mode()->FetchName("sub/green.png", true, true, [] { return true; }).Status,
              TArchiveFetch::fsStopped);
}

TEST_F(ArchiveModeTest, LongPathIsNeverSent) {
    QDir d(at("x"));
    const QString deep = QString(120, u'd') + QLatin1Char('/') + QString(120, u'e');
    ASSERT_TRUE(d.mkpath(deep));
    const QString name = deep + QStringLiteral("/p.png");
    ASSERT_GE(at("x/").size() + name.size(), 260);
    extract("red.png");
    StartState().ListFilePath = writeList({"red.png", name}, 0);
    view_->OpenRequest(at("x/red.png"));
    ASSERT_TRUE(shows(Qt::red));
    mode()->WaitTicks = 1000000;  // a request sent cut would wait for a file that never comes
    core()->Navigate(navNext);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !core()->Busy() && core()->List().Index() == 1; }, kWaitMs));
    EXPECT_FALSE(core()->ShownOk());
    EXPECT_EQ(core()->Canvas()->Message(), QStringLiteral("无法显示图片：没能从压缩包中取出这个文件"));
    for (const QString &s : sent()) EXPECT_FALSE(s.contains(QStringLiteral("/p.png")));
}

}  // namespace
