#include "app/HandoffServer.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "app/StartState.h"
#include "support/ChannelClient.h"

using LocalChannel::TFrame;

namespace {

TFrame handoffFrame(const QString &path, const QString &listFile = QString(), int startMode = 2,
                    int archiverWindow = 0) {
    TFrame f;
    f.Id = HandoffIds::kViewerHandoff;
    f.Payload = ViewerHandoff::Encode(TViewerHandoff{path, listFile, startMode, archiverWindow});
    return f;
}

// What a raw client saw: the answers it read and whether the server then closed.
struct RawReply {
    QList<int32_t> answers;
    bool closedByServer = false;
};

// Writes `bytes` on a fresh connection, reads up to `wanted` answers, then
// checks (briefly) whether the server closed the connection.
RawReply rawExchange(const QString &socketPath, const QByteArray &bytes, int wanted) {
    RawReply r;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(socketPath);
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return r;
    }
    (void)!write(fd, bytes.constData(), size_t(bytes.size()));
    char buf[4];
    int have = 0;
    pollfd pfd{fd, POLLIN, 0};
    while (r.answers.size() < wanted && poll(&pfd, 1, 10000) > 0) {
        const ssize_t n = read(fd, buf + have, size_t(4 - have));
        if (n <= 0) break;
        have += int(n);
        if (have == 4) {
            r.answers.append(qFromLittleEndian<qint32>(buf));
            have = 0;
        }
    }
    if (poll(&pfd, 1, 300) > 0) r.closedByServer = read(fd, buf, 1) == 0;
    close(fd);
    return r;
}

template <typename T>
T waitFor(std::future<T> &f) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                20000));
    return f.get();
}

class HandoffServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        socketPath_ = tmp_.filePath(QLatin1String(LocalChannel::kInstanceName));
        server_.SetStartState(&state_);
        THandoffHooks &h = hooks_;
        h.isModified = [this] { return modified_; };
        h.isFileDialogOpen = [this] { return dialogOpen_; };
        h.closeMainWindow = [this] { ++closes_; };
        h.openPath = [this](const QString &p) { opened_.append(p); };
        h.openArchiveList = [this](const QString &folder, const QString &name) {
            opened_.append(QStringLiteral("list:") + folder + QLatin1Char('|') + name);
        };
        h.sendArchiverNotice = [this](int cmd, int index, const QString &p) {
            notices_.append(QStringLiteral("%1,%2,%3").arg(cmd).arg(index).arg(p));
        };
        h.bringToForeground = [this] { ++foreground_; };
        server_.SetHooks(hooks_);
    }

    // The answer to one frame sent the way a second start sends it.
    int32_t send(const TFrame &f) { return SendFromHelperThread(socketPath_, f); }
    RawReply raw(const QByteArray &bytes, int wanted) {
        auto fut = std::async(std::launch::async, [path = socketPath_, bytes, wanted] {
            return rawExchange(path, bytes, wanted);
        });
        return waitFor(fut);
    }
    // Handles one frame directly and lets the latch run out afterwards.
    int32_t handleUnlatched(const TFrame &f) {
        server_.LatchMs = 0;
        const int32_t a = server_.HandleFrame(f);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !server_.LatchSet(); }, 5000));
        QCoreApplication::processEvents();  // queued close requests
        return a;
    }

    QTemporaryDir tmp_;
    QString socketPath_;
    TStartState state_;
    THandoffHooks hooks_;
    THandoffServer server_;
    bool modified_ = false;
    bool dialogOpen_ = false;
    int closes_ = 0;
    int foreground_ = 0;
    QStringList opened_;
    QStringList notices_;
};

TEST_F(HandoffServerTest, SecondHandOffWithinTheLatchIsSwallowedAndAnsweredOne) {
    ASSERT_TRUE(server_.Listen(socketPath_));
    EXPECT_EQ(send(handoffFrame(QStringLiteral("/a.jpg"))), 1);
    EXPECT_EQ(send(handoffFrame(QStringLiteral("/b.jpg"))), 1);
    EXPECT_EQ(opened_, QStringList{QStringLiteral("/a.jpg")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server_.LatchSet(); }, 5000));
    EXPECT_EQ(send(handoffFrame(QStringLiteral("/c.jpg"))), 1);
    EXPECT_EQ(opened_, (QStringList{QStringLiteral("/a.jpg"), QStringLiteral("/c.jpg")}));
    EXPECT_EQ(foreground_, 2);
}

TEST_F(HandoffServerTest, HandOffIsRefusedWhileTheWindowCantTakeIt) {
    struct Case {
        const char *name;
        bool modified;
        bool dialog;
        int length;
        bool unterminated;  // the path fills its 260 units with no zero after it
        int32_t answer;
    } cases[] = {
        {"accepted", false, false, 1048, false, 1},
        {"unsaved changes", true, false, 1048, false, 0},
        {"file dialog open", false, true, 1048, false, 0},
        {"short record", false, false, 1047, false, 0},
        {"long record", false, false, 1049, false, 0},
        {"path without terminator", false, false, 1048, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        opened_.clear();
        modified_ = c.modified;
        dialogOpen_ = c.dialog;
        TFrame f = handoffFrame(QStringLiteral("/p.jpg"));
        f.Payload.resize(c.length);
        if (c.unterminated)
            for (int i = 6; i < ViewerHandoff::kPathUnits; ++i)
                qToLittleEndian<quint16>(u'x', f.Payload.data() + 2 * i);
        EXPECT_EQ(handleUnlatched(f), c.answer);
        EXPECT_EQ(opened_.size(), c.answer == 1 ? 1 : 0);
    }
}

TEST_F(HandoffServerTest, ArchiverCloseRequestNeedsItsOwnHandle) {
    struct Case {
        const char *name;
        int startMode;
        int archiverWindow;
        int param;
        int length;
        bool closes;
    } cases[] = {
        {"from the archiver", 1, 77, 77, 36, true},
        {"another sender", 1, 77, 78, 36, false},
        {"no archiver known", 1, 0, 0, 36, false},
        {"ordinary start", 2, 77, 77, 36, false},
        {"wrong length", 1, 77, 77, 35, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        closes_ = 0;
        state_.StartMode = c.startMode;
        state_.ArchiverWindow = c.archiverWindow;
        TFrame f;
        f.Id = HandoffIds::kArchiverClose;
        f.Param = c.param;
        f.Payload = QByteArray(c.length, '\x7f');
        EXPECT_EQ(handleUnlatched(f), 1);
        EXPECT_EQ(closes_, c.closes ? 1 : 0);
    }
}

TEST_F(HandoffServerTest, CloseMessageWorksForAnyoneEvenWhileLatched) {
    ASSERT_TRUE(server_.Listen(socketPath_));
    EXPECT_EQ(send(handoffFrame(QStringLiteral("/a.jpg"))), 1);
    ASSERT_TRUE(server_.LatchSet());
    TFrame close;
    close.Id = LocalChannel::kCloseMessage;
    close.Param = 12345;
    EXPECT_EQ(send(close), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return closes_ == 1; }, 5000));
}

// The archiver closes the viewer it started right after a hand-off: the busy
// latch must not swallow that (it would still answer 1, so the archiver would
// believe the viewer closed).
TEST_F(HandoffServerTest, ArchiverCloseRequestIsHonouredWhileLatched) {
    state_.StartMode = StartModes::kFromArchiver;
    state_.ArchiverWindow = 4242;
    ASSERT_TRUE(server_.Listen(socketPath_));
    // A start by the same archiver ("/h" with its handle) was just handed over.
    EXPECT_EQ(send(handoffFrame(QStringLiteral("/a.jpg"), QString(), StartModes::kFromArchiver, 4242)), 1);
    ASSERT_TRUE(server_.LatchSet());
    TFrame close;
    close.Id = HandoffIds::kArchiverClose;
    close.Param = 4242;
    close.Payload = QByteArray(HandoffIds::kArchiverCloseLength, '\0');
    EXPECT_EQ(send(close), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return closes_ == 1; }, 5000));
    // Another sender's handle still closes nothing.
    close.Param = 4243;
    EXPECT_EQ(send(close), 1);
    QTest::qWait(50);
    EXPECT_EQ(closes_, 1);
}

TEST_F(HandoffServerTest, ApplyingARecord) {
    struct Case {
        const char *name;
        TViewerHandoff rec;
        QStringList opened;
        QStringList notices;
        QString listFile;
        int archiverWindow;
    } cases[] = {
        {"plain path", {"/pics/a.jpg", "", 2, 0}, {"/pics/a.jpg"}, {}, "", 0},
        {"plain path from the archiver", {"/x/b.png", "", 1, 55}, {"/x/b.png"}, {"2,0,/x/b.png"}, "", 55},
        {"archiver mode without handle", {"/x/b.png", "", 1, 0}, {"/x/b.png"}, {}, "", 0},
        {"list file", {"/tmp/ext/sub/c.jpg", "/tmp/list.txt", 1, 9}, {"list:/tmp/ext/sub/|c.jpg"}, {},
         "/tmp/list.txt", -1},
        {"empty path does nothing", {"", "/tmp/list.txt", 1, 9}, {}, {}, "", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        opened_.clear();
        notices_.clear();
        foreground_ = 0;
        state_.ListFilePath.clear();
        state_.ArchiverWindow = -1;
        state_.ArchiverGone = true;
        ApplyHandoff(c.rec, state_, hooks_);
        EXPECT_EQ(opened_, c.opened);
        EXPECT_EQ(notices_, c.notices);
        EXPECT_EQ(state_.ListFilePath, c.listFile);
        EXPECT_EQ(state_.ArchiverWindow, c.archiverWindow);
        EXPECT_EQ(foreground_, c.rec.CurrentPath.isEmpty() ? 0 : 1);
        if (!c.listFile.isEmpty()) {
            EXPECT_FALSE(state_.ArchiverGone);
        }
    }
}

TEST_F(HandoffServerTest, MalformedFramesAreAnsweredAndDropped) {
    ASSERT_TRUE(server_.Listen(socketPath_));
    server_.StallTimeoutMs = 100;
    const auto header = [](int32_t id, int32_t len) {
        QByteArray h(12, '\0');
        qToLittleEndian<qint32>(id, h.data());
        qToLittleEndian<qint32>(len, h.data() + 8);
        return h;
    };
    // An impossible length: answered 0, the connection closed without reading on.
    RawReply r = raw(header(2, -1) + QByteArray(64, 'x'), 1);
    EXPECT_EQ(r.answers, QList<int32_t>{0});
    EXPECT_TRUE(r.closedByServer);
    r = raw(header(2, LocalChannel::kMaxPayload + 1), 1);
    EXPECT_EQ(r.answers, QList<int32_t>{0});
    EXPECT_TRUE(r.closedByServer);
    // A frame that never completes: answered 0 once the sender stalls.
    r = raw(header(2, 1048) + QByteArray(10, 'x'), 1);
    EXPECT_EQ(r.answers, QList<int32_t>{0});
    EXPECT_TRUE(r.closedByServer);
    // An unknown identifier is answered like any message; the next frame on
    // the same connection is read from exactly where the first one ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server_.LatchSet(); }, 5000));
    const QByteArray unknown = header(9, 3) + QByteArray("\0\0\0", 3);
    TFrame close;
    close.Id = LocalChannel::kCloseMessage;
    r = raw(unknown + LocalChannel::EncodeFrame(close), 2);
    EXPECT_EQ(r.answers, (QList<int32_t>{1, 1}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return closes_ == 1; }, 5000));
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(HandoffServerTest, ClosingRemovesTheSocket) {
    ASSERT_TRUE(server_.Listen(socketPath_));
    EXPECT_TRUE(QFileInfo::exists(socketPath_));
    server_.Close();
    EXPECT_FALSE(server_.IsListening());
    EXPECT_FALSE(QFileInfo::exists(socketPath_));
    EXPECT_TRUE(LocalChannel::SendFrame(socketPath_, handoffFrame(QStringLiteral("/a"))).NobodyListening);
}

}  // namespace
