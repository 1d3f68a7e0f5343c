#include "LoopbackServer.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrl>

namespace {

constexpr qint64 kMaxRequestBytes = 16 * 1024;

// Content security for the host page: scripts and data from this origin only
// (the player compiles WebAssembly), nothing framed, no plug-ins.
constexpr const char *kPagePolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'unsafe-eval'; connect-src 'self'; "
    "img-src 'self' data: blob:; media-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; worker-src 'self' blob:; frame-src 'none'; object-src 'none'; "
    "form-action 'none'; base-uri 'none'";

QString randomToken() {
    QByteArray raw(16, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(raw.data()),
                                         reinterpret_cast<quint32 *>(raw.data() + raw.size()));
    return QString::fromLatin1(raw.toHex());
}

}  // namespace

TLoopbackServer::TLoopbackServer(const QString &playerDir, QObject *parent)
    : QObject(parent), token_(randomToken()) {
    const QDir dir(playerDir);
    const QStringList files = dir.entryList({QStringLiteral("*.js"), QStringLiteral("*.wasm")}, QDir::Files);
    for (const QString &f : files) {
        TDoc d;
        d.type = f.endsWith(QLatin1String(".wasm")) ? "application/wasm" : "text/javascript";
        d.file = dir.filePath(f);
        docs_.insert(QStringLiteral("ruffle/") + f, d);
    }
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = server_.nextPendingConnection()) {
            connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

bool TLoopbackServer::Start() {
    if (server_.isListening()) return true;
    return server_.listen(QHostAddress::LocalHost, 0);
}

QString TLoopbackServer::Origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(Port()); }

QString TLoopbackServer::Base() const { return Origin() + u'/' + token_ + u'/'; }

bool TLoopbackServer::IsOwnUrl(const QUrl &url) const {
    return url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1") &&
           url.port() == Port() && url.path().startsWith(u'/' + token_ + u'/') && url.userInfo().isEmpty();
}

void TLoopbackServer::AddDocument(const QString &name, const QByteArray &type, const QByteArray &bytes) {
    docs_.insert(name, TDoc{type, bytes, QString()});
}

void TLoopbackServer::SetMovieSource(int id, TMovieSource source) { movies_.insert(id, std::move(source)); }

void TLoopbackServer::RemoveMovieSource(int id) { movies_.remove(id); }

QStringList TLoopbackServer::Log() const {
    QMutexLocker lock(&logLock_);
    return log_;
}

void TLoopbackServer::serve(QTcpSocket *socket) {
    if (socket->property("answered").toBool()) return;
    if (socket->bytesAvailable() > kMaxRequestBytes) {
        socket->abort();
        return;
    }
    // The whole head first; a request never has a body here.
    QByteArray head = socket->peek(kMaxRequestBytes);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) return;
    head = socket->read(end + 4);
    socket->setProperty("answered", true);

    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    {
        QMutexLocker lock(&logLock_);
        log_ << QString::fromLatin1(lines.value(0).trimmed());
    }
    if (request.size() != 3 || request[0] != "GET") {
        reply(socket, 405, "text/plain", "method not allowed");
        return;
    }
    // Only this very address may be asked (no other name resolving to it).
    QByteArray host;
    for (const QByteArray &l : lines)
        if (l.toLower().startsWith("host:")) host = l.mid(5).trimmed();
    if (host != QStringLiteral("127.0.0.1:%1").arg(Port()).toLatin1()) {
        reply(socket, 403, "text/plain", "forbidden");
        return;
    }
    const QUrl url(QString::fromLatin1(request[1]));
    const QString prefix = u'/' + token_ + u'/';
    const QString path = url.path();
    if (!path.startsWith(prefix)) {
        reply(socket, 404, "text/plain", "not found");
        return;
    }
    const QString name = path.mid(prefix.size());
    if (name.startsWith(QLatin1String("movie/"))) {
        bool ok = false;
        const int id = name.mid(6).toInt(&ok);
        const auto it = movies_.constFind(id);
        if (ok && it != movies_.constEnd()) {
            const QByteArray bytes = (*it)(url.query());
            if (!bytes.isEmpty()) {
                reply(socket, 200, "application/x-shockwave-flash", bytes);
                return;
            }
        }
        reply(socket, 404, "text/plain", "not found");
        return;
    }
    const auto it = docs_.constFind(name);
    if (it == docs_.constEnd()) {
        reply(socket, 404, "text/plain", "not found");
        return;
    }
    if (it->file.isEmpty()) {
        reply(socket, 200, it->type, it->bytes);
        return;
    }
    QFile f(it->file);
    if (!f.open(QIODevice::ReadOnly)) {
        reply(socket, 404, "text/plain", "not found");
        return;
    }
    reply(socket, 200, it->type, f.readAll());
}

void TLoopbackServer::reply(QTcpSocket *socket, int status, const QByteArray &type, const QByteArray &body) {
    QByteArray h = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") + "\r\n";
    h += "Content-Type: " + type + "\r\n";
    h += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    h += "Cache-Control: no-store\r\n";
    h += "X-Content-Type-Options: nosniff\r\n";
    if (type.startsWith("text/html")) h += QByteArray("Content-Security-Policy: ") + kPagePolicy + "\r\n";
    h += "Connection: close\r\n\r\n";
    socket->write(h);
    socket->write(body);
    socket->disconnectFromHost();
}
