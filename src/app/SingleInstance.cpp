#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "app/HandoffServer.h"
#include "app/LocalChannel.h"
#include "app/PathBytes.h"

namespace {

// Holds an exclusive flock on `path` for its lifetime (none when it can't be had).
class TStartLock {
public:
    TStartLock(const QString &path, int timeoutMs) {
        fd_ = open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;
        QDeadlineTimer deadline(timeoutMs);
        while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
                // Deciding without the lock is still safe against stale sockets;
                // only the same-instant race is no longer excluded.
                close(fd_);
                fd_ = -1;
                return;
            }
            QThread::msleep(10);
        }
    }
    ~TStartLock() {
        if (fd_ >= 0) close(fd_);  // releases the lock
    }
    TStartLock(const TStartLock &) = delete;
    TStartLock &operator=(const TStartLock &) = delete;

private:
    int fd_ = -1;
};

// Decoded the way the command line's parameters are, so that the two join
// into the name the user meant. Empty when the folder is gone.
QString processWorkingFolder() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return QString();
    return PathBytes::FromBytes(QByteArrayView(buf));
}

}  // namespace

TSingleInstance::TSingleInstance(QString socketPath, QString workingFolder)
    : socketPath_(std::move(socketPath)),
      workingFolder_(workingFolder.isEmpty() ? processWorkingFolder() : std::move(workingFolder)) {}

QString TSingleInstance::Absolute(const QString &path, const QString &folder) {
    if (path.isEmpty() || path.startsWith(u'/') || folder.isEmpty()) return path;
    return QDir::cleanPath(folder + u'/' + path);
}

TSingleInstance::Outcome TSingleInstance::Claim(const TViewerHandoff &request) {
    if (socketPath_.isEmpty()) return Outcome::Alone;
    TStartLock lock(socketPath_ + QStringLiteral(".lock"), LockTimeoutMs);

    TViewerHandoff rec = request;
    rec.CurrentPath = Absolute(request.CurrentPath, workingFolder_);
    rec.ListFilePath = Absolute(request.ListFilePath, workingFolder_);
    // Without a working folder a relative path means nothing to another process.
    const bool absolute = (rec.CurrentPath.isEmpty() || rec.CurrentPath.startsWith(u'/')) &&
                          (rec.ListFilePath.isEmpty() || rec.ListFilePath.startsWith(u'/'));

    LocalChannel::TSendResult sent;
    if (absolute && ViewerHandoff::Fits(rec)) {
        LocalChannel::TFrame frame;
        frame.Id = HandoffIds::kViewerHandoff;
        frame.Param = 0;  // the receiver's own handle: the socket names it already
        frame.Payload = ViewerHandoff::Encode(rec);
        sent = LocalChannel::SendFrame(socketPath_, frame, 2000, AnswerTimeoutMs);
        if (sent.Answer && *sent.Answer == 1) return Outcome::HandedOff;
    } else {
        // Only whether a viewer is there: a knock without a frame touches
        // neither its latch nor what it shows.
        sent = LocalChannel::Knock(socketPath_, 2000);
    }
    // A viewer that listens but refused or did not answer keeps its name.
    if (!sent.NobodyListening) return Outcome::Alone;

    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath_)) {
        // A socket file nobody answers on: left by a viewer that crashed.
        QLocalServer::removeServer(socketPath_);
        if (!server->listen(socketPath_)) return Outcome::Alone;
    }
    server_ = std::move(server);
    return Outcome::Serving;
}

std::unique_ptr<QLocalServer> TSingleInstance::TakeServer() { return std::move(server_); }
