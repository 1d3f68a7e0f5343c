// Start-up side of the single-instance channel: hand the request to a running
// viewer, or become the one that listens.
//
// The decision runs under an exclusive lock (a lock file beside the socket,
// released by the kernel if the process dies), so two viewers started in the
// same instant end with exactly one server: the second finds the first one's
// socket and hands its request over. A socket file nobody listens on (left by
// a viewer that crashed) is removed and taken over.
//
// The running viewer has a working folder of its own: relative paths are made
// absolute against this process's working folder before they are handed over.
// A request whose paths don't fit the record is not handed over at all: this
// process shows it itself (serving when nobody else does).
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

    // `workingFolder` defaults to the process's working folder.
    explicit TSingleInstance(QString socketPath, QString workingFolder = QString());

    Outcome Claim(const TViewerHandoff &request);
    // The listening server after Outcome::Serving.
    std::unique_ptr<QLocalServer> TakeServer();

    // A relative `path` joined to `folder` and cleaned ("." and ".." steps,
    // doubled slashes). Strings only: nothing on disk is asked, so any name
    // survives as it is. Absolute and empty paths, and any path when `folder`
    // is empty, come back unchanged.
    static QString Absolute(const QString &path, const QString &folder);

    // How long the hand-off waits for the running viewer's answer.
    int AnswerTimeoutMs = 10000;
    // How long Claim waits for another start to finish deciding.
    int LockTimeoutMs = 15000;

private:
    QString socketPath_;
    QString workingFolder_;
    std::unique_ptr<QLocalServer> server_;
};
