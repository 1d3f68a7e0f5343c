// THttpResponseParser: reads an HTTP/1.x answer from the bytes a server sends,
// in whatever pieces they arrive, and never trusts it: every line, the number
// of header lines, the announced length and the body have caps, and an answer
// that breaks a rule ends in Failed with the client's error code.
//
// Lines end at LF (a CR before it is dropped). The first line must be the
// status line "HTTP/1.0 200 OK" (or HTTP/1.1): three digits at positions
// 10-12, the reason from position 14. A status of 400 or above ends the
// answer at once (nothing after the status line is read). After the empty
// line the body follows: up to Content-Length bytes when one was given, else
// until the connection closes. A HEAD answer has no body.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

struct THttpLimits {
    int MaxLine = 8192;           // bytes of one header line, CR LF excluded
    int MaxHeaderLines = 100;     // lines of one header, the status line included
    qint64 MaxBody = 1 << 20;     // body bytes kept; more is an error
};

class THttpResponseParser {
public:
    enum class Phase { StatusLine, Header, Body, Done, Failed };

    explicit THttpResponseParser(const THttpLimits &limits = THttpLimits(), bool noBody = false);

    // Consumes the bytes. Body bytes are collected (see TakeBody). Bytes after
    // the end of the answer are ignored. Returns the phase reached.
    Phase Feed(const char *data, qsizetype size);
    Phase Feed(const QByteArray &bytes) { return Feed(bytes.constData(), bytes.size()); }
    // The connection closed: Done when the answer is whole, else Failed.
    Phase Close();

    Phase State() const { return phase_; }
    bool HeaderComplete() const { return phase_ == Phase::Body || (phase_ == Phase::Done && headerEnded_); }
    int StatusCode() const { return status_; }
    const QByteArray &Reason() const { return reason_; }
    qint64 ContentLength() const { return contentLength_; }  // -1 when none was given
    const QByteArray &ContentType() const { return contentType_; }
    const QByteArray &Location() const { return location_; }
    const QByteArrayList &HeaderLines() const { return headerLines_; }
    qint64 BodyReceived() const { return bodyReceived_; }
    int LinesReceived() const { return headerLines_.size(); }
    // The body bytes collected since the last call.
    QByteArray TakeBody();
    // The failure: an HttpCode value and its message.
    int ErrorCode() const { return errorCode_; }
    const QString &ErrorText() const { return errorText_; }

private:
    void line(const QByteArray &text);
    void statusLine(const QByteArray &text);
    void headerField(const QByteArray &text);
    void endOfHeader();
    void body(const char *data, qsizetype size);
    void fail(int code, const QString &text);

    THttpLimits limits_;
    bool noBody_;
    Phase phase_ = Phase::StatusLine;
    bool headerEnded_ = false;
    QByteArray pending_;  // the part of a line received so far
    int status_ = 0;
    QByteArray reason_;
    qint64 contentLength_ = -1;
    QByteArray contentType_;
    QByteArray location_;
    QByteArrayList headerLines_;
    QByteArray body_;
    qint64 bodyReceived_ = 0;
    int errorCode_ = 0;
    QString errorText_;
};
