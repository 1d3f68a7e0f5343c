// Messages between local processes over a Unix socket, in place of window
// messages. One frame:
//
//   int32 data identifier | int32 sender handle | int32 length | payload
//
// all little-endian, answered by one int32. The sender handle is the message's
// "first parameter" (the archiver checks it, the viewer's close request is
// matched against it). Identifier 5121 is not a data identifier but the
// private close message; it carries no payload.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace LocalChannel {

inline constexpr int kHeaderSize = 12;
// Nothing the programs exchange is larger; a bigger length is a broken frame.
inline constexpr int32_t kMaxPayload = 64 * 1024;
inline constexpr int32_t kCloseMessage = 5121;
inline constexpr char kInstanceName[] = "VelaGlanceHaloYS.UnicodeClass";

// $XDG_RUNTIME_DIR when it is a folder of this user's that others can't write;
// otherwise a private folder (0700) of this user's in the temporary folder.
// Empty when neither can be had safely: the program then runs without a
// single-instance channel rather than on a name another user could take over.
QString RuntimeFolder();
// RuntimeFolder() + "/" + kInstanceName, or empty.
QString InstanceSocketPath();

struct TFrame {
    int32_t Id = 0;
    int32_t Param = 0;
    QByteArray Payload;
};

QByteArray EncodeFrame(const TFrame &f);

// Splits a byte stream into frames without trusting the lengths it carries.
class TFrameReader {
public:
    enum class Result { NeedMore, Frame, Broken };
    void Feed(const QByteArray &bytes) { buf_.append(bytes); }
    // Broken: the header's length is negative or beyond kMaxPayload; the
    // stream can't be resynchronised and should be closed.
    Result Next(TFrame &out);
    bool HasPartial() const { return !buf_.isEmpty(); }

private:
    QByteArray buf_;
};

struct TSendResult {
    bool Connected = false;
    // Connection refused or no socket file: nobody listens (a stale file may remain).
    bool NobodyListening = false;
    std::optional<int32_t> Answer;
};

// Connects, sends one frame and waits for its answer (blocking; for start-up
// and tools, not for the interface thread of a running window).
TSendResult SendFrame(const QString &socketPath, const TFrame &f, int connectTimeoutMs = 2000,
                      int answerTimeoutMs = 10000);

// Connects and hangs up at once, sending nothing: tells whether anybody listens.
TSendResult Knock(const QString &socketPath, int connectTimeoutMs = 2000);

}  // namespace LocalChannel
