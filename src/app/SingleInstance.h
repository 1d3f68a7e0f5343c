// Start-up side of the single-instance channel: hand the request to a running
// viewer, or become the one that listens.
//
// The decision runs under an exclusive lock (a lock file beside the socket,
// released by the kernel if the process dies), so two viewers started in the
// same instant end with exactly one server: the second finds the first one's
// socket and hands its request over. A socket file nobody listens on (left by
// a viewer that crashed) is removed and taken over.
#pragma once

#include <QLocalServer>
#include <QString>

#include <memory>

#include "app/ViewerHandoff.h"

class TSingleInstance {
public:
    enum class Outcome {
        HandedOff,  // a running viewer accepted the request (answer 1): end with exit code 0
        Serving,    // this process listens now: it is the viewer others hand over to
        Alone,      // no hand-off and no server (refused, no answer, or no safe socket folder)
    };

    explicit TSingleInstance(QString socketPath);

    Outcome Claim(const TViewerHandoff &request);
    // The listening server after Outcome::Serving.
    std::unique_ptr<QLocalServer> TakeServer();

    // How long the hand-off waits for the running viewer's answer.
    int AnswerTimeoutMs = 10000;
    // How long Claim waits for another start to finish deciding.
    int LockTimeoutMs = 15000;

private:
    QString socketPath_;
    std::unique_ptr<QLocalServer> server_;
};
