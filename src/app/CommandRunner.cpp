#include "app/CommandRunner.h"

#include <QElapsedTimer>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "app/PathBytes.h"

extern char **environ;

namespace {

TCommandRunner g_realRunner;
TCommandRunner *g_current = nullptr;

struct TPipe {
    int read = -1;
    int write = -1;
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    static void closeFd(int &fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ~TPipe() {
        closeFd(read);
        closeFd(write);
    }
};

// A descriptor that becomes readable when the child exits (Linux 5.3+); -1
// where the kernel has none, and the wait then looks every few milliseconds.
int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
        return int(fd);
    }
#endif
    (void)pid;
    return -1;
}

// Reads what is there; false at end of file or on an error.
bool drain(int fd, QByteArray &into) {
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            const qsizetype room = TCommandRunner::kMaxOutput - into.size();
            if (room > 0) into.append(buf, qMin<qsizetype>(room, n));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

}  // namespace

TCommandRunner &TCommandRunner::Current() { return g_current ? *g_current : g_realRunner; }

void TCommandRunner::SetCurrent(TCommandRunner *runner) { g_current = runner; }

bool TCommandRunner::Has(const QString &program) {
    if (program.contains(u'/')) {
        const QByteArray p = PathBytes::ToBytes(program);
        return !p.isEmpty() && PathBytes::IsFile(program) && ::access(p.constData(), X_OK) == 0;
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

TCommandResult TCommandRunner::Run(const QStringList &argv, int timeoutMs) {
    QList<QByteArray> bytes;
    bytes.reserve(argv.size());
    for (const QString &a : argv) {
        // An argument that has no byte form (a stray surrogate) would silently
        // become an empty one: refuse the command instead.
        QByteArray b = PathBytes::ToBytes(a);
        if (b.isEmpty() && !a.isEmpty()) return {};
        bytes.append(std::move(b));
    }
    return Run(bytes, timeoutMs);
}

TCommandResult TCommandRunner::Run(const QList<QByteArray> &argv, int timeoutMs) {
    TCommandResult result;
    if (argv.isEmpty() || argv.front().isEmpty()) return result;
    for (const QByteArray &a : argv)
        if (a.contains('\0')) return result;  // it would be cut short at the NUL

    TPipe out, err;
    if (!out.open() || !err.open()) return result;
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull < 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, devNull, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that a timeout also ends whatever it started.
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The viewer's own handlers are not the program's; these two can't be changed anyway.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char *> args;
    args.reserve(size_t(argv.size()) + 1);
    for (const QByteArray &a : argv) args.push_back(const_cast<char *>(a.constData()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(devNull);
    TPipe::closeFd(out.write);
    TPipe::closeFd(err.write);
    if (rc != 0) return result;
    result.started = true;

    ::fcntl(out.read, F_SETFL, O_NONBLOCK);
    ::fcntl(err.read, F_SETFL, O_NONBLOCK);
    const int pidFd = openPidFd(pid);
    QElapsedTimer clock;
    clock.start();
    bool outOpen = true, errOpen = true, exited = false, reaped = false;
    int status = 0;
    for (;;) {
        if (!exited) {
            const pid_t w = ::waitpid(pid, &status, WNOHANG);
            reaped = w == pid;
            // ECHILD: someone else reaped it, its status is unknown.
            if (reaped || (w < 0 && errno != EINTR)) exited = true;
        }
        // A program that exited has written all it will; a grandchild still
        // holding the pipes open must not hold the viewer.
        if (exited && (!outOpen && !errOpen)) break;
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) break;
        pollfd fds[3];
        nfds_t n = 0;
        if (outOpen) fds[n++] = {out.read, POLLIN, 0};
        if (errOpen) fds[n++] = {err.read, POLLIN, 0};
        if (!exited && pidFd >= 0) fds[n++] = {pidFd, POLLIN, 0};
        int wait = int(qMin<qint64>(left, 1000));
        if (!exited && pidFd < 0) wait = qMin(wait, 20);
        if (exited) wait = qMin(wait, 200);  // the pipes get a moment to finish
        const int ready = ::poll(fds, n, wait);
        if (ready < 0 && errno != EINTR) break;
        if (outOpen && !drain(out.read, result.output)) outOpen = false;
        if (errOpen && !drain(err.read, result.errors)) errOpen = false;
        if (exited && ready == 0) break;
    }
    if (!exited) {
        result.timedOut = true;
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    } else if (reaped && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    if (pidFd >= 0) ::close(pidFd);
    return result;
}

// ----- recording runner -----

TRecordingRunner::TRecordingRunner() {
    previous_ = g_current;
    SetCurrent(this);
}

TRecordingRunner::~TRecordingRunner() { SetCurrent(previous_); }

TCommandResult TRecordingRunner::Answer(const QByteArray &output, int exitCode) {
    TCommandResult r;
    r.started = true;
    r.exitCode = exitCode;
    r.output = output;
    return r;
}

TCommandResult TRecordingRunner::Run(const QList<QByteArray> &argv, int) {
    Calls.append(argv);
    if (Responder) return Responder(argv);
    return Answer();
}

bool TRecordingRunner::Has(const QString &program) { return Present.contains(program); }
