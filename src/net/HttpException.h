// EHttpException: what the HTTP client raises, a message and an integer code.
// The codes below 100 are the client's own; 400 and above are HTTP status
// codes of the answer (and 404 also stands for "no connection", as the
// lookup and connect failures report it).
#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace HttpCode {
constexpr int kBusy = 1;              // "HTTP component is busy"
constexpr int kNothingToPost = 2;     // "HTTP component has nothing to post"
constexpr int kTimeOut = 3;           // "HttpGet TimeOut": connect, a read, or the whole request
constexpr int kAborted = 4;           // Abort() while a request ran
constexpr int kBadRequest = 5;        // the request can't be written: URL, header value, port
constexpr int kBadStatusLine = 6;     // the answer does not start with a valid status line
constexpr int kHeaderTooLarge = 7;    // a header line over the line cap, or too many lines
constexpr int kBadContentLength = 8;  // not a number, or two that differ
constexpr int kBodyTooLarge = 9;      // announced or received body over the body cap
constexpr int kClosedEarly = 10;      // closed before the header ended or the body was whole
constexpr int kTooManyRedirects = 11;
constexpr int kBadRedirect = 12;      // a location that is not an http URL
constexpr int kNoConnection = 404;    // lookup or connect failed
}  // namespace HttpCode

class EHttpException : public std::runtime_error {
public:
    EHttpException(const QString &message, int code)
        : std::runtime_error(message.toStdString()), message_(message), code_(code) {}
    const QString &Message() const { return message_; }
    int Code() const { return code_; }

private:
    QString message_;
    int code_;
};
