// The running viewer's side of the single-instance channel: accepts local
// connections, reads frames (see LocalChannel) and answers each one.
//
// Rules, in order, for every frame:
//  - identifier 5121 (close message): the main window is asked to close; answer 1.
//  - identifiers 0x1402 and 0x2567 (the slideshow's pause and resume): passed
//    to the running slideshow, answer 1; 0 when none runs. They are window
//    messages, not data: the busy latch doesn't apply.
//  - the answer is preset to 1. While the 800 ms busy latch is set the frame is
//    ignored and still answered 1; otherwise the latch is set and its timer
//    started once the frame has been handled.
//  - identifier 1 with 36 bytes: the main window closes when the viewer was
//    started by the archiver, an archiver handle is known and the sender's
//    handle equals it. The bytes are not read.
//  - identifier 2: refused (answer 0) when the picture has unsaved changes, a
//    file dialog is open or the length is not 1048; otherwise the record is
//    applied (ApplyHandoff).
//  - any other identifier: nothing happens.
// A frame whose length field is out of range, or that never completes, is
// answered 0 and its connection closed; nothing past a frame's end is read.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

#include "app/LocalChannel.h"
#include "app/ViewerHandoff.h"

class QLocalSocket;
class THandoffConnection;
struct TStartState;

// What the receiving side asks of the main window.
struct THandoffHooks {
    std::function<bool()> isModified;
    std::function<bool()> isFileDialogOpen;
    std::function<void()> closeMainWindow;
    // A plain path: open it (a picture in its folder, anything else as a folder).
    std::function<void(const QString &path)> openPath;
    // A list file was handed over: read it and open `name` relative to `folder`.
    std::function<void(const QString &folder, const QString &name)> openArchiveList;
    // The archiver notice (command, index, path) to the archiver's window.
    std::function<void(int command, int index, const QString &path)> sendArchiverNotice;
    std::function<void()> bringToForeground;
    // A window message for the running slideshow (pause 0x1402, resume
    // 0x2567); false when no slideshow runs.
    std::function<bool(int id)> slideshowMessage;
};

namespace HandoffIds {
inline constexpr int32_t kArchiverClose = 1;
inline constexpr int32_t kArchiverCloseLength = 36;
inline constexpr int32_t kViewerHandoff = 2;
// The slideshow window's messages, carried as frames without payload.
inline constexpr int32_t kSlideshowPause = 0x1402;
inline constexpr int32_t kSlideshowResume = 0x2567;
}  // namespace HandoffIds

// Applies an accepted hand-off record to the start state and asks the window
// to open what it names (see THandoffHooks). An empty current path does nothing.
void ApplyHandoff(const TViewerHandoff &rec, TStartState &state, const THandoffHooks &hooks);

class THandoffServer : public QObject {
    Q_OBJECT
public:
    explicit THandoffServer(QObject *parent = nullptr);
    ~THandoffServer() override;

    // Takes over a server that already listens (see TSingleInstance).
    void Adopt(std::unique_ptr<QLocalServer> server);
    // Listens on `socketPath` (tests; start-up goes through TSingleInstance).
    bool Listen(const QString &socketPath);
    // Stops listening and removes the socket, so that later starts don't hand
    // their request to a viewer that is closing.
    void Close();
    bool IsListening() const;

    void SetHooks(THandoffHooks hooks) { hooks_ = std::move(hooks); }
    void SetStartState(TStartState *state) { state_ = state; }

    // Handles one complete frame and returns its answer.
    int32_t HandleFrame(const LocalChannel::TFrame &frame);
    bool LatchSet() const { return latch_; }

    int LatchMs = 800;
    // A connection that stays silent in the middle of a frame this long is dropped.
    int StallTimeoutMs = 5000;
    static constexpr int kMaxConnections = 16;

signals:
    void FrameAnswered(int id, int answer);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *sock, THandoffConnection *conn);
    void answer(QLocalSocket *sock, int32_t value);

    std::unique_ptr<QLocalServer> server_;
    THandoffHooks hooks_;
    TStartState *state_;
    QTimer latchTimer_;
    bool latch_ = false;
    int connections_ = 0;
};
