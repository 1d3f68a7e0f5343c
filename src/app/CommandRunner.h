// The one way the viewer runs outside programs (gsettings, dbus-send,
// xfconf-query, feh, the desktop database tools).
//
// A command is an argument list handed to the program as it is: no shell ever
// sees it, so a file name with quotes, spaces, a newline or bytes that are not
// UTF-8 stays one argument. Every run is bounded in time: a program that hangs
// is killed when its time is up. Tests swap in a recording runner so that the
// commands of desktops that are not present can be checked without running them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct TCommandResult {
    bool started = false;   // the program was found and started
    bool timedOut = false;  // killed when its time was up
    int exitCode = -1;      // the program's exit status; -1 when it did not exit by itself
    QByteArray output;      // what it wrote to standard output (at most kMaxOutput bytes)
    QByteArray errors;      // standard error, the same way

    // Started, exited by itself, and with status 0.
    bool Ok() const { return started && !timedOut && exitCode == 0; }
};

class TCommandRunner {
public:
    static constexpr int kDefaultTimeoutMs = 10000;
    // Output past this is read and dropped, so a chatty program can neither
    // block on a full pipe nor make the viewer hold megabytes.
    static constexpr qsizetype kMaxOutput = 1 << 20;

    virtual ~TCommandRunner() = default;

    // Runs argv[0] (looked up in PATH when it has no "/") with argv as its
    // arguments, standard input empty, and waits at most timeoutMs.
    virtual TCommandResult Run(const QList<QByteArray> &argv, int timeoutMs = kDefaultTimeoutMs);
    // True when `program` is an executable file in PATH (or at that path).
    virtual bool Has(const QString &program);

    // The viewer's form of arguments (paths may hold escaped bytes, see
    // PathBytes) turned into the bytes the program gets.
    TCommandResult Run(const QStringList &argv, int timeoutMs = kDefaultTimeoutMs);

    // The runner the viewer uses: the real one unless a test set another.
    static TCommandRunner &Current();
    // Sets the runner Current() answers (nullptr: the real one again).
    static void SetCurrent(TCommandRunner *runner);
};

// For tests: records every command instead of running it and answers from a
// function (default: started, exit status 0, no output). Installs itself as
// the current runner for its lifetime.
class TRecordingRunner : public TCommandRunner {
public:
    using TResponder = std::function<TCommandResult(const QList<QByteArray> &argv)>;

    TRecordingRunner();
    ~TRecordingRunner() override;
    TRecordingRunner(const TRecordingRunner &) = delete;
    TRecordingRunner &operator=(const TRecordingRunner &) = delete;

    TCommandResult Run(const QList<QByteArray> &argv, int timeoutMs = kDefaultTimeoutMs) override;
    using TCommandRunner::Run;
    // Programs listed here exist; every other program does not.
    bool Has(const QString &program) override;

    QStringList Present;
    TResponder Responder;
    // Each command's argument list, in the order run.
    QList<QList<QByteArray>> Calls;
    // A successful result with `output` on standard output.
    static TCommandResult Answer(const QByteArray &output = {}, int exitCode = 0);

private:
    TCommandRunner *previous_ = nullptr;
};
