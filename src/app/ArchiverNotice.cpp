#include "app/ArchiverNotice.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QtEndian>

#include <sys/un.h>
#include <unistd.h>

#include "app/LocalChannel.h"
#include "app/ViewerHandoff.h"

namespace ArchiverNotice {

namespace {

// A stop asked for while waiting is seen within this long.
constexpr int kSliceMs = 10;

}  // namespace

bool Fits(const QString &path) { return path.size() < kPathUnits; }

QByteArray Encode(const TRecord &r) {
    if (!Fits(r.Path)) return {};
    QByteArray rec(kSize, '\0');
    char *p = rec.data();
    qToLittleEndian<qint32>(r.ViewerPid, p);
    ViewerHandoff::WriteWideField(p + kPathOffset, kPathUnits, r.Path);
    qToLittleEndian<qint32>(r.Index, p + kIndexOffset);
    return rec;
}

bool Decode(const char *data, qsizetype size, TRecord &out) {
    if (!data || size != kSize) return false;
    if (!ViewerHandoff::FieldTerminated(data + kPathOffset, kPathUnits)) return false;
    out.ViewerPid = qFromLittleEndian<qint32>(data);
    out.Path = ViewerHandoff::ReadWideField(data + kPathOffset, kPathUnits);
    out.Index = qFromLittleEndian<qint32>(data + kIndexOffset);
    return true;
}

QString SocketPath(int32_t handle) {
    if (handle == 0) return {};
    const QString folder = LocalChannel::RuntimeFolder();
    if (folder.isEmpty()) return {};
    const QString path = folder + QLatin1Char('/') + QLatin1String(kSocketPrefix) + QString::number(handle);
    if (QFile::encodeName(path).size() >= qsizetype(sizeof(sockaddr_un::sun_path))) return {};
    return path;
}

int Send(int32_t handle, int32_t command, const TRecord &r, const std::function<bool()> &stop,
         int connectMs, int answerMs) {
    const QString socketPath = SocketPath(handle);
    const QByteArray rec = Encode(r);
    if (socketPath.isEmpty() || rec.isEmpty()) return srNotAWindow;
    const auto stopped = [&stop] { return stop && stop(); };

    QLocalSocket sock;
    sock.connectToServer(socketPath);
    QDeadlineTimer connectBy(connectMs);
    while (sock.state() != QLocalSocket::ConnectedState) {
        if (sock.state() == QLocalSocket::UnconnectedState || connectBy.hasExpired() || stopped())
            return srNotAWindow;
        sock.waitForConnected(kSliceMs);
    }
    LocalChannel::TFrame f;
    f.Id = command;
    f.Param = int32_t(getpid());
    f.Payload = rec;
    sock.write(LocalChannel::EncodeFrame(f));
    sock.flush();

    QByteArray answer;
    QDeadlineTimer answerBy(answerMs);
    while (answer.size() < 4) {
        if (sock.bytesAvailable() == 0) {
            if (sock.state() != QLocalSocket::ConnectedState || answerBy.hasExpired() || stopped()) break;
            sock.waitForReadyRead(kSliceMs);
            continue;
        }
        answer.append(sock.read(4 - answer.size()));
    }
    sock.abort();
    if (answer.size() < 4) return srNotAWindow;
    return qFromLittleEndian<qint32>(answer.constData()) != 0 ? srAnswered : srRefused;
}

bool Listening(int32_t handle) {
    const auto r = LocalChannel::Knock(SocketPath(handle), 1000);
    return r.Connected;
}

}  // namespace ArchiverNotice
