// The HTTP client against real servers on 127.0.0.1 that answer from a
// script: the request as written, the answers a server can get wrong, the
// time limits, redirects and the proxy.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QTimeZone>
#include <QTest>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "ScriptedServer.h"
#include "net/NuHttp.h"

namespace {

// Runs a request to completion; the exception's code, or 0 when none.
int runRequest(TNuHttp &h, TNuHttp::Kind kind = TNuHttp::kGet, QString *message = nullptr) {
    try {
        h.RequestAndWait(kind);
    } catch (const EHttpException &e) {
        if (message) *message = e.Message();
        return e.Code();
    }
    return 0;
}

// A client that ignores the proxy of the machine running the tests.
struct TClient : TNuHttp {
    TClient() { Proxy = THttpProxy(); }
};

TEST(NuHttp, GetWritesTheRequestInOrderAndReadsTheBody) {
    TScriptedServer server;
    ASSERT_TRUE(server.Listening());
    server.Script({TAnswer::Bytes("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n  \r\nhello\t\r\n")});
    TClient h;
    h.URL = server.Base();
    h.Referer = "http://ref.example/";
    h.UserAgent = "VelaTest/1";
    h.NoCache = true;
    h.Cookie = "a=1";
    // 16:49:37 at +08:00 is 08:49:37 GMT.
    h.ModifiedSince = QDateTime(QDate(1994, 11, 6), QTime(16, 49, 37), QTimeZone(8 * 3600));
    QList<int> states;
    QObject::connect(&h, &TNuHttp::StateChanged, [&](int s) { states << s; });
    QByteArray announced;
    QObject::connect(&h, &TNuHttp::RequestLine, [&](const QByteArray &line) { announced += line + "\r\n"; });

    EXPECT_EQ(h.Get(), QByteArray("hello"));
    ASSERT_EQ(server.Requests().size(), 1);
    const QByteArray port = QByteArray::number(server.Port());
    EXPECT_EQ(server.Requests()[0], "GET / HTTP/1.0\r\n"
                                    "Referer: http://ref.example/\r\n"
                                    "User-Agent: VelaTest/1\r\n"
                                    "Host: 127.0.0.1:" + port + "\r\n"
                                    "Pragma: no-cache\r\n"
                                    "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                                    "Cookie: a=1\r\n\r\n");
    EXPECT_EQ(announced, server.Requests()[0]);
    EXPECT_EQ(h.DocName(), QByteArray("document.htm"));
    EXPECT_EQ(h.StatusCode(), 200);
    EXPECT_EQ(h.ReceivedContentType(), QByteArray("text/plain"));
    EXPECT_EQ(states, (QList<int>{1, 2, 1, 3, 4, 0}));
    EXPECT_EQ(h.GetState(), TNuHttp::kReady);
}

TEST(NuHttp, PostSendsTheWholeStreamAndServerCredentials) {
    TScriptedServer server;
    server.Script({TAnswer::Bytes("HTTP/1.0 201 Created\r\n\r\n")});
    QByteArray payload(20000, 'x');  // more than one send chunk
    payload[0] = 'a';
    payload[19999] = 'z';
    QBuffer body(&payload);
    body.open(QIODevice::ReadOnly);
    TClient h;
    h.URL = "http://user:pw@127.0.0.1:" + QByteArray::number(server.Port()) + "/form.exe";
    h.SendStream = &body;
    EXPECT_EQ(runRequest(h, TNuHttp::kPost), 0);
    ASSERT_EQ(server.Requests().size(), 1);
    const QByteArray &r = server.Requests()[0];
    EXPECT_TRUE(r.startsWith("POST /form.exe HTTP/1.0\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\n"));
    EXPECT_TRUE(r.contains("\r\nContent-Length: 20000\r\n"));
    EXPECT_TRUE(r.contains("\r\nAuthorization: Basic dXNlcjpwdw==\r\n"));
    EXPECT_TRUE(r.endsWith("\r\n\r\n" + payload));
    EXPECT_EQ(h.BodyBytesSent(), 20000);
}

TEST(NuHttp, GuardsRaiseAtOnce) {
    TScriptedServer server;
    server.Script({TAnswer::Silent()});
    TClient h;
    h.URL = server.Base() + "/";
    h.Request(TNuHttp::kGet);
    try {
        h.Request(TNuHttp::kGet);
        ADD_FAILURE() << "second request accepted";
    } catch (const EHttpException &e) {
        EXPECT_EQ(e.Code(), HttpCode::kBusy);
        EXPECT_EQ(e.Message(), QStringLiteral("HTTP component is busy"));
    }
    h.Abort();
    EXPECT_EQ(h.ErrorCode(), HttpCode::kAborted);
    EXPECT_EQ(h.GetState(), TNuHttp::kReady);

    try {
        h.Request(TNuHttp::kPost);
        ADD_FAILURE() << "post without a body accepted";
    } catch (const EHttpException &e) {
        EXPECT_EQ(e.Code(), HttpCode::kNothingToPost);
        EXPECT_EQ(e.Message(), QStringLiteral("HTTP component has nothing to post"));
    }
    struct Bad {
        QByteArray url, agent;
    };
    for (const Bad &b : {Bad{server.Base(), "ok\r\nX-Injected: 1"}, Bad{"https://127.0.0.1/", ""},
                         Bad{"http:///nohost", ""}, Bad{"http://127.0.0.1:99999/", ""},
                         Bad{"http://a b/", ""}}) {
        h.URL = b.url;
        h.UserAgent = b.agent;
        EXPECT_EQ(runRequest(h), HttpCode::kBadRequest) << b.url.constData();
        EXPECT_EQ(h.GetState(), TNuHttp::kReady);
    }
    EXPECT_EQ(server.Requests().size(), 0);
}

TEST(NuHttp, LineBreaksInThePathAreEncodedNotSent) {
    TScriptedServer server;
    server.Script({TAnswer::Bytes("HTTP/1.0 200 OK\r\n\r\n")});
    TClient h;
    h.URL = server.Base() + "/a b?x=1\r\nX-Injected: 1";
    EXPECT_EQ(runRequest(h), 0);
    ASSERT_EQ(server.Requests().size(), 1);
    EXPECT_EQ(server.RequestLine(0), QByteArray("GET /a%20b?x=1%0D%0AX-Injected:%201 HTTP/1.0"));
    EXPECT_FALSE(server.Requests()[0].contains("\nX-Injected"));
}

// ----- answers a server can get wrong -----

struct TBadAnswer {
    const char *name;
    TAnswer answer;
    int code;             // expected exception code, 0 for none
    QByteArray body;      // expected body when code is 0
};

void PrintTo(const TBadAnswer &c, std::ostream *os) { *os << c.name; }

class NuHttpAnswers : public ::testing::TestWithParam<TBadAnswer> {};

TEST_P(NuHttpAnswers, EndsWithItsCode) {
    const TBadAnswer &c = GetParam();
    TScriptedServer server;
    server.Script({c.answer});
    TClient h;
    h.URL = server.Base() + "/file";
    h.ReadTimeoutMs = 10000;
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    h.RecvStream = &sink;
    QString message;
    EXPECT_EQ(runRequest(h, TNuHttp::kGet, &message), c.code) << message.toStdString();
    if (c.code == 0) {
        EXPECT_EQ(sink.data(), c.body);
    }
    EXPECT_EQ(h.GetState(), TNuHttp::kReady);
}

const QByteArray kOk = "HTTP/1.0 200 OK\r\n";

TAnswer inPieces(const QByteArray &all) {
    TAnswer a;
    for (char ch : all) a.pieces << QByteArray(1, ch);
    return a;
}

TAnswer endless(const QByteArray &start, const QByteArray &repeat) {
    TAnswer a;
    a.pieces = {start, repeat};
    a.endless = true;
    a.close = false;
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NuHttpAnswers,
    ::testing::Values(
        TBadAnswer{"valid_with_length", TAnswer::Bytes(kOk + "Content-Length: 5\r\n\r\nhello, and more"), 0, "hello"},
        TBadAnswer{"valid_until_close", TAnswer::Bytes(kOk + "\r\nhello"), 0, "hello"},
        TBadAnswer{"valid_byte_by_byte", inPieces(kOk + "Content-length:5\n\nhello"), 0, "hello"},
        TBadAnswer{"not_found", TAnswer::Bytes("HTTP/1.1 404 Not Found\r\n\r\n"), 404, ""},
        TBadAnswer{"long_header_line", TAnswer::Bytes(kOk + "X: " + QByteArray(100000, 'a') + "\r\n\r\n"),
                   HttpCode::kHeaderTooLarge, ""},
        TBadAnswer{"endless_line", endless(kOk + "X: ", QByteArray(4096, 'a')), HttpCode::kHeaderTooLarge, ""},
        TBadAnswer{"endless_headers", endless(kOk, "X-Again: yes\r\n"), HttpCode::kHeaderTooLarge, ""},
        TBadAnswer{"closed_without_answer", TAnswer::Bytes(""), HttpCode::kClosedEarly, ""},
        TBadAnswer{"closed_in_header", TAnswer::Bytes(kOk + "Content-Type: text/plain\r\n"), HttpCode::kClosedEarly, ""},
        TBadAnswer{"closed_in_body", TAnswer::Bytes(kOk + "Content-Length: 10\r\n\r\nhello"), HttpCode::kClosedEarly, ""},
        TBadAnswer{"no_status_line", TAnswer::Bytes("Content-Type: text/html\r\n\r\nhi"), HttpCode::kBadStatusLine, ""},
        TBadAnswer{"short_status_line", TAnswer::Bytes("HTTP/1.0 2\r\n\r\n"), HttpCode::kBadStatusLine, ""},
        TBadAnswer{"letters_for_status", TAnswer::Bytes("HTTP/1.1 abc OK\r\n\r\n"), HttpCode::kBadStatusLine, ""},
        TBadAnswer{"status_too_long", TAnswer::Bytes("HTTP/1.1 2000 OK\r\n\r\n"), HttpCode::kBadStatusLine, ""},
        TBadAnswer{"length_not_a_number", TAnswer::Bytes(kOk + "Content-Length: 12abc\r\n\r\n"), HttpCode::kBadContentLength, ""},
        TBadAnswer{"length_negative", TAnswer::Bytes(kOk + "Content-Length: -1\r\n\r\n"), HttpCode::kBadContentLength, ""},
        TBadAnswer{"length_enormous", TAnswer::Bytes(kOk + "Content-Length: 99999999999999999999999\r\n\r\n"),
                   HttpCode::kBadContentLength, ""},
        TBadAnswer{"two_lengths", TAnswer::Bytes(kOk + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!"),
                   HttpCode::kBadContentLength, ""},
        TBadAnswer{"length_over_cap", TAnswer::Bytes(kOk + "Content-Length: 5000000\r\n\r\n"), HttpCode::kBodyTooLarge, ""},
        TBadAnswer{"endless_body", endless(kOk + "\r\n", QByteArray(65536, 'b')), HttpCode::kBodyTooLarge, ""},
        TBadAnswer{"redirect_to_https", TAnswer::Bytes("HTTP/1.0 302 Found\r\nLocation: https://127.0.0.1/\r\n\r\n"),
                   HttpCode::kBadRedirect, ""}),
    [](const ::testing::TestParamInfo<TBadAnswer> &i) { return std::string(i.param.name); });

TEST(NuHttp, ErrorStatusRaisesWithItsReason) {
    TScriptedServer server;
    server.Script({TAnswer::Bytes("HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nabc")});
    TClient h;
    h.URL = server.Base() + "/missing.jpg";
    QString message;
    EXPECT_EQ(runRequest(h, TNuHttp::kGet, &message), 404);
    EXPECT_EQ(message, QStringLiteral("Not Found"));
    EXPECT_EQ(h.DocName(), QByteArray("missing.jpg"));
}

TEST(NuHttp, NoServerGivesStatus404WithTheReason) {
    quint16 freePort;
    {
        TScriptedServer gone;
        freePort = gone.Port();
    }
    TClient h;
    h.URL = "http://127.0.0.1:" + QByteArray::number(freePort) + "/";
    QString message;
    EXPECT_EQ(runRequest(h, TNuHttp::kGet, &message), HttpCode::kNoConnection);
    EXPECT_TRUE(message.startsWith(QStringLiteral("can't connect: "))) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral(")"))) << message.toStdString();

    // An impossible name fails in the lookup, without waiting for a resolver.
    h.URL = "http://a..b/";
    EXPECT_EQ(runRequest(h, TNuHttp::kGet, &message), HttpCode::kNoConnection);
    EXPECT_EQ(message, QStringLiteral("can't resolve hostname to IP address"));
}

// ----- time limits (shortened; the limits themselves are not measured) -----

TEST(NuHttp, SilentServerEndsAtTheReadLimit) {
    TScriptedServer server;
    server.Script({TAnswer::Silent()});
    TClient h;
    h.URL = server.Base() + "/";
    h.ReadTimeoutMs = 200;
    QString message;
    EXPECT_EQ(runRequest(h, TNuHttp::kGet, &message), HttpCode::kTimeOut);
    EXPECT_EQ(message, QStringLiteral("HttpGet TimeOut"));
    EXPECT_EQ(server.Requests().size(), 1);
}

TEST(NuHttp, TricklingServerEndsAtTheTotalLimit) {
    // One byte of an endless header every 20 ms never lets a read wait long.
    TScriptedServer server;
    TAnswer trickle = endless(kOk + "X: ", "a");
    trickle.pieceDelayMs = 20;
    server.Script({trickle});
    TClient h;
    h.URL = server.Base() + "/";
    h.ReadTimeoutMs = 60000;
    h.TotalTimeoutMs = 300;
    EXPECT_EQ(runRequest(h), HttpCode::kTimeOut);
}

TEST(NuHttp, UnansweredConnectEndsAtTheConnectLimit) {
    // A listening socket whose queue is full and never accepted: the
    // kernel drops further connection attempts, so the connect hangs.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 0), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(ntohs(addr.sin_port)) + "/";
    // Fill the queue with connections of our own.
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    for (int i = 0; i < 4; ++i) {
        fillers.push_back(std::make_unique<QTcpSocket>());
        fillers.back()->connectToHost(QHostAddress::LocalHost, ntohs(addr.sin_port));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return fillers[0]->state() == QAbstractSocket::ConnectedState; }, 5000));
    TClient h;
    h.URL = url;
    h.ConnectTimeoutMs = 300;
    h.ReadTimeoutMs = 60000;
    h.TotalTimeoutMs = 60000;
    QList<int> states;
    QObject::connect(&h, &TNuHttp::StateChanged, [&](int s) { states << s; });
    EXPECT_EQ(runRequest(h), HttpCode::kTimeOut);
    EXPECT_FALSE(states.contains(TNuHttp::kWaitingHeader)) << "the connect went through";
    close(fd);
}

// ----- redirects -----

TEST(NuHttp, RedirectsFollowRelativeAndAbsoluteLocations) {
    struct Case {
        const char *location;
        QByteArray secondLine;
    } cases[] = {{"/next?x=1", "GET /next?x=1 HTTP/1.0"},
                 {"sibling.html", "GET /dir/sibling.html HTTP/1.0"},
                 {"ABSOLUTE", "GET /abs HTTP/1.0"}};
    for (const Case &c : cases) {
        TScriptedServer server;
        const QByteArray location =
            QByteArray(c.location) == "ABSOLUTE" ? server.Base() + "/abs" : QByteArray(c.location);
        server.Script({TAnswer::Bytes("HTTP/1.0 301 Moved\r\nLocation: " + location + "\r\n\r\nignored"),
                       TAnswer::Bytes(kOk + "\r\nsecond")});
        TClient h;
        h.URL = server.Base() + "/dir/page";
        EXPECT_EQ(h.Get(), QByteArray("second")) << c.location;
        ASSERT_EQ(server.Requests().size(), 2) << c.location;
        EXPECT_EQ(server.RequestLine(1), c.secondLine);
        EXPECT_TRUE(server.Requests()[1].contains("Host: 127.0.0.1:" + QByteArray::number(server.Port())));
        EXPECT_EQ(h.Redirects(), 1);
    }
}

TEST(NuHttp, RedirectToAnotherHostCarriesNoCredentials) {
    TScriptedServer first;
    TScriptedServer other(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(other.Listening());
    first.Script({TAnswer::Bytes("HTTP/1.0 302 Found\r\nLocation: " + other.Base() + "/there\r\n\r\n")});
    other.Script({TAnswer::Bytes(kOk + "\r\nthere")});
    TClient h;
    h.URL = "http://user:secret@127.0.0.1:" + QByteArray::number(first.Port()) + "/here";
    EXPECT_EQ(h.Get(), QByteArray("there"));
    ASSERT_EQ(first.Requests().size(), 1);
    ASSERT_EQ(other.Requests().size(), 1);
    EXPECT_TRUE(first.Requests()[0].contains("Authorization: Basic"));
    EXPECT_FALSE(other.Requests()[0].contains("Authorization"));
    EXPECT_EQ(other.RequestLine(0), QByteArray("GET /there HTTP/1.0"));
}

TEST(NuHttp, RedirectLoopEndsAfterTheLimit) {
    TScriptedServer server;
    server.Script({TAnswer::Bytes("HTTP/1.0 302 Found\r\nLocation: /again\r\n\r\n")});
    for (int limit : {1, 3}) {
        TClient h;
        h.URL = server.Base() + "/again";
        h.MaxRedirects = limit;
        const int before = server.Connections();
        EXPECT_EQ(runRequest(h), HttpCode::kTooManyRedirects);
        EXPECT_EQ(server.Connections() - before, limit + 1);
    }
}

// ----- proxy -----

TEST(NuHttp, ProxyGetsTheAbsoluteUrlAndItsCredentials) {
    TScriptedServer proxy;
    proxy.Script({TAnswer::Bytes(kOk + "\r\nvia proxy")});
    TNuHttp h;
    h.Proxy = ParseHttpProxy("http://u:p@127.0.0.1:" + QByteArray::number(proxy.Port()) + "/", "");
    h.URL = "http://site.invalid/pics/a.jpg?s=1";
    EXPECT_EQ(h.Get(), QByteArray("via proxy"));
    ASSERT_EQ(proxy.Requests().size(), 1);
    const QByteArray &r = proxy.Requests()[0];
    EXPECT_EQ(proxy.RequestLine(0), QByteArray("GET http://site.invalid/pics/a.jpg?s=1 HTTP/1.0"));
    EXPECT_TRUE(r.contains("\r\nHost: site.invalid\r\n"));
    EXPECT_TRUE(r.contains("\r\nProxy-Authorization: Basic dTpw\r\n"));
    EXPECT_EQ(h.ConnectHost(), QByteArray("127.0.0.1"));
}

TEST(NuHttp, NoProxyHostsGoDirect) {
    TScriptedServer proxy;
    TScriptedServer direct;
    proxy.Script({TAnswer::Bytes(kOk + "\r\nproxy")});
    direct.Script({TAnswer::Bytes(kOk + "\r\ndirect")});
    const QByteArray proxyUrl = "127.0.0.1:" + QByteArray::number(proxy.Port());
    for (const QByteArray &noProxy : {QByteArray("127.0.0.1"), QByteArray("example.org, 127.0.0.1:8080"),
                                      QByteArray("*")}) {
        TNuHttp h;
        h.Proxy = ParseHttpProxy(proxyUrl, noProxy);
        h.URL = direct.Base() + "/";
        EXPECT_EQ(h.Get(), QByteArray("direct")) << noProxy.constData();
    }
    TNuHttp h;
    h.Proxy = ParseHttpProxy(proxyUrl, "example.org");
    h.URL = direct.Base() + "/";
    EXPECT_EQ(h.Get(), QByteArray("proxy"));
    EXPECT_EQ(proxy.Connections(), 1);
}

TEST(NuHttp, ProxyComesFromTheEnvironment) {
    const QByteArray saved[] = {qgetenv("http_proxy"), qgetenv("HTTP_PROXY"), qgetenv("no_proxy"),
                                qgetenv("NO_PROXY")};
    qunsetenv("http_proxy");
    qputenv("HTTP_PROXY", "proxy.example:3128");
    qunsetenv("no_proxy");
    qputenv("NO_PROXY", ".local,localhost");
    TNuHttp upper;
    EXPECT_EQ(upper.Proxy.Host, QByteArray("proxy.example"));
    EXPECT_EQ(upper.Proxy.Port, QByteArray("3128"));
    EXPECT_EQ(upper.Proxy.NoProxy, (QByteArrayList{".local", "localhost"}));
    qputenv("http_proxy", "http://a%40b:pw@lower.example");
    TNuHttp lower;
    EXPECT_EQ(lower.Proxy.Host, QByteArray("lower.example"));
    EXPECT_EQ(lower.Proxy.Port, QByteArray("80"));
    EXPECT_EQ(lower.Proxy.User, QByteArray("a@b"));
    const char *names[] = {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"};
    for (int i = 0; i < 4; ++i) {
        if (saved[i].isNull())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
    }
}

}  // namespace
