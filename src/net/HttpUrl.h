// The HTTP client's text helpers: its URL split, the proxy taken from the
// environment, and the pieces of a request line and its header values.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>

struct THttpUrl {
    QByteArray Protocol;
    QByteArray User;
    QByteArray Password;
    QByteArray Host;
    QByteArray Port;
    QByteArray Path;
};

// Splits a URL the client's way (it is not a general URL parser):
//  - "proto://..." gives the protocol; a URL starting with one "/" is a bare
//    path of an http URL; "http:" without a following "/" is followed by a
//    bare path; "mailto:" gives that protocol;
//  - the authority runs to the first "/", the path from there;
//  - in the authority the last "@" ends "user[:password]", and a ":" after
//    it (or anywhere without "@") starts the port. "[v6]:port" keeps the
//    brackets' colons in the host.
THttpUrl ParseHttpUrl(const QByteArray &url);

struct THttpProxy {
    QByteArray Host;  // empty: no proxy
    QByteArray Port = "80";
    QByteArray User;
    QByteArray Password;
    QByteArrayList NoProxy;  // host names or suffixes, "*" for all
};

// The proxy of `httpProxy` (the value of http_proxy or HTTP_PROXY: a URL,
// "http://" assumed when it has no scheme) and the hosts of `noProxy` (comma
// or blank separated). A scheme other than http, or no host, gives no proxy.
THttpProxy ParseHttpProxy(const QByteArray &httpProxy, const QByteArray &noProxy);
// The same from this process's environment: http_proxy, then HTTP_PROXY;
// no_proxy, then NO_PROXY.
THttpProxy HttpProxyFromEnvironment();
// True when `host` is to be reached directly: it equals an entry of
// `noProxy` or ends in "." + entry (a leading "." of the entry is dropped, a
// ":port" of the entry ignored), or the list holds "*". Case does not matter.
bool HttpHostBypassesProxy(const QByteArray &host, const QByteArrayList &noProxy);

// The path and query as they go on the request line: bytes outside the URL
// character set (controls, blanks, non-ASCII, quote, angle brackets, ...)
// percent-encoded; "%" is kept, so text already encoded stays as it is.
QByteArray EncodeRequestTarget(const QByteArray &pathAndQuery);
// Every byte percent-encoded except the unreserved ones: for query values.
QByteArray PercentEncodeValue(const QByteArray &value);
// True when `value` can be written as a header value: no CR, LF or NUL.
bool IsSafeHeaderValue(const QByteArray &value);
// A host name as it may go into a request: non-empty, printable ASCII, no
// blank and none of "/?#@\\".
bool IsSafeHostName(const QByteArray &host);
// A port: 1..65535 written in decimal digits.
bool IsValidPort(const QByteArray &port);

// "Sun, 06 Nov 1994 08:49:37" of the moment in UTC (the caller adds " GMT").
QByteArray HttpDate(const QDateTime &when);
// The last path segment without its query, a trailing "/" dropped first;
// "document.htm" for an empty path or "/".
QByteArray DocumentNameOf(const QByteArray &path);
