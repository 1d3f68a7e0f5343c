// The archiver notice: the record the viewer sends to the archiver's socket to
// have an item of the archive extracted (command 1) or to say which plain path
// it opened after a hand-off (command 2). 556 bytes, little-endian, zero-filled:
//
//   offset    0    4  process id of the viewer (int32)
//   offset    4  520  path, UTF-16LE, 260 code units
//   offset  524    4  item index (int32)
//   offset  528   28  zero
//
// The frame's identifier is the command, its sender handle the viewer's pid.
// The archiver listens on RuntimeFolder() + "/ZeriduvArchiver.<handle>"; "not a
// window" is "nobody listens on that socket".
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace ArchiverNotice {

inline constexpr int kSize = 556;
inline constexpr int kPathOffset = 4;
inline constexpr int kPathUnits = 260;
inline constexpr int kIndexOffset = 524;
inline constexpr int kZeroOffset = 528;
inline constexpr int32_t kFetch = 1;
inline constexpr int32_t kOpenedPlainPath = 2;
inline constexpr char kSocketPrefix[] = "ZeriduvArchiver.";

struct TRecord {
    int32_t ViewerPid = 0;
    QString Path;
    int32_t Index = 0;
};

// A path of 260 units or more does not fit with its terminating zero: cut, it
// would name another file, so such a notice is never sent.
bool Fits(const QString &path);
// The record, or an empty array when the path does not fit.
QByteArray Encode(const TRecord &r);
// False unless `size` is exactly kSize and the path ends inside its field.
bool Decode(const char *data, qsizetype size, TRecord &out);

// The archiver's socket for `handle` (empty when there is no runtime folder or
// the handle is 0).
QString SocketPath(int32_t handle);

// The result of a send, as the viewer counts it.
enum TSendResult : int {
    srNotAWindow = 0,   // nobody listens there, or it hung up / stayed silent
    srAnswered = 1,     // the archiver answered non-zero
    srRefused = -1,     // the archiver answered 0
};

// Sends one notice and waits for the answer, in short slices so that `stop`
// (checked between them) ends the wait at once; a stop counts as srNotAWindow
// only when the caller does not look at it (the caller knows it stopped).
// Connecting is bounded by connectMs, the answer by answerMs.
int Send(int32_t handle, int32_t command, const TRecord &r, const std::function<bool()> &stop = {},
         int connectMs = 2000, int answerMs = 5000);

// True when something listens on the archiver's socket (a connection is taken
// and dropped at once).
bool Listening(int32_t handle);

}  // namespace ArchiverNotice
