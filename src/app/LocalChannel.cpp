#include "app/LocalChannel.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QtEndian>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

namespace LocalChannel {

namespace {

bool usableFolder(const QByteArray &path, bool followLinks) {
    struct stat st;
    const int rc = followLinks ? stat(path.constData(), &st) : lstat(path.constData(), &st);
    // Ours, a real folder, and nobody else may create or replace names in it.
    return rc == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 022) == 0;
}

}  // namespace

QString RuntimeFolder() {
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (xdg.startsWith('/') && usableFolder(xdg, true)) return QFile::decodeName(xdg);

    const QString folder = QDir::tempPath() + QStringLiteral("/velaglance-") + QString::number(getuid());
    const QByteArray f = QFile::encodeName(folder);
    if (mkdir(f.constData(), 0700) != 0 && errno != EEXIST) return QString();
    // Never follow a link here: someone else may have planted it.
    if (!usableFolder(f, false)) return QString();
    struct stat st;
    if (lstat(f.constData(), &st) != 0 || (st.st_mode & 077) != 0) return QString();
    return folder;
}

QString InstanceSocketPath() {
    const QString folder = RuntimeFolder();
    if (folder.isEmpty()) return QString();
    const QString path = folder + QLatin1Char('/') + QLatin1String(kInstanceName);
    if (QFile::encodeName(path).size() >= qsizetype(sizeof(sockaddr_un::sun_path))) return QString();
    return path;
}

QByteArray EncodeFrame(const TFrame &f) {
    QByteArray out(kHeaderSize, '\0');
    qToLittleEndian<qint32>(f.Id, out.data());
    qToLittleEndian<qint32>(f.Param, out.data() + 4);
    qToLittleEndian<qint32>(qint32(f.Payload.size()), out.data() + 8);
    out.append(f.Payload);
    return out;
}

TFrameReader::Result TFrameReader::Next(TFrame &out) {
    if (buf_.size() < kHeaderSize) return Result::NeedMore;
    const qint32 len = qFromLittleEndian<qint32>(buf_.constData() + 8);
    if (len < 0 || len > kMaxPayload) return Result::Broken;
    if (buf_.size() < kHeaderSize + len) return Result::NeedMore;
    out.Id = qFromLittleEndian<qint32>(buf_.constData());
    out.Param = qFromLittleEndian<qint32>(buf_.constData() + 4);
    out.Payload = buf_.mid(kHeaderSize, len);
    buf_.remove(0, kHeaderSize + len);
    return Result::Frame;
}

namespace {

// Connects to `socketPath`; fills Connected and NobodyListening.
bool connectTo(QLocalSocket &sock, const QString &socketPath, int connectTimeoutMs, TSendResult &r) {
    if (socketPath.isEmpty()) {
        r.NobodyListening = true;
        return false;
    }
    sock.connectToServer(socketPath);
    if (!sock.waitForConnected(connectTimeoutMs)) {
        const auto e = sock.error();
        r.NobodyListening = e == QLocalSocket::ServerNotFoundError ||
                            e == QLocalSocket::ConnectionRefusedError;
        return false;
    }
    r.Connected = true;
    return true;
}

}  // namespace

TSendResult Knock(const QString &socketPath, int connectTimeoutMs) {
    TSendResult r;
    QLocalSocket sock;
    if (connectTo(sock, socketPath, connectTimeoutMs, r)) sock.disconnectFromServer();
    return r;
}

TSendResult SendFrame(const QString &socketPath, const TFrame &f, int connectTimeoutMs,
                      int answerTimeoutMs) {
    TSendResult r;
    QLocalSocket sock;
    if (!connectTo(sock, socketPath, connectTimeoutMs, r)) return r;
    sock.write(EncodeFrame(f));
    sock.flush();
    QByteArray answer;
    while (answer.size() < 4) {
        if (sock.bytesAvailable() == 0 && !sock.waitForReadyRead(answerTimeoutMs)) break;
        answer.append(sock.read(4 - answer.size()));
    }
    if (answer.size() == 4) r.Answer = qFromLittleEndian<qint32>(answer.constData());
    sock.disconnectFromServer();
    return r;
}

}  // namespace LocalChannel
