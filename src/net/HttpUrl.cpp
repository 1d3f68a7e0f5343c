#include "net/HttpUrl.h"

#include <QUrl>

#include <cstdio>

namespace {

bool startsWithNoCase(const QByteArray &s, const char *prefix) {
    return s.toLower().startsWith(QByteArray(prefix));
}

// Splits the authority ("user:pw@host:port") into the parts.
void splitAuthority(const QByteArray &authority, THttpUrl &u) {
    QByteArray hostPort = authority;
    const qsizetype at = authority.lastIndexOf('@');
    if (at >= 0) {
        const QByteArray userInfo = authority.left(at);
        hostPort = authority.mid(at + 1);
        const qsizetype colon = userInfo.indexOf(':');
        u.User = colon >= 0 ? userInfo.left(colon) : userInfo;
        if (colon >= 0) u.Password = userInfo.mid(colon + 1);
    }
    // The port's colon is the last one, unless it sits inside "[v6]".
    const qsizetype colon = hostPort.lastIndexOf(':');
    const qsizetype bracket = hostPort.lastIndexOf(']');
    if (colon >= 0 && colon > bracket) {
        u.Port = hostPort.mid(colon + 1);
        hostPort.truncate(colon);
    }
    u.Host = hostPort;
}

}  // namespace

THttpUrl ParseHttpUrl(const QByteArray &url) {
    THttpUrl u;
    qsizetype rest = 0;  // where the authority starts
    const qsizetype marker = url.indexOf("://");
    if (marker >= 0) {
        u.Protocol = url.left(marker);
        rest = marker + 3;
    } else if (url.startsWith('/')) {
        u.Protocol = "http";
        if (url.size() < 2 || url.at(1) != '/') {
            u.Path = url;
            return u;
        }
        rest = 2;
    } else if (startsWithNoCase(url, "http:")) {
        u.Protocol = "http";
        if (url.size() < 6 || url.at(5) != '/') {
            u.Path = url.mid(5);
            return u;
        }
        rest = url.size() > 6 && url.at(6) == '/' ? 7 : 6;
    } else if (startsWithNoCase(url, "mailto:")) {
        u.Protocol = "mailto";
        rest = 7;
    }
    const qsizetype slash = url.indexOf('/', rest);
    splitAuthority(slash >= 0 ? url.mid(rest, slash - rest) : url.mid(rest), u);
    if (slash >= 0) u.Path = url.mid(slash);
    return u;
}

THttpProxy ParseHttpProxy(const QByteArray &httpProxy, const QByteArray &noProxy) {
    THttpProxy p;
    for (QByteArray entry : noProxy.simplified().replace(' ', ',').split(',')) {
        entry = entry.trimmed();
        if (!entry.isEmpty()) p.NoProxy.append(entry);
    }
    QByteArray text = httpProxy.trimmed();
    if (text.isEmpty()) return p;
    // "host:3128" alone would read as the scheme "host".
    if (!text.contains("://")) text.prepend("http://");
    const QUrl url(QString::fromLatin1(text), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        return p;
    const QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (!IsSafeHostName(host)) return p;
    p.Host = host.contains(':') ? "[" + host + "]" : host;
    if (url.port() > 0) p.Port = QByteArray::number(url.port());
    p.User = url.userName(QUrl::FullyDecoded).toUtf8();
    p.Password = url.password(QUrl::FullyDecoded).toUtf8();
    return p;
}

THttpProxy HttpProxyFromEnvironment() {
    QByteArray proxy = qgetenv("http_proxy");
    if (proxy.isEmpty()) proxy = qgetenv("HTTP_PROXY");
    QByteArray noProxy = qgetenv("no_proxy");
    if (noProxy.isEmpty()) noProxy = qgetenv("NO_PROXY");
    return ParseHttpProxy(proxy, noProxy);
}

bool HttpHostBypassesProxy(const QByteArray &host, const QByteArrayList &noProxy) {
    QByteArray h = host.toLower();
    if (h.startsWith('[') && h.endsWith(']')) h = h.mid(1, h.size() - 2);
    for (QByteArray entry : noProxy) {
        if (entry == "*") return true;
        entry = entry.toLower();
        if (entry.startsWith('[')) {
            const qsizetype close = entry.indexOf(']');
            entry = close > 0 ? entry.mid(1, close - 1) : entry.mid(1);
        } else if (entry.count(':') == 1) {
            entry.truncate(entry.indexOf(':'));
        }
        while (entry.startsWith('.')) entry.remove(0, 1);
        if (entry.isEmpty()) continue;
        if (h == entry || h.endsWith("." + entry)) return true;
    }
    return false;
}

QByteArray EncodeRequestTarget(const QByteArray &pathAndQuery) {
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(pathAndQuery.size());
    for (const char c : pathAndQuery) {
        const auto b = static_cast<unsigned char>(c);
        const bool plain = b > 0x20 && b < 0x7F && !QByteArray("\"<>\\^`{|}").contains(c);
        if (plain) {
            out.append(c);
        } else {
            out.append('%');
            out.append(kHex[b >> 4]);
            out.append(kHex[b & 15]);
        }
    }
    return out;
}

QByteArray PercentEncodeValue(const QByteArray &value) { return value.toPercentEncoding(); }

bool IsSafeHeaderValue(const QByteArray &value) {
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

bool IsSafeHostName(const QByteArray &host) {
    if (host.isEmpty()) return false;
    for (const char c : host) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F || QByteArray("/?#@\\").contains(c)) return false;
    }
    return true;
}

bool IsValidPort(const QByteArray &port) {
    if (port.isEmpty() || port.size() > 5) return false;
    for (const char c : port)
        if (c < '0' || c > '9') return false;
    const int n = port.toInt();
    return n >= 1 && n <= 65535;
}

QByteArray HttpDate(const QDateTime &when) {
    static const char kDays[] = "MonTueWedThuFriSatSun";
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const QDateTime utc = when.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3s, %2.2d %.3s %4.4d %2.2d:%2.2d:%2.2d",
                  kDays + 3 * (d.dayOfWeek() - 1), d.day(), kMonths + 3 * (d.month() - 1), d.year(),
                  t.hour(), t.minute(), t.second());
    return QByteArray(buf);
}

QByteArray DocumentNameOf(const QByteArray &path) {
    QByteArray p = path;
    const qsizetype query = p.indexOf('?');
    if (query >= 0) p.truncate(query);
    if (p.endsWith('/')) p.chop(1);
    const QByteArray name = p.mid(p.lastIndexOf('/') + 1);
    return name.isEmpty() ? QByteArray("document.htm") : name;
}
