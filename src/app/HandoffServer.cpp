#include "app/HandoffServer.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

#include "app/StartState.h"
#include "app/Trace.h"

using LocalChannel::TFrame;
using LocalChannel::TFrameReader;

// Reading state of one client connection; lives as a child of its socket.
class THandoffConnection : public QObject {
public:
    explicit THandoffConnection(QLocalSocket *sock) : QObject(sock) {
        stall.setSingleShot(true);
    }
    TFrameReader reader;
    QTimer stall;
};

void ApplyHandoff(const TViewerHandoff &rec, TStartState &state, const THandoffHooks &hooks) {
    if (rec.CurrentPath.isEmpty()) return;
    state.StartMode = rec.StartMode;
    if (!rec.ListFilePath.isEmpty()) {
        state.ListFilePath = rec.ListFilePath;
        state.ArchiverGone = false;
        const qsizetype slash = rec.CurrentPath.lastIndexOf(QLatin1Char('/'));
        const QString folder = rec.CurrentPath.left(slash + 1);  // keeps the trailing slash
        const QString name = rec.CurrentPath.mid(slash + 1);
        if (hooks.openArchiveList) hooks.openArchiveList(folder, name);
    } else {
        state.ArchiverWindow = rec.ArchiverWindow;
        if (hooks.openPath) hooks.openPath(rec.CurrentPath);
        if (state.StartMode == StartModes::kFromArchiver && state.ArchiverWindow != 0 &&
            hooks.sendArchiverNotice)
            hooks.sendArchiverNotice(2, 0, rec.CurrentPath);
    }
    if (hooks.bringToForeground) hooks.bringToForeground();
}

THandoffServer::THandoffServer(QObject *parent) : QObject(parent), state_(&StartState()) {
    latchTimer_.setSingleShot(true);
    connect(&latchTimer_, &QTimer::timeout, this, [this] { latch_ = false; });
}

THandoffServer::~THandoffServer() { Close(); }

void THandoffServer::Adopt(std::unique_ptr<QLocalServer> server) {
    Close();
    server_ = std::move(server);
    if (!server_) return;
    server_->setParent(nullptr);
    Trace(QStringLiteral("listening on ") + server_->fullServerName());
    connect(server_.get(), &QLocalServer::newConnection, this, &THandoffServer::onNewConnection);
}

bool THandoffServer::Listen(const QString &socketPath) {
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath)) return false;
    Adopt(std::move(server));
    return true;
}

void THandoffServer::Close() {
    if (!server_) return;
    server_->disconnect(this);
    server_->close();  // removes the socket file
    server_.reset();
}

bool THandoffServer::IsListening() const { return server_ && server_->isListening(); }

int32_t THandoffServer::HandleFrame(const TFrame &frame) {
    if (frame.Id == LocalChannel::kCloseMessage) {
        // Closing may ask questions (unsaved changes): answer first, close afterwards.
        if (hooks_.closeMainWindow)
            QMetaObject::invokeMethod(this, [this] { if (hooks_.closeMainWindow) hooks_.closeMainWindow(); },
                                      Qt::QueuedConnection);
        return 1;
    }
    if (frame.Id == HandoffIds::kSlideshowPause || frame.Id == HandoffIds::kSlideshowResume)
        return (hooks_.slideshowMessage && hooks_.slideshowMessage(frame.Id)) ? 1 : 0;
    // The archiver's close request is exempt from the busy latch: it often
    // follows a hand-off within 800 ms, and swallowed it would still be
    // answered 1, so the archiver would believe the viewer closed.
    if (frame.Id == HandoffIds::kArchiverClose && frame.Payload.size() == HandoffIds::kArchiverCloseLength) {
        if (state_->StartMode == StartModes::kFromArchiver && state_->ArchiverWindow != 0 &&
            frame.Param == state_->ArchiverWindow && hooks_.closeMainWindow)
            QMetaObject::invokeMethod(this, [this] { if (hooks_.closeMainWindow) hooks_.closeMainWindow(); },
                                      Qt::QueuedConnection);
        return 1;
    }
    int32_t result = 1;
    if (latch_) return result;
    latch_ = true;
    try {
        if (frame.Id == HandoffIds::kViewerHandoff) {
            TViewerHandoff rec;
            if ((hooks_.isModified && hooks_.isModified()) ||
                (hooks_.isFileDialogOpen && hooks_.isFileDialogOpen()) ||
                !ViewerHandoff::Decode(frame.Payload.constData(), frame.Payload.size(), rec)) {
                result = 0;  // the sender becomes a viewer of its own
            } else {
                Trace(QStringLiteral("hand-off accepted: ") + rec.CurrentPath);
                ApplyHandoff(rec, *state_, hooks_);
            }
        }
    } catch (...) {
        result = 1;
    }
    latchTimer_.start(LatchMs);
    return result;
}

void THandoffServer::onNewConnection() {
    while (QLocalSocket *sock = server_->nextPendingConnection()) {
        if (connections_ >= kMaxConnections) {
            sock->abort();
            sock->deleteLater();
            continue;
        }
        ++connections_;
        auto *conn = new THandoffConnection(sock);
        connect(&conn->stall, &QTimer::timeout, sock, [this, sock] {
            answer(sock, 0);  // a frame that never completed
            sock->disconnectFromServer();
        });
        connect(sock, &QLocalSocket::readyRead, this, [this, sock, conn] { onReadyRead(sock, conn); });
        connect(sock, &QLocalSocket::disconnected, this, [this, sock] {
            --connections_;
            sock->deleteLater();
        });
        if (sock->bytesAvailable() > 0) onReadyRead(sock, conn);
    }
}

void THandoffServer::onReadyRead(QLocalSocket *sock, THandoffConnection *conn) {
    // Read no more than one frame can hold beyond what is buffered.
    conn->reader.Feed(sock->read(LocalChannel::kHeaderSize + LocalChannel::kMaxPayload));
    for (;;) {
        TFrame f;
        const auto r = conn->reader.Next(f);
        if (r == TFrameReader::Result::NeedMore) break;
        if (r == TFrameReader::Result::Broken) {
            conn->stall.stop();
            answer(sock, 0);
            emit FrameAnswered(-1, 0);
            sock->disconnectFromServer();
            return;
        }
        const int32_t a = HandleFrame(f);
        answer(sock, a);
        Trace(QStringLiteral("frame %1 answered %2").arg(f.Id).arg(a));
        emit FrameAnswered(f.Id, a);
    }
    if (conn->reader.HasPartial())
        conn->stall.start(StallTimeoutMs);
    else
        conn->stall.stop();
    if (sock->bytesAvailable() > 0)
        QMetaObject::invokeMethod(sock, [this, sock, conn] { onReadyRead(sock, conn); },
                                  Qt::QueuedConnection);
}

void THandoffServer::answer(QLocalSocket *sock, int32_t value) {
    char buf[4];
    qToLittleEndian<qint32>(value, buf);
    sock->write(buf, 4);
    sock->flush();
}
