#include "net/HttpResponse.h"

#include <cstring>

#include "net/HttpException.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

THttpResponseParser::THttpResponseParser(const THttpLimits &limits, bool noBody)
    : limits_(limits), noBody_(noBody) {}

THttpResponseParser::Phase THttpResponseParser::Feed(const char *data, qsizetype size) {
    qsizetype pos = 0;
    while (pos < size && (phase_ == Phase::StatusLine || phase_ == Phase::Header)) {
        const char *start = data + pos;
        const auto *lf = static_cast<const char *>(memchr(start, '\n', size_t(size - pos)));
        const qsizetype take = lf ? lf - start : size - pos;
        // A line is capped as it arrives: a server sending one endless line is
        // turned away after the cap, not when memory runs out.
        if (pending_.size() + take > limits_.MaxLine + 1) {
            fail(HttpCode::kHeaderTooLarge, QStringLiteral("header line too long"));
            break;
        }
        pending_.append(start, take);
        pos += take;
        if (!lf) break;
        ++pos;  // the LF
        QByteArray text;
        text.swap(pending_);
        if (text.endsWith('\r')) text.chop(1);
        if (text.size() > limits_.MaxLine) {
            fail(HttpCode::kHeaderTooLarge, QStringLiteral("header line too long"));
            break;
        }
        line(text);
    }
    if (pos < size && phase_ == Phase::Body) body(data + pos, size - pos);
    return phase_;
}

THttpResponseParser::Phase THttpResponseParser::Close() {
    switch (phase_) {
    case Phase::StatusLine:
        fail(HttpCode::kClosedEarly, QStringLiteral("connection closed before the status line"));
        break;
    case Phase::Header:
        fail(HttpCode::kClosedEarly, QStringLiteral("connection closed before the end of the header"));
        break;
    case Phase::Body:
        if (contentLength_ >= 0 && bodyReceived_ < contentLength_)
            fail(HttpCode::kClosedEarly, QStringLiteral("connection closed before the end of the body"));
        else
            phase_ = Phase::Done;
        break;
    case Phase::Done:
    case Phase::Failed:
        break;
    }
    return phase_;
}

QByteArray THttpResponseParser::TakeBody() {
    QByteArray b;
    b.swap(body_);
    return b;
}

void THttpResponseParser::line(const QByteArray &text) {
    if (phase_ == Phase::StatusLine) {
        statusLine(text);
        return;
    }
    if (text.isEmpty()) {
        endOfHeader();
        return;
    }
    if (headerLines_.size() >= limits_.MaxHeaderLines) {
        fail(HttpCode::kHeaderTooLarge, QStringLiteral("too many header lines"));
        return;
    }
    headerLines_.append(text);
    headerField(text);
}

void THttpResponseParser::statusLine(const QByteArray &text) {
    // "HTTP/1.x" at 1-8, a blank at 9, the code at 10-12, then the end or a
    // blank, the reason from 14.
    const bool versionOk = text.startsWith("HTTP/1.0 ") || text.startsWith("HTTP/1.1 ");
    if (!versionOk || text.size() < 12 || !isDigit(text[9]) || !isDigit(text[10]) ||
        !isDigit(text[11]) || (text.size() > 12 && text[12] != ' ')) {
        fail(HttpCode::kBadStatusLine, QStringLiteral("bad status line"));
        return;
    }
    headerLines_.append(text);
    status_ = text.mid(9, 3).toInt();
    reason_ = text.mid(13);
    if (status_ < 100) {
        fail(HttpCode::kBadStatusLine, QStringLiteral("bad status line"));
        return;
    }
    // An error status ends the answer: nothing after it is wanted.
    phase_ = status_ >= 400 ? Phase::Done : Phase::Header;
}

void THttpResponseParser::headerField(const QByteArray &text) {
    const qsizetype colon = text.indexOf(':');
    if (colon <= 0) return;
    const QByteArray name = text.left(colon).trimmed().toLower();
    const QByteArray value = text.mid(colon + 1).trimmed();
    if (name == "content-length") {
        bool ok = !value.isEmpty() && value.size() <= 18;
        for (const char c : value) ok = ok && isDigit(c);
        const qint64 n = ok ? value.toLongLong(&ok) : -1;
        if (!ok || (contentLength_ >= 0 && contentLength_ != n)) {
            fail(HttpCode::kBadContentLength, QStringLiteral("bad Content-Length"));
            return;
        }
        contentLength_ = n;
        if (!noBody_ && n > limits_.MaxBody)
            fail(HttpCode::kBodyTooLarge, QStringLiteral("body too large"));
    } else if (name == "content-type") {
        contentType_ = value;
    } else if (name == "location") {
        location_ = value;
    }
}

void THttpResponseParser::endOfHeader() {
    headerEnded_ = true;
    // Informational, "no content" and "not modified" answers carry no body.
    const bool none = noBody_ || status_ < 200 || status_ == 204 || status_ == 304 || contentLength_ == 0;
    phase_ = none ? Phase::Done : Phase::Body;
}

void THttpResponseParser::body(const char *data, qsizetype size) {
    qsizetype take = size;
    if (contentLength_ >= 0) take = qMin<qint64>(take, contentLength_ - bodyReceived_);
    if (bodyReceived_ + take > limits_.MaxBody) {
        fail(HttpCode::kBodyTooLarge, QStringLiteral("body too large"));
        return;
    }
    body_.append(data, take);
    bodyReceived_ += take;
    if (contentLength_ >= 0 && bodyReceived_ >= contentLength_) phase_ = Phase::Done;
}

void THttpResponseParser::fail(int code, const QString &text) {
    phase_ = Phase::Failed;
    errorCode_ = code;
    errorText_ = text;
    pending_.clear();
}
