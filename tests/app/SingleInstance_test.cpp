// The program itself, started twice on the offscreen platform: hand-off,
// the busy latch, stale sockets and simultaneous starts. Every test has its
// own runtime and configuration folders.
#include "app/SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "app/HandoffServer.h"
#include "app/LocalChannel.h"

namespace {

constexpr int kWaitMs = 60000;  // generous: the sanitizer build starts slowly

class Viewer {
public:
    explicit Viewer(const QProcessEnvironment &env) { proc_.setProcessEnvironment(env); }
    ~Viewer() {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(kWaitMs);
        }
    }
    void start(const QStringList &args = {}, const QString &workingFolder = QString()) {
        if (!workingFolder.isEmpty()) proc_.setWorkingDirectory(workingFolder);
        proc_.start(QStringLiteral(VELA_BIN_DIR "/velaglance"), args);
    }
    // Starts with one argument of raw bytes (QProcess would encode a QString
    // lossily): the shell's printf makes them from octal escapes.
    void startWithBytes(const QByteArray &arg) {
        QByteArray escaped;
        for (char c : arg) escaped += '\\' + QByteArray::number(uchar(c), 8).rightJustified(3, '0');
        proc_.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf \"$1\")\""),
                                                 QStringLiteral(VELA_BIN_DIR "/velaglance"), QString::fromLatin1(escaped)});
    }
    QString trace() {
        errBytes_ += proc_.readAllStandardError();
        return QString::fromLocal8Bit(errBytes_);
    }
    bool traced(const QString &text) {
        return QTest::qWaitFor([&] { return trace().contains(text); }, kWaitMs);
    }
    // The trace names files by their bytes.
    bool tracedBytes(const QByteArray &bytes) {
        return QTest::qWaitFor([&] { return trace(), errBytes_.contains(bytes); }, kWaitMs);
    }
    bool finished() { return proc_.state() == QProcess::NotRunning || proc_.waitForFinished(kWaitMs); }
    bool running() const { return proc_.state() != QProcess::NotRunning; }
    // Ended normally with exit code 0.
    bool endedWithZero() const { return proc_.exitStatus() == QProcess::NormalExit && proc_.exitCode() == 0; }

private:
    QProcess proc_;
    QByteArray errBytes_;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime_.isValid());
        ASSERT_TRUE(config_.isValid());
        ASSERT_TRUE(QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env_.insert(QStringLiteral("VELA_TRACE"), QStringLiteral("1"));
        socket_ = runtime_.path() + QLatin1Char('/') + QLatin1String(LocalChannel::kInstanceName);
    }
    std::unique_ptr<Viewer> viewer() { return std::make_unique<Viewer>(env_); }
    // Starts the first viewer and waits until it serves.
    std::unique_ptr<Viewer> firstViewer() {
        auto v = viewer();
        v->start();
        EXPECT_TRUE(v->traced(QStringLiteral("listening on ") + socket_)) << v->trace().toStdString();
        return v;
    }
    // Asks a viewer to close through the channel, as any local program may.
    void closeThroughChannel(Viewer &v) {
        LocalChannel::TFrame close;
        close.Id = LocalChannel::kCloseMessage;
        EXPECT_EQ(LocalChannel::SendFrame(socket_, close).Answer.value_or(-1), 1);
        EXPECT_TRUE(v.finished());
        EXPECT_TRUE(v.endedWithZero());
    }

    QTemporaryDir runtime_;
    QTemporaryDir config_;
    QProcessEnvironment env_;
    QString socket_;
};

TEST_F(SingleInstanceTest, SecondStartHandsItsPathToTheFirstAndEnds) {
    auto first = firstViewer();
    auto second = viewer();
    second->start({QStringLiteral("/pics/holiday.jpg")});
    ASSERT_TRUE(second->finished());
    EXPECT_TRUE(second->endedWithZero());
    EXPECT_FALSE(second->trace().contains(QStringLiteral("listening")));
    EXPECT_TRUE(first->traced(QStringLiteral("hand-off accepted: /pics/holiday.jpg")));

    closeThroughChannel(*first);
    // Shutdown wrote the window's settings; the socket is gone.
    const QString ini = config_.path() + QStringLiteral("/Zeriduv/Vela/VelaGVZeriduv.ini");
    EXPECT_TRUE(QFileInfo::exists(ini));
    EXPECT_FALSE(QFileInfo::exists(socket_));
}

// The running viewer has a working folder of its own: a relative path must
// reach it as the file next to the second start, not as one next to itself.
TEST_F(SingleInstanceTest, RelativePathIsHandedOverAgainstTheSendersFolder) {
    QTemporaryDir a, b;
    ASSERT_TRUE(a.isValid() && b.isValid());
    auto first = viewer();
    first->start({}, a.path());
    ASSERT_TRUE(first->traced(QStringLiteral("listening on ") + socket_));
    auto second = viewer();
    second->start({QStringLiteral("./sub/../pic.jpg")}, b.path());
    ASSERT_TRUE(second->finished());
    EXPECT_TRUE(second->endedWithZero());
    // getcwd names the folder without symbolic links.
    const QString folder = QDir(b.path()).canonicalPath();
    EXPECT_TRUE(first->traced(QStringLiteral("hand-off accepted: ") + folder + QStringLiteral("/pic.jpg\n")))
        << first->trace().toStdString();
    closeThroughChannel(*first);
}

TEST_F(SingleInstanceTest, SecondHandOffWithinTheLatchIsSwallowedButAccepted) {
    auto first = firstViewer();
    auto b = viewer();
    auto c = viewer();
    b->start({QStringLiteral("/pics/b.jpg")});
    c->start({QStringLiteral("/pics/c.jpg")});
    ASSERT_TRUE(b->finished());
    ASSERT_TRUE(c->finished());
    EXPECT_TRUE(b->endedWithZero());
    EXPECT_TRUE(c->endedWithZero());
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->trace().count(QStringLiteral("frame 2 answered 1")) == 2; },
                                kWaitMs));
    EXPECT_EQ(first->trace().count(QStringLiteral("hand-off accepted")), 1) << first->trace().toStdString();
    closeThroughChannel(*first);
}

TEST_F(SingleInstanceTest, StaleSocketOfACrashedViewerIsTakenOver) {
    // A socket file nobody listens on, as a viewer that crashed leaves it.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(socket_);
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    close(fd);
    ASSERT_TRUE(QFileInfo::exists(socket_));
    ASSERT_TRUE(LocalChannel::SendFrame(socket_, LocalChannel::TFrame{}).NobodyListening);

    auto first = firstViewer();
    auto second = viewer();
    second->start({QStringLiteral("/pics/after-crash.jpg")});
    ASSERT_TRUE(second->finished());
    EXPECT_TRUE(second->endedWithZero());
    EXPECT_TRUE(first->traced(QStringLiteral("hand-off accepted: /pics/after-crash.jpg")));
    closeThroughChannel(*first);
}

TEST_F(SingleInstanceTest, TwoStartsInTheSameInstantEndWithOneServer) {
    auto a = viewer();
    auto b = viewer();
    a->start({QStringLiteral("/pics/a.jpg")});
    b->start({QStringLiteral("/pics/b.jpg")});
    // One of them hands its request to the other and ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a->running() || !b->running(); }, kWaitMs));
    Viewer &ended = a->running() ? *b : *a;
    Viewer &server = a->running() ? *a : *b;
    EXPECT_TRUE(ended.endedWithZero());
    EXPECT_TRUE(server.traced(QStringLiteral("hand-off accepted: ")));
    EXPECT_EQ(server.trace().count(QStringLiteral("listening on")), 1);
    EXPECT_FALSE(ended.trace().contains(QStringLiteral("listening on")));
    closeThroughChannel(server);
}

TEST_F(SingleInstanceTest, UninstallEndsAtOnceWithoutWindowOrHandOff) {
    auto u = viewer();
    u->start({QStringLiteral("/uninstall")});
    ASSERT_TRUE(u->finished());
    EXPECT_TRUE(u->endedWithZero());
    // It never looked for a running viewer (that would have left the start-up
    // lock file) and never served.
    EXPECT_TRUE(QDir(runtime_.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_FALSE(u->trace().contains(QStringLiteral("listening")));
}

// Names that are not UTF-8 reach the viewer by their bytes from its own
// command line and from a second start's: the first viewer decodes each.
TEST_F(SingleInstanceTest, NamesThatAreNotUtf8PassByTheirBytes) {
    QTemporaryDir pics;
    ASSERT_TRUE(pics.isValid());
    const QByteArray folder = QFile::encodeName(pics.path());
    const QByteArray first = folder + "/\xC4\xE3\xBA\xC3.png";         // "你好" in GBK
    const QByteArray second = folder + "/\xB2\xE2/\xCA\xD4\xFF.png";  // a GBK folder, a stray byte
    struct Cleanup {
        QByteArray first, second;
        ~Cleanup() {
            ::unlink(first.constData());
            ::unlink(second.constData());
            ::rmdir(second.left(second.lastIndexOf('/')).constData());
        }
    } cleanup{first, second};
    ASSERT_EQ(::mkdir(second.left(second.lastIndexOf('/')).constData(), 0755), 0);
    for (const auto &[name, size] : {std::pair{first, QSize(40, 30)}, std::pair{second, QSize(20, 10)}}) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::green);
        const QString plain = pics.filePath(QStringLiteral("plain.png"));
        ASSERT_TRUE(img.save(plain));
        ASSERT_EQ(::rename(QFile::encodeName(plain).constData(), name.constData()), 0);
    }

    auto viewer1 = viewer();
    viewer1->startWithBytes(first);
    EXPECT_TRUE(viewer1->tracedBytes(first + ": decoded 40x30")) << viewer1->trace().toStdString();
    auto viewer2 = viewer();
    viewer2->startWithBytes(second);
    ASSERT_TRUE(viewer2->finished());
    EXPECT_TRUE(viewer2->endedWithZero());
    EXPECT_TRUE(viewer1->tracedBytes("hand-off accepted: " + second));
    EXPECT_TRUE(viewer1->tracedBytes(second + ": decoded 20x10")) << viewer1->trace().toStdString();
    closeThroughChannel(*viewer1);
}

// In-process: a running viewer that refuses keeps its name; the refused start
// becomes a viewer of its own without a server.
TEST_F(SingleInstanceTest, RefusedHandOffLeavesTheRunningServerAlone) {
    THandoffServer running;
    THandoffHooks hooks;
    hooks.isModified = [] { return true; };
    running.SetHooks(hooks);
    ASSERT_TRUE(running.Listen(socket_));
    TSingleInstance second(socket_);
    second.AnswerTimeoutMs = kWaitMs;
    // The claim blocks on the answer: serve it from a helper start on a thread.
    std::atomic<int> outcome{-1};
    std::thread t([&] { outcome = int(second.Claim(TViewerHandoff{QStringLiteral("/x.jpg"), {}, 2, 0})); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.load() >= 0; }, kWaitMs));
    t.join();
    EXPECT_EQ(outcome.load(), int(TSingleInstance::Outcome::Alone));
    EXPECT_EQ(second.TakeServer(), nullptr);
    EXPECT_TRUE(running.IsListening());
}

// In-process: a path too long for the record is not handed over cut. The
// start shows it itself: without a server of its own when a viewer runs
// (which sees no frame at all), as the serving viewer when none does.
TEST_F(SingleInstanceTest, PathTooLongForTheRecordIsNeverHandedOver) {
    const QString longPath = QStringLiteral("/pics/") + QString(250, u'x') + QStringLiteral(".jpg");
    ASSERT_GE(longPath.size(), ViewerHandoff::kPathUnits);
    THandoffServer running;
    QStringList opened;
    THandoffHooks hooks;
    hooks.openPath = [&](const QString &p) { opened.append(p); };
    running.SetHooks(hooks);
    QList<int> answered;
    QObject::connect(&running, &THandoffServer::FrameAnswered, [&](int id, int) { answered.append(id); });
    ASSERT_TRUE(running.Listen(socket_));

    const auto claim = [&](TSingleInstance &start, const TViewerHandoff &rec) {
        // Claim blocks until answered: the running server is served meanwhile.
        std::atomic<int> outcome{-1};
        std::thread t([&] { outcome = int(start.Claim(rec)); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.load() >= 0; }, kWaitMs));
        t.join();
        return outcome.load();
    };
    TSingleInstance second(socket_);
    second.AnswerTimeoutMs = kWaitMs;
    EXPECT_EQ(claim(second, TViewerHandoff{longPath, {}, 2, 0}), int(TSingleInstance::Outcome::Alone));
    // So is a list file path that does not fit, and a relative path made too long.
    EXPECT_EQ(claim(second, TViewerHandoff{QStringLiteral("/a.jpg"), longPath, 1, 0}),
              int(TSingleInstance::Outcome::Alone));
    TSingleInstance deep(socket_, QStringLiteral("/") + QString(255, u'd'));
    EXPECT_EQ(claim(deep, TViewerHandoff{QStringLiteral("a.jpg"), {}, 2, 0}), int(TSingleInstance::Outcome::Alone));
    QCoreApplication::processEvents();
    EXPECT_TRUE(answered.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(running.LatchSet());
    EXPECT_TRUE(running.IsListening());

    running.Close();
    TSingleInstance alone(socket_);
    EXPECT_EQ(claim(alone, TViewerHandoff{longPath, {}, 2, 0}), int(TSingleInstance::Outcome::Serving));
    EXPECT_NE(alone.TakeServer(), nullptr);
}

TEST(SingleInstanceAbsolute, JoinsRelativePathsAsStrings) {
    struct Case {
        const char *path;
        const char *folder;
        const char *expected;
    } cases[] = {
        {"pic.jpg", "/home/u/b", "/home/u/b/pic.jpg"},
        {"./sub/../pic.jpg", "/home/u/b", "/home/u/b/pic.jpg"},
        {"../a/pic.jpg", "/home/u/b", "/home/u/a/pic.jpg"},
        {"sub//pic.jpg", "/", "/sub/pic.jpg"},
        {"pics", "/home/u", "/home/u/pics"},
        {"/abs/pic.jpg", "/home/u", "/abs/pic.jpg"},
        {"/abs/./x/../pic.jpg", "/home/u", "/abs/./x/../pic.jpg"},  // as given
        {"", "/home/u", ""},                                       // no path: stays none
        {"pic.jpg", "", "pic.jpg"},                                // no folder known
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(TSingleInstance::Absolute(QString::fromLatin1(c.path), QString::fromLatin1(c.folder)),
                  QString::fromLatin1(c.expected));
    }
    // Lone surrogates (how undecodable bytes are carried) pass unchanged.
    const QString odd = QString(QChar(0xDC80)) + QStringLiteral("x.jpg");
    EXPECT_EQ(TSingleInstance::Absolute(odd, QStringLiteral("/d")), QStringLiteral("/d/") + odd);
}

}  // namespace
