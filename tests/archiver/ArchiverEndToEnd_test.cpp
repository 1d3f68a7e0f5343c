// The viewer and the real archiver together: velaarc serves an archive the
// test wrote, the window (in this process) shows and steps through it.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include "ArchiveWriter.h"
#include "ViewerTestSupport.h"
#include "app/HandoffServer.h"
#include "app/LocalChannel.h"
#include "app/StartState.h"
#include "browse/ArchiveMode.h"
#include "browse/Navigation.h"
#include "browse/TfmView.h"
#include "browse/ViewerCore.h"
#include "controls/ImageCC.h"
#include "strip/TfmTips.h"

using namespace viewer_test;

namespace {

const auto *const kCodec = testing::AddGlobalTestEnvironment(new CodecEnvironment);
constexpr int kWaitMs = 20000;

QByteArray pictureBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ArchiverEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        QDir d(tmp_.path());
        ASSERT_TRUE(d.mkpath("rt") && d.mkpath("cfg") && d.mkpath("work"));
        QFile::setPermissions(at("rt"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The archiver (a child) and this viewer meet in this runtime folder.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(at("rt")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(at("cfg")));
        for (auto [name, colour] : {std::pair{"red", QColor(Qt::red)}, {"green", QColor(Qt::green)},
                                    {"blue", QColor(Qt::blue)}}) {
            ASSERT_TRUE(WritePicture(at(QString(name) + ".png"), 48, 32, colour));
            pics_[name] = pictureBytes(at(QString(name) + ".png"));
        }
        TfmTips::ResetProcessState();
        ASSERT_TRUE(server_.Listen(LocalChannel::InstanceSocketPath()));
    }
    void TearDown() override {
        if (view_) view_->Shutdown();
        view_.reset();
        if (arc_.state() != QProcess::NotRunning) {
            arc_.kill();
            arc_.waitForFinished(5000);
        }
        TStartState &st = StartState();
        st.CurrentPath.clear();
        st.ListFilePath.clear();
        st.StartMode = StartModes::kOrdinary;
        st.ArchiverWindow = 0;
        st.ArchiverGone = false;
        TfmTips::ResetProcessState();
        BindCodec();
    }
    QString at(const QString &n) const { return tmp_.filePath(n); }

    QList<TTestEntry> threeColours() const {
        return {{"red.png", pics_["red"]}, {"sub/green.png", pics_["green"]}, {"notes.txt", "not a picture"},
                {"blue.png", pics_["blue"]}};
    }

    // Starts velaarc without a viewer and waits until it has the first
    // picture out and its list written; fills start_ and list_.
    void startArchiver(const QString &archive, QStringList extra = {}) {
        arc_.setProgram(QStringLiteral(VELA_BIN_DIR "/velaarc"));
        arc_.setArguments(QStringList{"--no-viewer", "--log", "--work-dir", at("work")} + extra + QStringList{archive});
        arc_.setProcessChannelMode(QProcess::SeparateChannels);
        arc_.start();
        ASSERT_TRUE(arc_.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return logHas("start "); }, kWaitMs)) << log_.toStdString();
        for (const QString &line : log_.split('\n')) {
            if (line.startsWith("start ")) start_ = line.mid(6);
            if (line.startsWith("list ")) list_ = line.mid(5);
        }
    }
    bool logHas(const QString &text) {
        log_ += QString::fromUtf8(arc_.readAllStandardOutput());
        return log_.contains(text);
    }
    // The window as the archiver starts it: "/config LIST /fromZeriduv".
    void openViewer() {
        TStartState &st = StartState();
        st.CurrentPath = start_;
        st.ListFilePath = list_;
        st.StartMode = StartModes::kFromArchiver;
        st.ArchiverWindow = 0;
        view_ = std::make_unique<TfmView>(nullptr, at("cfg/VelaGVZeriduv.ini"));
        view_->AttachHandoffServer(&server_);
        view_->OpenRequest(st.CurrentPath);
        view_->ShowAsStored();
    }
    TViewerCore *core() const { return view_->Core(); }
    bool shows(QColor c) {
        return QTest::qWaitFor(
            [&] {
                if (core()->Busy()) return false;
                QMutexLocker lock(&core()->Canvas()->PictureLock());
                return Near(PixelOf(core()->Canvas()->Picture(), 2, 2), c);
            },
            kWaitMs);
    }

    QTemporaryDir tmp_;
    QMap<QString, QByteArray> pics_;
    THandoffServer server_;
    QProcess arc_;
    QString log_, start_, list_;
    std::unique_ptr<TfmView> view_;
};

TEST_F(ArchiverEndToEnd, ShowsAndStepsThroughZip7zAndTar) {
    for (const QString fmt : {"zip", "7z", "tar"}) {
        SCOPED_TRACE(fmt.toStdString());
        const QString archive = at("colours." + fmt);
        ASSERT_TRUE(WriteTestArchive(archive, fmt, threeColours()));
        log_.clear();
        startArchiver(archive, {"--lazy"});
        openViewer();
        ASSERT_TRUE(shows(Qt::red));
        EXPECT_TRUE(view_->Archive()->Active());
        EXPECT_EQ(core()->Counter(), QStringLiteral(" 1 / 3 "));
        // Two or more pictures: the tip, once per process.
        EXPECT_EQ(TfmTips::Current() != nullptr, fmt == QLatin1String("zip"));

        core()->Navigate(navNext);
        ASSERT_TRUE(shows(Qt::green));
        // Extracted because the viewer asked, under the name it asked for.
        EXPECT_TRUE(logHas(QStringLiteral("cmd 1 index 1 path %1sub/green.png -> 1").arg(view_->Archive()->Folder())))
            << log_.toStdString();
        EXPECT_EQ(TfmTips::Current(), nullptr);
        core()->Navigate(navNext);
        ASSERT_TRUE(shows(Qt::blue));
        EXPECT_EQ(core()->Counter(), QStringLiteral(" 3 / 3 "));
        core()->Navigate(navNext);  // wraps around
        ASSERT_TRUE(shows(Qt::red));

        arc_.terminate();
        // The event loop runs meanwhile: the window answers velaarc's close request.
        ASSERT_TRUE(QTest::qWaitFor([&] { return arc_.state() == QProcess::NotRunning; }, kWaitMs));
        view_->Shutdown();  // unbinds the codec and closes the instance socket: the next round needs both
        view_.reset();
        BindCodec();
        ASSERT_TRUE(server_.Listen(LocalChannel::InstanceSocketPath()));
        // Ended without --keep: the extracted pictures are gone.
        EXPECT_TRUE(QDir(at("work")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    }
}

TEST_F(ArchiverEndToEnd, ArchiverKilledMidwayLeavesTheViewerWithWhatWasExtracted) {
    ASSERT_TRUE(WriteTestArchive(at("c.zip"), "zip", threeColours()));
    startArchiver(at("c.zip"), {"--lazy"});
    openViewer();
    ASSERT_TRUE(shows(Qt::red));
    const QString folder = view_->Archive()->Folder();
    ::kill(pid_t(arc_.processId()), SIGKILL);
    ASSERT_TRUE(arc_.waitForFinished(10000));

    core()->Navigate(navNext);  // green was never extracted, and nobody is left to ask
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->Archive()->Active(); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !core()->Busy() && core()->List().Count() == 1; }, kWaitMs));
    EXPECT_EQ(core()->List().Paths(), QStringList{folder + "red.png"});
    ASSERT_TRUE(shows(Qt::red));
    EXPECT_EQ(core()->Counter(), QStringLiteral(" 1 / 1 "));
    EXPECT_TRUE(StartState().ListFilePath.isEmpty());
}

TEST_F(ArchiverEndToEnd, EndingTheArchiverClosesTheViewer) {
    ASSERT_TRUE(WriteTestArchive(at("c.tar"), "tar", threeColours()));
    startArchiver(at("c.tar"));
    openViewer();
    ASSERT_TRUE(shows(Qt::red));
    QSignalSpy closed(view_.get(), &TfmView::Closed);
    arc_.terminate();  // SIGTERM: velaarc sends the close request, then ends
    ASSERT_TRUE(closed.wait(kWaitMs) || closed.count() == 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return arc_.state() == QProcess::NotRunning; }, kWaitMs));
    EXPECT_TRUE(logHas("close-sent 1")) << log_.toStdString();
}

TEST_F(ArchiverEndToEnd, HostileNamesNeverLeaveTheExtractionFolder) {
    const QByteArray outside = QFile::encodeName(at("planted.png"));
    ASSERT_TRUE(WriteTestArchive(at("h.tar"), "tar",
                                 {{"../../escaped.png", pics_["blue"]}, {outside, pics_["blue"]},
                                  {"ok.png", pics_["red"]}, {"a/../../../up.png", pics_["blue"]},
                                  {"ctl\x02.png", pics_["blue"]}, {"fine/green.png", pics_["green"]}}));
    startArchiver(at("h.tar"), {"--eager-all", "--keep"});
    openViewer();
    ASSERT_TRUE(shows(Qt::red));
    EXPECT_EQ(core()->List().Paths(), (QStringList{"ok.png", "fine/green.png"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return logHas("extracted 1 fine/green.png"); }, kWaitMs));

    // A request for a path outside the folder is refused and writes nothing.
    const int32_t handle = view_->Archive()->Handle();
    const QString folder = view_->Archive()->Folder();
    for (const QString &p : {folder + "../x.png", at("elsewhere.png"), folder + "sub/../../y.png"}) {
        EXPECT_EQ(ArchiverNotice::Send(handle, ArchiverNotice::kFetch, {getpid(), p, 0}), ArchiverNotice::srRefused)
            << p.toStdString();
    }
    QStringList everything;
    QDirIterator it(tmp_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) everything << it.next();
    for (const QString &f : everything) {
        const bool expected = f.startsWith(folder) || f.startsWith(at("cfg")) || (f.endsWith(".png") && !f.contains("/work/"));
        EXPECT_TRUE(expected || f.endsWith("list.ini") || f.endsWith(".tar")) << f.toStdString();
    }
    for (const char *n : {"planted.png", "escaped.png", "up.png", "work/escaped.png", "work/up.png", "x.png",
                          "elsewhere.png", "y.png"})
        EXPECT_FALSE(QFile::exists(at(n))) << n;
    EXPECT_FALSE(QFile::exists(QFileInfo(tmp_.path()).dir().filePath("escaped.png")));
}

TEST_F(ArchiverEndToEnd, DamagedEntryIsShownAsCannotBeShownWithoutTheLongWait) {
    const QByteArray noise = [] {
        QByteArray b(300000, '\0');
        for (int i = 0; i < b.size(); ++i) b[i] = char((i * 2654435761u) >> 13);
        return b;
    }();
    ASSERT_TRUE(WriteTestArchive(at("d.zip"), "zip", {{"red.png", pics_["red"]}, {"bad.png", noise},
                                                      {"blue.png", pics_["blue"]}},
                                 /*stored*/ true));
    QFile f(at("d.zip"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    ASSERT_TRUE(DamageZipEntry(bytes, "bad.png", int(noise.size())));
    f.seek(0);
    f.write(bytes);
    f.close();

    startArchiver(at("d.zip"), {"--lazy"});
    openViewer();
    ASSERT_TRUE(shows(Qt::red));
    core()->Navigate(navNext);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !core()->Busy() && core()->List().Index() == 1; }, kWaitMs));
    // The archiver's mark for a damaged entry, not a wait that ran out.
    EXPECT_EQ(core()->Canvas()->Message(), QStringLiteral("无法显示图片：压缩包中的这个文件已损坏、加密或太大"));
    EXPECT_FALSE(core()->ShownOk());
    EXPECT_TRUE(logHas("failed 1 bad.png"));
    core()->Navigate(navNext);
    ASSERT_TRUE(shows(Qt::blue));
}

}  // namespace
