// The client's text parsers on their own: URL split, proxy and no_proxy,
// request-line encoding, the answer parser fed in every split, and the
// version note of companion files.
#include <gtest/gtest.h>

#include <QFile>
#include <QTimeZone>

#include "net/ElfPackageNote.h"
#include "net/HttpException.h"
#include "net/HttpResponse.h"
#include "net/HttpUrl.h"

namespace {

TEST(HttpUrl, SplitsTheClientsWay) {
    struct Case {
        const char *url, *protocol, *user, *password, *host, *port, *path;
    } cases[] = {
        {"http://user:pw@host:81/p?q", "http", "user", "pw", "host", "81", "/p?q"},
        {"http://host", "http", "", "", "host", "", ""},
        {"HTTP://Host:8080/", "HTTP", "", "", "Host", "8080", "/"},
        {"/path/x", "http", "", "", "", "", "/path/x"},
        {"//host/x", "http", "", "", "host", "", "/x"},
        {"http:path", "http", "", "", "", "", "path"},
        {"mailto:someone@example.org", "mailto", "someone", "", "example.org", "", ""},
        {"http://a:b:c@h/", "http", "a", "b:c", "h", "", "/"},
        {"http://u@h@k:9/", "http", "u@h", "", "k", "9", "/"},
        {"http://10.0.0.1:8000/x", "http", "", "", "10.0.0.1", "8000", "/x"},
        {"http://[::1]:81/x", "http", "", "", "[::1]", "81", "/x"},
        {"http://[::1]/x", "http", "", "", "[::1]", "", "/x"},
        {"", "", "", "", "", "", ""},
    };
    for (const Case &c : cases) {
        const THttpUrl u = ParseHttpUrl(c.url);
        EXPECT_EQ(u.Protocol, QByteArray(c.protocol)) << c.url;
        EXPECT_EQ(u.User, QByteArray(c.user)) << c.url;
        EXPECT_EQ(u.Password, QByteArray(c.password)) << c.url;
        EXPECT_EQ(u.Host, QByteArray(c.host)) << c.url;
        EXPECT_EQ(u.Port, QByteArray(c.port)) << c.url;
        EXPECT_EQ(u.Path, QByteArray(c.path)) << c.url;
    }
}

TEST(HttpUrl, ProxyFromItsVariable) {
    struct Case {
        const char *value, *host, *port, *user, *password;
    } cases[] = {
        {"http://u:p@127.0.0.1:3128/", "127.0.0.1", "3128", "u", "p"},
        {"proxy:8080", "proxy", "8080", "", ""},
        {"proxy", "proxy", "80", "", ""},
        {"http://[::1]:3128", "[::1]", "3128", "", ""},
        {"socks5://proxy:1080", "", "80", "", ""},  // not a proxy this client can talk to
        {"", "", "80", "", ""},
        {"http://", "", "80", "", ""},
    };
    for (const Case &c : cases) {
        const THttpProxy p = ParseHttpProxy(c.value, "");
        EXPECT_EQ(p.Host, QByteArray(c.host)) << c.value;
        EXPECT_EQ(p.Port, QByteArray(c.port)) << c.value;
        EXPECT_EQ(p.User, QByteArray(c.user)) << c.value;
        EXPECT_EQ(p.Password, QByteArray(c.password)) << c.value;
    }
}

TEST(HttpUrl, NoProxyMatchesHostsAndSuffixes) {
    const QByteArrayList list = ParseHttpProxy("p:1", "example.org, .corp.local ,10.1.2.3:8080,[::1]").NoProxy;
    struct Case {
        const char *host;
        bool direct;
    } cases[] = {{"example.org", true},   {"www.EXAMPLE.org", true}, {"badexample.org", false},
                 {"a.corp.local", true},  {"corp.local", true},      {"10.1.2.3", true},
                 {"10.1.2.30", false},    {"[::1]", true},           {"other.net", false}};
    for (const Case &c : cases) EXPECT_EQ(HttpHostBypassesProxy(c.host, list), c.direct) << c.host;
    EXPECT_TRUE(HttpHostBypassesProxy("anything", {"*"}));
    EXPECT_FALSE(HttpHostBypassesProxy("anything", {}));
}

TEST(HttpUrl, RequestPiecesAndDocumentName) {
    EXPECT_EQ(EncodeRequestTarget("/a b/\xC3\xA9?q=\"x\"&r=%41\r\n"), QByteArray("/a%20b/%C3%A9?q=%22x%22&r=%41%0D%0A"));
    EXPECT_EQ(PercentEncodeValue("ABC 1&2#\r\n=?"), QByteArray("ABC%201%262%23%0D%0A%3D%3F"));
    EXPECT_FALSE(IsSafeHeaderValue("a\r\nb"));
    EXPECT_FALSE(IsSafeHeaderValue(QByteArray("a\0b", 3)));
    EXPECT_TRUE(IsSafeHeaderValue("Mozilla/5.0 (X11)"));
    for (const char *bad : {"", "a b", "a/b", "a@b", "a\nb", "h\xC3\xA9"}) EXPECT_FALSE(IsSafeHostName(bad)) << bad;
    for (const char *bad : {"", "0", "65536", "8o", "123456"}) EXPECT_FALSE(IsValidPort(bad)) << bad;
    EXPECT_TRUE(IsValidPort("65535"));
    struct Case {
        const char *path, *name;
    } names[] = {{"", "document.htm"},        {"/", "document.htm"},   {"/a/b.jpg", "b.jpg"},
                 {"/a/b.jpg?x=/y", "b.jpg"}, {"/dir/", "dir"},         {"/setup.exe?v=1", "setup.exe"}};
    for (const Case &c : names) EXPECT_EQ(DocumentNameOf(c.path), QByteArray(c.name)) << c.path;
    EXPECT_EQ(HttpDate(QDateTime(QDate(2024, 2, 29), QTime(23, 5, 9), QTimeZone(-5 * 3600))),
              QByteArray("Fri, 01 Mar 2024 04:05:09"));
}

// ----- the answer parser -----

struct TParsed {
    THttpResponseParser::Phase phase;
    int status, error;
    QByteArray reason, body, location;
    qint64 length;
};

TParsed parse(const QByteArray &answer, qsizetype piece, bool close = true, bool head = false,
              THttpLimits limits = THttpLimits()) {
    THttpResponseParser p(limits, head);
    QByteArray body;
    for (qsizetype at = 0; at < answer.size(); at += piece) {
        p.Feed(answer.mid(at, piece));
        body += p.TakeBody();
    }
    if (close) p.Close();
    body += p.TakeBody();
    return {p.State(), p.StatusCode(), p.ErrorCode(), p.Reason(), body, p.Location(), p.ContentLength()};
}

TEST(HttpResponse, EverySplitGivesTheSameResult) {
    using Phase = THttpResponseParser::Phase;
    const QByteArray answers[] = {
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 11\r\n\r\nhello world+extra",
        "HTTP/1.0 200 \n\nno length, ends at close",
        "HTTP/1.0 302 Found\r\nLocation:/next\r\n\r\n",
        "HTTP/1.0 503 Service Unavailable\r\nRetry-After: x\r\n\r\nbody",
        "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n",
        "HTTP/1.0 204 No Content\r\n\r\n",
        "ICY 200 OK\r\n\r\n",
    };
    for (const QByteArray &a : answers) {
        const TParsed whole = parse(a, a.size() + 1);
        for (qsizetype piece : {1, 2, 7, 64}) {
            const TParsed split = parse(a, piece);
            EXPECT_EQ(split.phase, whole.phase) << a.constData() << " in pieces of " << piece;
            EXPECT_EQ(split.status, whole.status);
            EXPECT_EQ(split.error, whole.error);
            EXPECT_EQ(split.body, whole.body);
        }
    }
    const TParsed ok = parse(answers[0], 5);
    EXPECT_EQ(ok.phase, Phase::Done);
    EXPECT_EQ(ok.body, QByteArray("hello world"));
    EXPECT_EQ(ok.reason, QByteArray("OK"));
    EXPECT_EQ(ok.length, 11);
    EXPECT_EQ(parse(answers[1], 3).body, QByteArray("no length, ends at close"));
    EXPECT_EQ(parse(answers[2], 1).location, QByteArray("/next"));
    // An error status ends the answer at its status line.
    const TParsed error = parse(answers[3], 1, false);
    EXPECT_EQ(error.phase, Phase::Done);
    EXPECT_EQ(error.status, 503);
    EXPECT_EQ(error.reason, QByteArray("Service Unavailable"));
    EXPECT_EQ(parse(answers[4], 1).error, HttpCode::kClosedEarly);
    EXPECT_EQ(parse(answers[5], 1, false).phase, Phase::Done);
    EXPECT_EQ(parse(answers[6], 1).error, HttpCode::kBadStatusLine);
}

TEST(HttpResponse, LimitsHoldExactlyAtTheirEdge) {
    THttpLimits small;
    small.MaxLine = 40;
    small.MaxHeaderLines = 3;
    small.MaxBody = 10;
    const QByteArray status = "HTTP/1.0 200 OK\r\n";
    const QByteArray line40 = "X: " + QByteArray(37, 'a') + "\r\n";
    EXPECT_EQ(parse(status + line40 + "\r\n", 1, true, false, small).phase, THttpResponseParser::Phase::Done);
    EXPECT_EQ(parse(status + "X: " + QByteArray(38, 'a') + "\r\n\r\n", 1, true, false, small).error,
              HttpCode::kHeaderTooLarge);
    EXPECT_EQ(parse(status + "A: 1\r\nB: 2\r\n\r\n", 4, true, false, small).error, 0);
    EXPECT_EQ(parse(status + "A: 1\r\nB: 2\r\nC: 3\r\n\r\n", 4, true, false, small).error, HttpCode::kHeaderTooLarge);
    EXPECT_EQ(parse(status + "\r\n" + QByteArray(10, 'b'), 3, true, false, small).error, 0);
    EXPECT_EQ(parse(status + "\r\n" + QByteArray(11, 'b'), 3, true, false, small).error, HttpCode::kBodyTooLarge);
    EXPECT_EQ(parse(status + "Content-Length: 11\r\n\r\n", 3, false, false, small).error, HttpCode::kBodyTooLarge);
    // A HEAD answer announces a length it does not send.
    const TParsed head = parse(status + "Content-Length: 5000000\r\n\r\n", 3, true, true, small);
    EXPECT_EQ(head.phase, THttpResponseParser::Phase::Done);
    EXPECT_EQ(head.length, 5000000);
}

// ----- the version note -----

QByteArray readFile(const char *path) {
    QFile f(QString::fromLocal8Bit(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ElfPackageNote, VersionOfTheBuiltStandIns) {
    EXPECT_EQ(ElfPackageNote::VersionOfFile(QStringLiteral(VELA_NET_VERSION_LIB)), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(ElfPackageNote::VersionOfFile(QStringLiteral(VELA_NET_VERSION_PLAIN_LIB)), QString());
    EXPECT_EQ(ElfPackageNote::VersionOfFile(QStringLiteral("/nonexistent/file.so")), QString());
    EXPECT_EQ(ElfPackageNote::VersionOfImage(readFile(VELA_NET_VERSION_LIB)), QStringLiteral("1.2.3.4"));
}

TEST(ElfPackageNote, DamagedFilesGiveNoVersion) {
    const QByteArray good = readFile(VELA_NET_VERSION_LIB);
    ASSERT_GT(good.size(), 64);
    // 64-bit little-endian offsets of the header fields.
    const auto patched = [&good](qsizetype at, const QByteArray &bytes) {
        QByteArray b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    struct Case {
        const char *name;
        QByteArray image;
    } cases[] = {
        {"empty", QByteArray()},
        {"header_only", good.left(64)},
        {"cut_in_the_table", good.left(100)},
        {"not_elf", patched(0, "\x7f" "ELG")},
        {"bad_class", patched(4, QByteArray(1, 3))},
        {"table_beyond_the_end", patched(0x20, QByteArray("\xff\xff\xff\x7f\0\0\0\0", 8))},
        {"table_offset_wraps", patched(0x20, QByteArray(8, '\xff'))},
        {"entries_too_small", patched(0x36, QByteArray("\x08\0", 2))},
        {"too_many_entries", patched(0x38, QByteArray("\xff\xff", 2))},
    };
    for (const Case &c : cases) EXPECT_EQ(ElfPackageNote::VersionOfImage(c.image), QString()) << c.name;

    // Damage inside the note itself: its name and sizes.
    const qsizetype fdo = good.indexOf(QByteArray("FDO\0", 4));
    ASSERT_GT(fdo, 12);
    const qsizetype note = fdo - 12;
    const QByteArray notes[] = {
        patched(note + 4, QByteArray("\xff\xff\xff\xff", 4)),  // description runs past the segment
        patched(note, QByteArray("\xff\xff\xff\xff", 4)),      // name runs past the segment
        patched(fdo, QByteArray("XYZ", 3)),                    // another owner
        patched(note + 8, QByteArray("\1\0\0\0", 4)),          // another type
    };
    for (const QByteArray &b : notes) EXPECT_EQ(ElfPackageNote::VersionOfImage(b), QString());
}

TEST(ElfPackageNote, VersionTextToFourNumbers) {
    struct Case {
        const char *json, *version;
    } cases[] = {
        {R"({"version":"1.2.3.4"})", "1.2.3.4"},  {R"({"version":"7.1"})", "7.1.0.0"},
        {R"({"version":"6.9.2-beta"})", "6.9.2.0"}, {R"({"version":"1.2.3.4.5"})", "1.2.3.4"},
        {R"({"version":"v1"})", ""},               {R"({"version":"65536.1"})", ""},
        {R"({"version":12})", ""},                 {R"({"name":"x"})", ""},
        {"not json", ""},                          {R"(["1.2"])", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ElfPackageNote::VersionFromMetadata(c.json), QString::fromLatin1(c.version)) << c.json;
}

}  // namespace
