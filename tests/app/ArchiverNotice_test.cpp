#include "app/ArchiverNotice.h"

#include <gtest/gtest.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

#include <unistd.h>

#include <atomic>

#include "app/LocalChannel.h"

namespace {

qint32 int32At(const QByteArray &b, int offset) { return qFromLittleEndian<qint32>(b.constData() + offset); }
quint16 unitAt(const QByteArray &b, int offset) { return qFromLittleEndian<quint16>(b.constData() + offset); }

}  // namespace

TEST(ArchiverNotice, RecordLayout) {
    const QByteArray r = ArchiverNotice::Encode({4321, QStringLiteral("/x/照.jpg"), 77});
    ASSERT_EQ(r.size(), 556);
    EXPECT_EQ(int32At(r, 0), 4321);
    EXPECT_EQ(unitAt(r, 4), u'/');
    EXPECT_EQ(unitAt(r, 4 + 2 * 3), u'照');
    EXPECT_EQ(unitAt(r, 4 + 2 * 8), 0);  // terminator after 8 units
    EXPECT_EQ(int32At(r, 524), 77);
    EXPECT_EQ(r.mid(528), QByteArray(28, '\0'));

    // 259 units fit with their zero; 260 would leave none, so such a path is never sent (a cut
    // path names another file).
    const QString p259 = QStringLiteral("/") + QString(258, u'a');
    const QByteArray r259 = ArchiverNotice::Encode({1, p259, 0});
    ASSERT_EQ(r259.size(), 556);
    EXPECT_EQ(unitAt(r259, 4 + 2 * 258), u'a');
    EXPECT_EQ(unitAt(r259, 4 + 2 * 259), 0);
    EXPECT_TRUE(ArchiverNotice::Encode({1, p259 + u'a', 0}).isEmpty());

    ArchiverNotice::TRecord back;
    ASSERT_TRUE(ArchiverNotice::Decode(r.constData(), r.size(), back));
    EXPECT_EQ(back.ViewerPid, 4321);
    EXPECT_EQ(back.Path, QStringLiteral("/x/照.jpg"));
    EXPECT_EQ(back.Index, 77);

    // A record of another size, or a path field without its zero, is refused.
    EXPECT_FALSE(ArchiverNotice::Decode(r.constData(), 555, back));
    QByteArray full = r;
    for (int i = 0; i < 260; ++i) qToLittleEndian<quint16>(u'b', full.data() + 4 + 2 * i);
    EXPECT_FALSE(ArchiverNotice::Decode(full.constData(), full.size(), back));
}

// The send result as the viewer counts it: 1 when the archiver answers
// non-zero, -1 when it answers 0, 0 when nobody listens or it stays silent.
TEST(ArchiverNotice, SendResultMapping) {
    QTemporaryDir rt;
    ASSERT_TRUE(rt.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(rt.path()));
    QFile::setPermissions(rt.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    constexpr int32_t kHandle = 515;
    ASSERT_FALSE(ArchiverNotice::SocketPath(kHandle).isEmpty());

    QLocalServer server;
    int answer = 1;
    bool silent = false;
    QList<LocalChannel::TFrame> got;
    ASSERT_TRUE(server.listen(ArchiverNotice::SocketPath(kHandle)));
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        QLocalSocket *s = server.nextPendingConnection();
        auto reader = std::make_shared<LocalChannel::TFrameReader>();
        QObject::connect(s, &QLocalSocket::readyRead, s, [&, s, reader] {
            reader->Feed(s->readAll());
            LocalChannel::TFrame f;
            if (reader->Next(f) != LocalChannel::TFrameReader::Result::Frame) return;
            got.append(f);
            if (silent) return;
            char a[4];
            qToLittleEndian<qint32>(answer, a);
            s->write(a, 4);
            s->flush();
        });
    });
    const auto sendOnThread = [&](std::function<bool()> stop = {}) {
        auto fut = QtConcurrent::run([stop] {
            return ArchiverNotice::Send(kHandle, ArchiverNotice::kFetch, {getpid(), QStringLiteral("/x/a.jpg"), 3},
                                        stop, 2000, 60000);
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return fut.isFinished(); }, 20000));
        return fut.result();
    };

    answer = 7;
    EXPECT_EQ(sendOnThread(), 1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].Id, 1);
    EXPECT_EQ(got[0].Param, int32_t(getpid()));
    EXPECT_EQ(got[0].Payload.size(), 556);
    answer = 0;
    EXPECT_EQ(sendOnThread(), -1);

    // An archiver that never answers: the caller's stop ends the wait (the
    // answer wait alone would last a minute).
    silent = true;
    std::atomic<bool> stop{false};
    QTimer::singleShot(100, [&] { stop = true; });
    EXPECT_EQ(sendOnThread([&] { return stop.load(); }), 0);

    server.close();
    EXPECT_EQ(sendOnThread(), 0);
    EXPECT_EQ(ArchiverNotice::Send(0, 1, {1, QStringLiteral("/a"), 0}), 0);  // handle 0: no archiver
}
