// TNuHttp: a small HTTP/1.0 client (GET, POST, HEAD) over a QTcpSocket, with
// the proxy of the environment, Basic authorisation for the server and the
// proxy, and redirects through the "location" header.
//
// Request() starts and returns at once; the client then lives on the events of
// the thread that created it. RequestAndWait() runs that thread's events
// itself until the request has finished, so the client also works on a worker
// thread without an event loop of its own. Failures never raise inside the
// event handlers: a failed lookup or connect gives status 404 with its reason
// (as a server's 404 would), every other failure an error code of HttpCode;
// RequestAndWait() raises EHttpException for both and for any status of 400
// or above.
//
// The answer is not trusted (see THttpResponseParser): line, header, body and
// redirect caps, a time limit on connecting, on every wait for data and on the
// whole request. Nothing a caller sets can add header lines: values with CR or
// LF are refused, and the path and query are percent-encoded where needed.
// Credentials of the URL are sent to its own host only, never to the host a
// redirect names.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QHostInfo>
#include <QObject>
#include <QTimer>

#include "net/HttpException.h"
#include "net/HttpResponse.h"
#include "net/HttpUrl.h"


class QIODevice;
class QTcpSocket;

class TNuHttp : public QObject {
    Q_OBJECT
public:
    enum State {
        kReady = 0,
        kConnecting = 1,
        kLookingUp = 2,
        kWaitingHeader = 3,
        kReceivingBody = 4,
        kAborting = 5,
    };
    enum Kind { kGet = 1, kPost = 2, kHead = 3 };

    // Reads the proxy from the environment (see HttpProxyFromEnvironment).
    explicit TNuHttp(QObject *parent = nullptr);
    ~TNuHttp() override;

    // ----- the request (read when it starts) -----
    QByteArray URL;
    QByteArray Referer;
    QByteArray UserAgent;
    QByteArray Cookie;
    QByteArray ContentType = "application/x-www-form-urlencoded";  // POST only
    bool NoCache = false;
    QDateTime ModifiedSince;  // invalid: not sent
    THttpProxy Proxy;
    // The POST body, read from its current position (caller's, seekable).
    QIODevice *SendStream = nullptr;
    // Where the body goes (caller's, open for writing); may be absent.
    QIODevice *RecvStream = nullptr;

    // ----- limits -----
    int ConnectTimeoutMs = 20000;  // lookup and connect
    int ReadTimeoutMs = 20000;     // each wait for the server's next bytes
    int TotalTimeoutMs = 60000;    // the whole request, redirects included
    int MaxRedirects = 1;
    THttpLimits Limits;

    // Starts a request. Raises code 1 while one runs, code 2 for a POST
    // without SendStream, code 5 for a URL or header value that can't be sent.
    void Request(Kind kind);
    // Request(), then runs this thread's events until it has finished; raises
    // EHttpException for any failure and for a status of 400 or above.
    void RequestAndWait(Kind kind);
    // A GET; the body (from RecvStream, or collected here when there is none)
    // trimmed of leading and trailing blanks and control characters.
    QByteArray Get();
    // Ends a running request (code 4). Call on the client's thread.
    void Abort();
    // The same from any thread: queued to the client's thread.
    void AbortFromAnyThread();

    // ----- what the last request did -----
    State GetState() const { return state_; }
    int StatusCode() const { return status_; }
    const QByteArray &Reason() const { return reason_; }
    int ErrorCode() const { return errorCode_; }
    const QString &ErrorText() const { return errorText_; }
    qint64 ContentLength() const { return parser_.ContentLength(); }
    const QByteArray &ReceivedContentType() const { return parser_.ContentType(); }
    const QByteArrayList &HeaderLines() const { return parser_.HeaderLines(); }
    const QByteArray &HostHeader() const { return hostHeader_; }
    const QByteArray &RequestPath() const { return requestPath_; }
    const QByteArray &DocName() const { return docName_; }
    const QByteArray &ConnectHost() const { return connectHost_; }
    const QByteArray &ConnectPort() const { return connectPort_; }
    const QByteArray &ServerUser() const { return user_; }
    int Redirects() const { return redirects_; }
    qint64 BodyBytesReceived() const { return bodyReceived_; }
    qint64 BodyBytesSent() const { return bodySent_; }

signals:
    void StateChanged(int state);
    // One line of the request (without CR LF), before it is buffered.
    void RequestLine(const QByteArray &line);
    // The request has finished, in any way; the state is ready again.
    void Finished();

private slots:
    void onLookedUp(const QHostInfo &info);

private:
    static constexpr int kLookupStarting = -2;
    struct Target {
        QByteArray host, port, path, user, password;
    };
    bool setTarget(const Target &t, QString &why);
    void startLookup();
    void onConnected();
    void onReadyRead();
    void onBytesWritten();
    void onClosed();
    void onSocketError();
    void afterFeed();
    void redirect();
    void sendBody();
    void failNetwork(const QByteArray &reason);
    void failWith(int code, const QString &text);
    void finish();
    void closeSocketQuietly();
    void setState(State s);

    QTcpSocket *socket_;
    QTimer phaseTimer_;  // connect, then each wait for data
    QTimer totalTimer_;
    State state_ = kReady;
    Kind kind_ = kGet;
    Target target_;
    bool viaProxy_ = false;
    QByteArray hostHeader_, requestPath_, docName_, connectHost_, connectPort_, user_;
    THttpResponseParser parser_;
    int lookupId_ = -1;
    quint64 generation_ = 0;  // drops queued work of an earlier request
    int status_ = 0;
    QByteArray reason_;
    int errorCode_ = 0;
    QString errorText_;
    int redirects_ = 0;
    qint64 bodyReceived_ = 0;
    qint64 bodySent_ = 0;
    qint64 bodyToSend_ = 0;
};
