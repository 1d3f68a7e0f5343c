// The folder watch on real inotify: a temporary folder changed by other
// processes (sh, cp, mv, rm, the codec's own command-line tool), first the
// reports themselves, then the viewer's list following them.
#include "shell/FolderWatch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "../browse/ViewerTestSupport.h"
#include "app/PathBytes.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"

using namespace viewer_test;

namespace {

const auto *const kCodec = testing::AddGlobalTestEnvironment(new CodecEnvironment);
constexpr int kWaitMs = 10000;

// Runs a shell command in `folder` as another process, waiting for it.
void sh(const QString &folder, const QString &command) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << command.toStdString() << ": " << p.readAllStandardError().constData();
}

// Every report as one line, in arrival order.
class Recorder : public QObject {
public:
    explicit Recorder(TFolderWatch *w) {
        connect(w, &TFolderWatch::ItemCreated, this, [this](const QString &p) { add("created " + name(p)); });
        connect(w, &TFolderWatch::ItemDeleted, this, [this](const QString &p) { add("deleted " + name(p)); });
        connect(w, &TFolderWatch::ItemRenamed, this,
                [this](const QString &a, const QString &b) { add("renamed " + name(a) + " " + name(b)); });
        connect(w, &TFolderWatch::ItemUpdated, this, [this](const QString &p) { add("updated " + name(p)); });
        connect(w, &TFolderWatch::FolderUpdated, this, [this](const QString &) { add("folder updated"); });
        connect(w, &TFolderWatch::FolderRemoved, this, [this](const QString &) { add("folder removed"); });
    }
    QStringList lines;
    std::function<void(const QString &)> onLine;

private:
    static QString name(const QString &p) { return p.mid(p.lastIndexOf(u'/') + 1); }
    void add(const QString &l) {
        lines << l;
        if (onLine) onLine(l);
    }
};

class FolderWatchTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        ASSERT_TRUE(watch_.Available());
        watch_.SetFolder(tmp_.path());
        watch_.SetActive(true);
        ASSERT_TRUE(watch_.Active());
    }
    // Waits until the last line is `last`.
    bool waitFor(const QString &last) {
        return QTest::qWaitFor([&] { return !rec_.lines.isEmpty() && rec_.lines.last() == last; }, kWaitMs);
    }
    QTemporaryDir tmp_;
    TFolderWatch watch_;
    Recorder rec_{&watch_};
};

TEST_F(FolderWatchTest, ReportsOfOtherProcesses) {
    struct Step {
        const char *command;
        QStringList expected;  // the reports it gives, in order
    };
    const Step steps[] = {
        {"printf x > a.jpg", {"created a.jpg", "updated a.jpg"}},
        {"mv a.jpg b.jpg", {"renamed a.jpg b.jpg"}},
        {"chmod 600 b.jpg", {}},  // attributes: nothing
        {"mkdir sub && mkdir sub/deeper && printf x > sub/in.jpg", {}},  // sub-folders: nothing
        {"mv b.jpg ../out-$$.jpg && rm ../out-$$.jpg", {"deleted b.jpg"}},  // moved out
        {"printf x > ../in-$$.jpg && mv ../in-$$.jpg c.jpg", {"created c.jpg"}},  // moved in
        {"cp c.jpg d.jpg", {"created d.jpg", "updated d.jpg"}},
        {"rm c.jpg", {"deleted c.jpg"}},
    };
    for (const Step &s : steps) {
        rec_.lines.clear();
        sh(tmp_.path(), QString::fromLatin1(s.command));
        // A marker written last: every report of the step came before it.
        sh(tmp_.path(), "rm -f .mark && : > .mark");
        ASSERT_TRUE(waitFor("updated .mark")) << s.command << ": " << rec_.lines.join(" | ").toStdString();
        QStringList got = rec_.lines;
        got.removeAll("deleted .mark");
        got.removeAll("created .mark");
        got.removeAll("updated .mark");
        EXPECT_EQ(got, s.expected) << s.command;
    }
}

// The library's save: a hidden temporary file renamed over the target, seen
// as a rename from a name that is no picture.
TEST_F(FolderWatchTest, AtomicSaveIsARenameOntoTheTarget) {
    ASSERT_TRUE(WritePicture(tmp_.filePath("src.png"), 20, 10, Qt::red));
    ASSERT_TRUE(waitFor("updated src.png") || !rec_.lines.isEmpty());
    rec_.lines.clear();
    const QString tool = QStringLiteral(VELA_BIN_DIR "/velaimage");
    sh(tmp_.path(), tool + " save src.png out.png");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.lines.filter(QRegularExpression("^renamed .* out.png$")).size() == 1; }, kWaitMs))
        << rec_.lines.join(" | ").toStdString();
    EXPECT_TRUE(rec_.lines.filter(QRegularExpression("^renamed \\.out\\.png\\..{6} out.png$")).size() == 1);
}

TEST_F(FolderWatchTest, SameFolderIsWatchedOnceAndCaseCounts) {
    ASSERT_TRUE(QDir(tmp_.path()).mkdir("Pics"));
    ASSERT_TRUE(QDir(tmp_.path()).mkdir("pics"));
    watch_.SetFolder(tmp_.filePath("Pics"));
    const int n = watch_.Registrations();
    watch_.SetFolder(tmp_.filePath("Pics"));
    watch_.SetFolder(tmp_.filePath("Pics/"));
    EXPECT_EQ(watch_.Registrations(), n);
    watch_.SetFolder(tmp_.filePath("pics"));
    EXPECT_EQ(watch_.Registrations(), n + 1);
    sh(tmp_.path(), "printf x > pics/x.jpg");
    EXPECT_TRUE(waitFor("updated x.jpg"));
}

// Reports arriving while a handler runs a nested event loop wait for it and
// come in order, each once.
TEST_F(FolderWatchTest, NestedEventLoopKeepsTheOrder) {
    bool nested = false;
    rec_.onLine = [&](const QString &line) {
        if (line != "created first.jpg" || nested) return;
        nested = true;
        sh(tmp_.path(), "printf x > n1.jpg; printf x > n2.jpg; printf x > n3.jpg");
        QEventLoop loop;
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
        loop.exec();
    };
    sh(tmp_.path(), "printf x > first.jpg");
    ASSERT_TRUE(waitFor("updated n3.jpg")) << rec_.lines.join(" | ").toStdString();
    EXPECT_EQ(rec_.lines, (QStringList{"created first.jpg", "updated first.jpg", "created n1.jpg", "updated n1.jpg",
                                       "created n2.jpg", "updated n2.jpg", "created n3.jpg", "updated n3.jpg"}));
}

// Held while a folder is listed: what changes meanwhile comes once released.
TEST_F(FolderWatchTest, HeldReportsComeWhenReleased) {
    watch_.SetHeld(true);
    QSignalSpy created(&watch_, &TFolderWatch::ItemCreated);
    sh(tmp_.path(), "printf x > held.jpg");
    EXPECT_FALSE(created.wait(300));
    const TFolderWatch::TMark mark = watch_.Mark();
    EXPECT_TRUE(watch_.StillFresh(mark));
    watch_.SetHeld(false);
    ASSERT_TRUE(created.count() == 1 || created.wait(kWaitMs));
    EXPECT_EQ(created.at(0).at(0).toString(), tmp_.filePath("held.jpg"));
    sh(tmp_.path(), "rm held.jpg");
    ASSERT_TRUE(waitFor("deleted held.jpg"));
    EXPECT_FALSE(watch_.StillFresh(mark));
    watch_.SetActive(false);
    EXPECT_FALSE(watch_.StillFresh(watch_.Mark()));
}

TEST_F(FolderWatchTest, WatchedFolderRemoved) {
    ASSERT_TRUE(QDir(tmp_.path()).mkdir("gone"));
    watch_.SetFolder(tmp_.filePath("gone"));
    sh(tmp_.path(), "rmdir gone");
    ASSERT_TRUE(waitFor("folder removed"));
    EXPECT_FALSE(watch_.Active());
}

// ----- the viewer's list follows -----

class WatchedViewerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        window_ = std::make_unique<QWidget>();
        window_->resize(600, 400);
        panel_ = new TViewerPanel(window_.get());
        panel_->setGeometry(0, 0, 600, 400);
        window_->show();
        core()->Folders().SetNetworkProbe([](const QString &) { return false; });
        for (const char *n : {"a.png", "b.png", "c.png", "d.png"})
            ASSERT_TRUE(WritePicture(at(n), 30, 20, Qt::red));
        core()->OpenPath(at("c.png"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return core()->Settled() && !panel_->Watch()->Held(); }, kWaitMs));
        ASSERT_EQ(core()->Counter(), QStringLiteral(" 3 / 4 "));
        ASSERT_TRUE(panel_->Watch()->Active());
    }
    void TearDown() override {
        panel_->Shutdown();
        window_.reset();
    }
    TViewerCore *core() const { return panel_->Core(); }
    QString at(const QString &n) const { return tmp_.filePath(n); }
    bool counterIs(const QString &c) {
        return QTest::qWaitFor([&] { return core()->Counter() == c && !core()->Busy(); }, kWaitMs);
    }
    QTemporaryDir tmp_;
    std::unique_ptr<QWidget> window_;
    TViewerPanel *panel_ = nullptr;
};

TEST_F(WatchedViewerTest, ListFollowsOtherPrograms) {
    sh(tmp_.path(), "cp a.png e.png");
    ASSERT_TRUE(counterIs(" 3 / 5 "));
    EXPECT_EQ(core()->List().At(4), at("e.png"));

    // An entry before the current one goes: the same picture stays current.
    sh(tmp_.path(), "rm a.png");
    ASSERT_TRUE(counterIs(" 2 / 4 "));
    EXPECT_EQ(core()->ShownPath(), at("c.png"));
    EXPECT_EQ(core()->List().Current(), at("c.png"));

    // Renamed to a name that is no picture: gone; and back: listed again.
    sh(tmp_.path(), "mv b.png b.txt");
    ASSERT_TRUE(counterIs(" 1 / 3 "));
    sh(tmp_.path(), "mv b.txt b.png");
    ASSERT_TRUE(counterIs(" 1 / 4 "));

    // A rename inside the folder keeps the entry's place; the shown one's caption follows.
    sh(tmp_.path(), "mv c.png renamed.png");
    ASSERT_TRUE(QTest::qWaitFor([&] { return core()->ShownPath() == at("renamed.png"); }, kWaitMs));
    EXPECT_EQ(core()->List().Current(), at("renamed.png"));
    EXPECT_TRUE(core()->Caption().startsWith("renamed.png"));

    // The current picture deleted: its neighbour is shown.
    sh(tmp_.path(), "rm renamed.png");
    ASSERT_TRUE(counterIs(" 1 / 3 "));
    EXPECT_EQ(core()->ShownPath(), at("d.png"));
}

// The library's own save over a listed picture changes nothing in the list; a
// save to a new name lists it once.
TEST_F(WatchedViewerTest, LibrarySavesAreOneChangeToTheTarget) {
    const QString tool = QStringLiteral(VELA_BIN_DIR "/velaimage");
    sh(tmp_.path(), tool + " save a.png c.png && " + tool + " save a.png new.png");
    ASSERT_TRUE(counterIs(" 3 / 5 "));
    EXPECT_EQ(core()->List().Paths().count(at("c.png")), 1);
    EXPECT_EQ(core()->List().Paths().count(at("new.png")), 1);
    EXPECT_EQ(core()->List().Paths().filter(QRegularExpression("/\\.")).size(), 0);
}

// Unsaved changes are the user's: the picture stays while its file is gone.
TEST_F(WatchedViewerTest, ModifiedPictureDeletedElsewhereStays) {
    core()->SetModified(true);
    sh(tmp_.path(), "rm c.png && rm a.png");
    ASSERT_TRUE(counterIs(" 2 / 3 "));
    EXPECT_EQ(core()->ShownPath(), at("c.png"));
    EXPECT_EQ(core()->List().Current(), at("c.png"));
    core()->SetModified(false);
}

// Reports were lost: the folder is listed again and the shown picture stays.
TEST_F(WatchedViewerTest, LostReportsRelistTheFolder) {
    panel_->Watch()->SetActive(false);
    sh(tmp_.path(), "cp a.png 0.png && rm d.png");
    core()->FolderChanged();
    ASSERT_TRUE(counterIs(" 4 / 4 "));
    EXPECT_EQ(core()->ShownPath(), at("c.png"));
    EXPECT_EQ(core()->List().At(0), at("0.png"));
}

}  // namespace

namespace {

// A program that saves by deleting the file and writing it again: by the time
// the deletion is handled the picture is back, and it stays where it was.
TEST_F(WatchedViewerTest, PictureWrittenAnewStaysInItsPlace) {
    sh(tmp_.path(), "rm c.png && cp a.png c.png && cp a.png z.png");
    ASSERT_TRUE(counterIs(" 3 / 5 "));
    EXPECT_EQ(core()->List().At(2), at("c.png"));
    EXPECT_EQ(core()->ShownPath(), at("c.png"));
}

}  // namespace
