// velaarc: views the pictures inside an archive with velaglance.
//
//   velaarc [options] ARCHIVE
//
// Opens a zip, 7z, rar, tar (plain or .gz/.bz2/.xz/.zst), cbz/cbr or iso
// archive through libarchive, extracts its first picture and starts the viewer
// on the archive's pictures; the others are extracted as the viewer steps to
// them. Ending velaarc (Ctrl+C, SIGTERM) closes the viewer; closing the viewer
// ends velaarc.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ArchiverService.h"
#include "app/PathBytes.h"

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = write(signalPipe[1], &c, 1);
}

void usage(FILE *to) {
    std::fputs(
        "usage: velaarc [options] ARCHIVE\n"
        "Shows the pictures inside ARCHIVE (zip, 7z, rar, tar, tar.gz/.bz2/.xz/.zst, cbz, cbr, iso)\n"
        "in velaglance. Page Down steps through them in archive order.\n"
        "\n"
        "  --start NAME        show this picture of the archive first\n"
        "  --index N           show the N-th picture (from 0) first\n"
        "  --mode config|h     hand the viewer the list file (default) or only a handle\n"
        "  --viewer PATH       the viewer program (default: velaglance beside velaarc, else on PATH)\n"
        "  --no-viewer         start no viewer; serve requests until ended\n"
        "  --work-dir DIR      put the extracted pictures below DIR (default ~/.cache/velaarc)\n"
        "  --lazy              extract only what the viewer asks for\n"
        "  --eager-all         extract every picture ahead of the viewer\n"
        "  --keep              leave the extracted pictures when ending\n"
        "  --max-entry-mb N    largest picture extracted (default 1024)\n"
        "  --max-total-mb N    most written in one session (default 16384)\n"
        "  --max-entries N     archive entries read at most (default 100000)\n"
        "  --log               print one line per event\n",
        to);
}

}  // namespace

int main(int argc, char **argv) {
    TArchiverService::Stage("main");
    QCoreApplication app(argc, argv);
    TArchiverService::Stage("QCoreApplication up");
    TArchiverOptions opt;
    const auto number = [](const char *s, long long &v) {
        char *end = nullptr;
        errno = 0;
        v = std::strtoll(s, &end, 10);
        return s && *s && end && *end == '\0' && errno == 0 && v >= 0;
    };
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        const bool hasValue = i + 1 < argc;
        long long v = 0;
        const auto take = [&](const char *name) { return std::strcmp(a, name) == 0 && hasValue; };
        if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
            usage(stdout);
            return 0;
        } else if (take("--start")) {
            opt.StartName = PathBytes::FromBytes(argv[++i]);
        } else if (take("--index") && number(argv[i + 1], v)) {
            opt.StartIndex = int(qMin<long long>(v, INT32_MAX));
            ++i;
        } else if (take("--mode") && (!std::strcmp(argv[i + 1], "config") || !std::strcmp(argv[i + 1], "h"))) {
            opt.HandleMode = !std::strcmp(argv[++i], "h");
        } else if (take("--viewer")) {
            opt.Viewer = argv[++i];
        } else if (!std::strcmp(a, "--no-viewer")) {
            opt.NoViewer = true;
        } else if (take("--work-dir")) {
            opt.WorkDir = argv[++i];
        } else if (!std::strcmp(a, "--lazy")) {
            opt.Extract.Neighbours = false;
        } else if (!std::strcmp(a, "--eager-all")) {
            opt.Extract.All = true;
        } else if (!std::strcmp(a, "--keep")) {
            opt.Keep = true;
        } else if (!std::strcmp(a, "--log")) {
            opt.Log = true;
        } else if (take("--max-entry-mb") && number(argv[i + 1], v)) {
            opt.Extract.MaxEntryBytes = v << 20;
            ++i;
        } else if (take("--max-total-mb") && number(argv[i + 1], v)) {
            opt.Extract.MaxTotalBytes = v << 20;
            ++i;
        } else if (take("--max-entries") && number(argv[i + 1], v) && v > 0) {
            opt.Catalog.MaxEntries = int(qMin<long long>(v, INT32_MAX));
            ++i;
        } else if (a[0] == '-' && a[1] == '-') {
            std::fprintf(stderr, "velaarc: unknown or incomplete option %s\n", a);
            usage(stderr);
            return 2;
        } else if (opt.Archive.isEmpty()) {
            opt.Archive = a;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (opt.Archive.isEmpty()) {
        usage(stderr);
        return 2;
    }

    // Signals end the session through the event loop (close request first).
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return 1;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);

    TArchiverService service(opt);
    QObject::connect(&service, &TArchiverService::Finished, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &service, [&service] {
        char c;
        [[maybe_unused]] const ssize_t n = read(signalPipe[0], &c, 1);
        service.End(true);
    });

    QString error;
    if (!service.Start(error)) {
        std::fprintf(stderr, "velaarc: %s: %s\n", argv[argc - 1], PathBytes::ToBytes(error).constData());
        return 1;
    }
    return QCoreApplication::exec();
}
