#include "net/NuHttp.h"

#include <QBuffer>
#include <QEventLoop>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUrl>

namespace {

constexpr qint64 kSendChunk = 8192;
constexpr qint64 kReadChunk = 65536;

QByteArray bareHost(const QByteArray &host) {
    if (host.startsWith('[') && host.endsWith(']')) return host.mid(1, host.size() - 2);
    return host;
}

QByteArray trimmedBlanksAndControls(const QByteArray &text) {
    qsizetype from = 0, to = text.size();
    while (from < to && static_cast<unsigned char>(text[from]) <= 0x20) ++from;
    while (to > from && static_cast<unsigned char>(text[to - 1]) <= 0x20) --to;
    return text.mid(from, to - from);
}

const char *methodName(TNuHttp::Kind kind) {
    switch (kind) {
    case TNuHttp::kPost: return "POST";
    case TNuHttp::kHead: return "HEAD";
    case TNuHttp::kGet: break;
    }
    return "GET";
}

}  // namespace

TNuHttp::TNuHttp(QObject *parent) : QObject(parent), socket_(new QTcpSocket(this)) {
    Proxy = HttpProxyFromEnvironment();
    // Only the client's own proxy rule applies, never Qt's application proxy.
    socket_->setProxy(QNetworkProxy::NoProxy);
    connect(socket_, &QTcpSocket::connected, this, &TNuHttp::onConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &TNuHttp::onReadyRead);
    connect(socket_, &QTcpSocket::bytesWritten, this, &TNuHttp::onBytesWritten);
    connect(socket_, &QTcpSocket::disconnected, this, &TNuHttp::onClosed);
    connect(socket_, &QTcpSocket::errorOccurred, this, &TNuHttp::onSocketError);
    phaseTimer_.setSingleShot(true);
    totalTimer_.setSingleShot(true);
    const auto timedOut = [this] {
        if (state_ != kReady) failWith(HttpCode::kTimeOut, QStringLiteral("HttpGet TimeOut"));
    };
    connect(&phaseTimer_, &QTimer::timeout, this, timedOut);
    connect(&totalTimer_, &QTimer::timeout, this, timedOut);
}

TNuHttp::~TNuHttp() {
    closeSocketQuietly();
}

void TNuHttp::Request(Kind kind) {
    if (state_ != kReady)
        throw EHttpException(QStringLiteral("HTTP component is busy"), HttpCode::kBusy);
    if (kind != kGet && kind != kPost && kind != kHead)
        throw EHttpException(QStringLiteral("unknown request kind"), HttpCode::kBadRequest);
    if (kind == kPost && !SendStream)
        throw EHttpException(QStringLiteral("HTTP component has nothing to post"),
                             HttpCode::kNothingToPost);
    if (kind == kPost && (!SendStream->isReadable() || SendStream->isSequential()))
        throw EHttpException(QStringLiteral("the body to post has no known size"),
                             HttpCode::kNothingToPost);
    for (const QByteArray *v : {&Referer, &UserAgent, &Cookie, &ContentType, &Proxy.User, &Proxy.Password})
        if (!IsSafeHeaderValue(*v))
            throw EHttpException(QStringLiteral("a header value holds a line break"),
                                 HttpCode::kBadRequest);

    const THttpUrl url = ParseHttpUrl(URL);
    if (!url.Protocol.isEmpty() && url.Protocol.toLower() != "http")
        throw EHttpException(QStringLiteral("only http URLs can be fetched"), HttpCode::kBadRequest);
    Target t;
    t.host = url.Host;
    t.port = url.Port.isEmpty() ? QByteArray("80") : url.Port;
    t.path = url.Path;
    t.user = QByteArray::fromPercentEncoding(url.User);
    t.password = QByteArray::fromPercentEncoding(url.Password);
    QString why;
    const Target before = target_;
    if (!setTarget(t, why)) {
        target_ = before;
        throw EHttpException(why, HttpCode::kBadRequest);
    }

    kind_ = kind;
    status_ = 0;
    reason_.clear();
    errorCode_ = 0;
    errorText_.clear();
    redirects_ = 0;
    bodyReceived_ = bodySent_ = 0;
    bodyToSend_ = kind == kPost ? SendStream->size() - SendStream->pos() : 0;
    parser_ = THttpResponseParser(Limits, kind == kHead);
    ++generation_;
    setState(kConnecting);
    totalTimer_.start(TotalTimeoutMs);
    startLookup();
}

bool TNuHttp::setTarget(const Target &t, QString &why) {
    if (!IsSafeHostName(t.host)) {
        why = QStringLiteral("the URL has no usable host name");
        return false;
    }
    if (!IsValidPort(t.port)) {
        why = QStringLiteral("the URL has no usable port");
        return false;
    }
    if (!IsSafeHeaderValue(t.user) || !IsSafeHeaderValue(t.password)) {
        why = QStringLiteral("a header value holds a line break");
        return false;
    }
    target_ = t;
    QByteArray path = t.path.isEmpty() ? QByteArray("/") : t.path;
    if (!path.startsWith('/')) path.prepend('/');
    path = EncodeRequestTarget(path);
    target_.path = path;
    viaProxy_ = !Proxy.Host.isEmpty() && !HttpHostBypassesProxy(t.host, Proxy.NoProxy);
    hostHeader_ = t.port == "80" ? t.host : t.host + ':' + t.port;
    requestPath_ = viaProxy_ ? "http://" + hostHeader_ + path : path;
    connectHost_ = viaProxy_ ? Proxy.Host : t.host;
    connectPort_ = viaProxy_ ? Proxy.Port : t.port;
    if (viaProxy_ && !IsValidPort(connectPort_)) {
        why = QStringLiteral("the proxy has no usable port");
        return false;
    }
    user_ = t.user;
    docName_ = DocumentNameOf(path);
    return true;
}

void TNuHttp::startLookup() {
    setState(kLookingUp);
    phaseTimer_.start(ConnectTimeoutMs);
    const quint64 gen = generation_;
    // A lookup is never aborted (Qt then leaks its slot): an answer that comes
    // after its request has ended is dropped by its id. The slot is named by
    // its signature for the same reason.
    lookupId_ = kLookupStarting;
    const int id = QHostInfo::lookupHost(QString::fromLatin1(bareHost(connectHost_)), this,
                                         SLOT(onLookedUp(QHostInfo)));
    if (state_ == kLookingUp && gen == generation_) lookupId_ = id;
}

void TNuHttp::onLookedUp(const QHostInfo &info) {
    if (state_ != kLookingUp || (lookupId_ != kLookupStarting && info.lookupId() != lookupId_)) return;
    lookupId_ = -1;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        failNetwork("can't resolve hostname to IP address");
        return;
    }
    setState(kConnecting);
    socket_->connectToHost(info.addresses().constFirst(), quint16(connectPort_.toUInt()));
}

void TNuHttp::onConnected() {
    if (state_ != kConnecting) return;
    setState(kWaitingHeader);
    phaseTimer_.start(ReadTimeoutMs);

    QByteArrayList lines;
    lines << QByteArray(methodName(kind_)) + ' ' + requestPath_ + " HTTP/1.0";
    if (!Referer.isEmpty()) lines << "Referer: " + Referer;
    if (kind_ == kPost && !ContentType.isEmpty()) lines << "Content-Type: " + ContentType;
    if (!UserAgent.isEmpty()) lines << "User-Agent: " + UserAgent;
    lines << "Host: " + hostHeader_;
    if (NoCache) lines << "Pragma: no-cache";
    if (kind_ == kPost) lines << "Content-Length: " + QByteArray::number(bodyToSend_);
    if (ModifiedSince.isValid()) lines << "If-Modified-Since: " + HttpDate(ModifiedSince) + " GMT";
    if (!target_.user.isEmpty())
        lines << "Authorization: Basic " + (target_.user + ':' + target_.password).toBase64();
    if (viaProxy_ && !Proxy.User.isEmpty())
        lines << "Proxy-Authorization: Basic " + (Proxy.User + ':' + Proxy.Password).toBase64();
    if (!Cookie.isEmpty()) lines << "Cookie: " + Cookie;
    lines << QByteArray();

    QByteArray buffer;
    const quint64 gen = generation_;
    for (const QByteArray &line : lines) {
        emit RequestLine(line);
        if (gen != generation_) return;  // a listener ended the request
        buffer += line + "\r\n";
    }
    socket_->write(buffer);
    if (kind_ == kPost) sendBody();
}

void TNuHttp::sendBody() {
    // One chunk at a time, the next when the last has gone out.
    if (bodySent_ >= bodyToSend_ || socket_->bytesToWrite() > 0) return;
    const QByteArray chunk = SendStream->read(qMin(kSendChunk, bodyToSend_ - bodySent_));
    if (chunk.isEmpty()) {
        failWith(HttpCode::kNothingToPost, QStringLiteral("the body to post could not be read"));
        return;
    }
    bodySent_ += chunk.size();
    socket_->write(chunk);
}

void TNuHttp::onBytesWritten() {
    if (state_ != kWaitingHeader) return;
    phaseTimer_.start(ReadTimeoutMs);
    if (kind_ == kPost) sendBody();
}

void TNuHttp::onReadyRead() {
    if (state_ != kWaitingHeader && state_ != kReceivingBody) {
        socket_->readAll();
        return;
    }
    phaseTimer_.start(ReadTimeoutMs);
    const quint64 gen = generation_;
    while (gen == generation_ && socket_->bytesAvailable() > 0 &&
           (state_ == kWaitingHeader || state_ == kReceivingBody)) {
        const QByteArray data = socket_->read(kReadChunk);
        if (data.isEmpty()) break;
        parser_.Feed(data);
        afterFeed();
    }
}

void TNuHttp::afterFeed() {
    using Phase = THttpResponseParser::Phase;
    if (parser_.State() == Phase::Failed) {
        failWith(parser_.ErrorCode(), parser_.ErrorText());
        return;
    }
    status_ = parser_.StatusCode();
    reason_ = parser_.Reason();
    if (state_ == kWaitingHeader && parser_.HeaderComplete()) {
        if (status_ >= 300 && status_ < 400 && !parser_.Location().isEmpty()) {
            redirect();
            return;
        }
        if (docName_.toLower().endsWith(".exe") && parser_.ContentType().toLower() == "text/html")
            docName_ = docName_.left(docName_.size() - 3) + "htm";
        setState(kReceivingBody);
    }
    const QByteArray body = parser_.TakeBody();
    if (!body.isEmpty()) {
        bodyReceived_ += body.size();
        if (RecvStream) RecvStream->write(body);
    }
    if (parser_.State() == Phase::Done) finish();
}

void TNuHttp::redirect() {
    if (++redirects_ > MaxRedirects) {
        failWith(HttpCode::kTooManyRedirects, QStringLiteral("too many redirects"));
        return;
    }
    // Resolved against where the answer came from, so "/next", "next" and
    // "//host/next" all land where a browser would take them.
    const QUrl base(QString::fromLatin1("http://" + hostHeader_ + target_.path), QUrl::TolerantMode);
    const QUrl location(QString::fromLatin1(parser_.Location()), QUrl::TolerantMode);
    const QUrl next = base.resolved(location);
    if (!next.isValid() || next.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) {
        failWith(HttpCode::kBadRedirect, QStringLiteral("redirect to a location that is not http"));
        return;
    }
    Target t;
    const QByteArray host = next.host(QUrl::FullyEncoded).toLatin1();
    t.host = host.contains(':') ? "[" + host + "]" : host;
    t.port = QByteArray::number(next.port(80));
    t.path = next.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    // The URL's credentials belong to its own host: another host (or port)
    // never sees them.
    if (t.host.toLower() == target_.host.toLower() && t.port == target_.port) {
        t.user = target_.user;
        t.password = target_.password;
    }
    QString why;
    if (!setTarget(t, why)) {
        failWith(HttpCode::kBadRedirect, why);
        return;
    }
    closeSocketQuietly();
    parser_ = THttpResponseParser(Limits, kind_ == kHead);
    status_ = 0;
    reason_.clear();
    bodyReceived_ = 0;
    if (kind_ == kPost) {
        // The body goes again to the new place, from where it started.
        SendStream->seek(SendStream->pos() - bodySent_);
        bodySent_ = 0;
    }
    ++generation_;
    setState(kLookingUp);
    // Started from the event loop, not from inside the socket's own signal.
    const quint64 gen = generation_;
    QMetaObject::invokeMethod(
        this, [this, gen] {
            if (gen == generation_ && state_ == kLookingUp) startLookup();
        },
        Qt::QueuedConnection);
}

void TNuHttp::onClosed() {
    if (state_ != kWaitingHeader && state_ != kReceivingBody) return;
    const quint64 gen = generation_;
    // What arrived before the close still counts.
    const QByteArray rest = socket_->readAll();
    if (!rest.isEmpty()) {
        parser_.Feed(rest);
        afterFeed();
        if (gen != generation_) return;
    }
    parser_.Close();
    afterFeed();
}

void TNuHttp::onSocketError() {
    const QAbstractSocket::SocketError err = socket_->error();
    if (state_ == kConnecting) {
        failNetwork("can't connect: " + socket_->errorString().toLocal8Bit() + " (Error #" +
                    QByteArray::number(int(err)) + ")");
        return;
    }
    if (state_ == kWaitingHeader || state_ == kReceivingBody) {
        // A reset or a remote close: what was received decides.
        if (err == QAbstractSocket::RemoteHostClosedError || socket_->state() != QAbstractSocket::ConnectedState)
            onClosed();
    }
}

void TNuHttp::failNetwork(const QByteArray &reason) {
    status_ = HttpCode::kNoConnection;
    reason_ = reason;
    finish();
}

void TNuHttp::failWith(int code, const QString &text) {
    if (state_ == kReady) return;
    errorCode_ = code;
    errorText_ = text;
    finish();
}

void TNuHttp::Abort() {
    if (state_ == kReady || state_ == kAborting) return;
    setState(kAborting);
    failWith(HttpCode::kAborted, QStringLiteral("HTTP request aborted"));
}

void TNuHttp::AbortFromAnyThread() {
    QMetaObject::invokeMethod(this, &TNuHttp::Abort, Qt::QueuedConnection);
}

void TNuHttp::finish() {
    phaseTimer_.stop();
    totalTimer_.stop();
    lookupId_ = -1;
    closeSocketQuietly();
    ++generation_;
    setState(kReady);
    emit Finished();
}

void TNuHttp::closeSocketQuietly() {
    const bool was = socket_->blockSignals(true);
    socket_->abort();
    socket_->blockSignals(was);
}

void TNuHttp::setState(State s) {
    if (state_ == s) return;
    state_ = s;
    emit StateChanged(int(s));
}

void TNuHttp::RequestAndWait(Kind kind) {
    QEventLoop loop;
    connect(this, &TNuHttp::Finished, &loop, &QEventLoop::quit);
    Request(kind);
    if (state_ != kReady) loop.exec();
    if (errorCode_ != 0) throw EHttpException(errorText_, errorCode_);
    if (status_ >= 400) throw EHttpException(QString::fromLatin1(reason_), status_);
}

QByteArray TNuHttp::Get() {
    QBuffer own;
    QIODevice *const given = RecvStream;
    if (!given) {
        own.open(QIODevice::ReadWrite);
        RecvStream = &own;
    }
    struct Restore {
        TNuHttp *h;
        QIODevice *d;
        ~Restore() { h->RecvStream = d; }
    } restore{this, given};
    RequestAndWait(kGet);
    QByteArray content;
    if (auto *buffer = qobject_cast<QBuffer *>(RecvStream)) {
        content = buffer->data();
    } else if (RecvStream->isReadable() && !RecvStream->isSequential()) {
        const qint64 at = RecvStream->pos();
        RecvStream->seek(0);
        content = RecvStream->readAll();
        RecvStream->seek(at);
    }
    return trimmedBlanksAndControls(content);
}
