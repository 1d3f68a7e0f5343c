#include "ArchiverService.h"

#include <QFile>
#include <QLocalSocket>
#include <QtEndian>

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "app/ArchiverNotice.h"
#include "app/LocalChannel.h"
#include "app/PathBytes.h"
#include "browse/ArchiveListFile.h"

extern char **environ;

namespace {

// A viewer that was handed our list hands it to a running viewer and ends at
// once; this long we wait for that viewer's first request before giving up.
constexpr qint64 kHandedOffGraceMs = 15000;
constexpr int kTickMs = 250;

QByteArray cacheFolder() {
    const QByteArray xdg = qgetenv("XDG_CACHE_HOME");
    if (xdg.startsWith('/')) return xdg + "/velaarc";
    const QByteArray home = qgetenv("HOME");
    return (home.isEmpty() ? QByteArray("/tmp") : home) + "/.cache/velaarc";
}

bool makePath(const QByteArray &path) {
    for (qsizetype s = path.indexOf('/', 1); ; s = path.indexOf('/', s + 1)) {
        const QByteArray part = s < 0 ? path : path.left(s);
        if (!part.isEmpty() && mkdir(part.constData(), 0700) != 0 && errno != EEXIST) return false;
        if (s < 0) break;
    }
    return true;
}

int removeOne(const char *path, const struct stat *, int, struct FTW *) {
    remove(path);
    return 0;
}

double bootClockMs() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// The boot clock when this process started (to the kernel's tick).
double processStartMs() {
    FILE *f = std::fopen("/proc/self/stat", "r");
    if (!f) return -1;
    char buf[1024];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // The command name (field 2) may hold spaces: fields are counted after its ')'.
    const char *p = std::strrchr(buf, ')');
    if (!p) return -1;
    int field = 2;
    for (const char *q = p + 1; *q; ++q)
        if (*q == ' ' && ++field == 22) return double(std::strtoull(q + 1, nullptr, 10)) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    return -1;
}

}  // namespace

void TArchiverService::Stage(const char *name) {
    static const bool on = qgetenv("VELA_TRACE") == "1";
    if (!on) return;
    static const double start = processStartMs();
    const double now = bootClockMs();
    std::fprintf(stderr, "velaarc: stage %s: %.1f ms after the process started (boot clock %.1f ms)\n", name,
                 now - start, now);
    std::fflush(stderr);
}

TArchiverService::TArchiverService(TArchiverOptions options, QObject *parent)
    : QObject(parent), opt_(std::move(options)), handle_(int32_t(getpid())) {
    ticker_.setInterval(kTickMs);
    connect(&ticker_, &QTimer::timeout, this, &TArchiverService::tick);
}

TArchiverService::~TArchiverService() {
    if (!ended_) End(false);
}

void TArchiverService::log(const QString &line) const {
    if (!opt_.Log) return;
    std::fprintf(stdout, "%s\n", PathBytes::ToBytes(line).constData());
    std::fflush(stdout);
}

bool TArchiverService::Start(QString &error) {
    // The session folder first: its length bounds the names that can be listed
    // (the viewer's record holds paths below 260 units).
    const QByteArray parent = opt_.WorkDir.isEmpty() ? cacheFolder() : opt_.WorkDir;
    if (!makePath(parent)) {
        error = QStringLiteral("cannot create ") + PathBytes::FromBytes(parent);
        return false;
    }
    QByteArray templ = parent + "/s-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        error = QStringLiteral("cannot create a session folder in ") + PathBytes::FromBytes(parent);
        return false;
    }
    session_ = QByteArray(buf.data()) + '/';
    folder_ = session_ + "x/";
    listFile_ = session_ + "list.ini";
    if (mkdir(folder_.constData(), 0700) != 0) {
        error = QStringLiteral("cannot create the extraction folder");
        removeSession();
        return false;
    }
    folderText_ = PathBytes::FromBytes(folder_);

    Stage("session folder made");
    TCatalogLimits limits = opt_.Catalog;
    limits.MaxNameUnits = qMin(limits.MaxNameUnits, ArchiverNotice::kPathUnits - 1 - int(folderText_.size()));
    TExtractPolicy policy = opt_.Extract;
    // With "/h" the viewer browses the extraction folder as a plain folder:
    // every picture has to be there.
    if (opt_.HandleMode) policy.All = true;

    const bool read = catalog_.Read(opt_.Archive, limits);
    Stage("catalog read");
    const auto failWith = [&](const QString &text) {
        error = text;
        removeSession();
        return false;
    };
    if (!read) return failWith(QStringLiteral("cannot read the archive: ") + catalog_.Error());
    for (const QString &s : catalog_.Skipped()) log(QStringLiteral("skipped ") + s);
    if (catalog_.Truncated()) log(QStringLiteral("truncated at %1 entries").arg(limits.MaxEntries));
    if (catalog_.Entries().isEmpty()) return failWith(QStringLiteral("no pictures in the archive"));
    int start = 0;
    if (!opt_.StartName.isEmpty()) start = catalog_.IndexOfName(opt_.StartName);
    if (opt_.StartIndex >= 0) start = opt_.StartIndex < catalog_.Entries().size() ? opt_.StartIndex : -1;
    if (start < 0) return failWith(QStringLiteral("no such picture in the archive"));

    // Listening before the viewer starts, so its first request finds us.
    const QString socketPath = ArchiverNotice::SocketPath(handle_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath);  // a stale socket of an earlier process with our pid
    if (socketPath.isEmpty() || !server_->listen(socketPath)) {
        server_.reset();
        return failWith(QStringLiteral("cannot listen on ") + socketPath);
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &TArchiverService::onNewConnection);
    log(QStringLiteral("listening %1 %2").arg(handle_).arg(socketPath));

    if (!opt_.HandleMode && !writeListFile(start)) {
        server_.reset();
        return failWith(QStringLiteral("cannot write the list file"));
    }
    if (!opt_.HandleMode) log(QStringLiteral("list ") + PathBytes::FromBytes(listFile_));

    extractor_ = std::make_unique<TExtractor>(opt_.Archive, catalog_, folder_, policy);
    extractor_->OnDone = [this](int i, bool ok, const QString &reason) {
        const QString name = catalog_.Entries()[i].Name;
        if (ok)
            log(QStringLiteral("extracted %1 %2").arg(i).arg(name));
        else
            log(QStringLiteral("failed %1 %2: %3").arg(i).arg(name, reason));
    };
    // The first picture is there before the viewer starts: its first decode
    // begins before the toolkit is up and needs the file.
    extractor_->ExtractNow(start);
    Stage("first picture extracted");
    log(QStringLiteral("start ") + folderText_ + catalog_.Entries()[start].Name);

    if (!opt_.NoViewer && !startViewer(start)) {
        error = QStringLiteral("cannot start the viewer ") + PathBytes::FromBytes(opt_.Viewer);
        End(false);
        return false;
    }
    Stage("viewer spawned");
    // After the spawn: the thread's work would only delay it.
    extractor_->Start();
    ticker_.start();
    return true;
}

bool TArchiverService::writeListFile(int current) {
    const QByteArray bytes = ArchiveListFile::Serialise(catalog_.Names(), current, handle_);
    const QByteArray temp = listFile_ + ".tmp";
    const int fd = open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    close(fd);
    if (!ok || rename(temp.constData(), listFile_.constData()) != 0) {
        unlink(temp.constData());
        return false;
    }
    return true;
}

bool TArchiverService::startViewer(int item) {
    QByteArray viewer = opt_.Viewer;
    if (viewer.isEmpty()) {
        // The viewer installed or built beside this program, else the one on the PATH.
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            QByteArray beside = QByteArray(self, n);
            beside = beside.left(beside.lastIndexOf('/') + 1) + "velaglance";
            if (access(beside.constData(), X_OK) == 0) viewer = beside;
        }
        if (viewer.isEmpty()) viewer = "velaglance";
    }
    opt_.Viewer = viewer;
    // Parameters 4 and 5 together spell "/fromZeriduv".
    const QByteArray path = folder_ + catalog_.Entries()[item].Bytes;
    const QByteArray mode = opt_.HandleMode ? QByteArray("/h") : QByteArray("/config");
    const QByteArray third = opt_.HandleMode ? QByteArray::number(handle_) : listFile_;
    QByteArrayList args{viewer, path, mode, third, "/fromZeriduv", ""};
    std::vector<char *> argv;
    for (QByteArray &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Raw bytes: a name that is not UTF-8 reaches the viewer unchanged.
    const int rc = posix_spawnp(&child_, viewer.constData(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        child_ = -1;
        return false;
    }
    log(QStringLiteral("viewer %1").arg(child_));
    return true;
}

void TArchiverService::onNewConnection() {
    while (QLocalSocket *sock = server_->nextPendingConnection()) {
        auto reader = std::make_shared<LocalChannel::TFrameReader>();
        connect(sock, &QLocalSocket::disconnected, sock, &QObject::deleteLater);
        const auto serve = [this, sock, reader] {
            reader->Feed(sock->read(LocalChannel::kHeaderSize + LocalChannel::kMaxPayload));
            for (;;) {
                LocalChannel::TFrame f;
                const auto r = reader->Next(f);
                if (r == LocalChannel::TFrameReader::Result::NeedMore) return;
                char answer[4];
                if (r == LocalChannel::TFrameReader::Result::Broken) {
                    qToLittleEndian<qint32>(0, answer);
                    sock->write(answer, 4);
                    sock->disconnectFromServer();
                    return;
                }
                qToLittleEndian<qint32>(handleFrame(f.Id, f.Payload), answer);
                sock->write(answer, 4);
                sock->flush();
            }
        };
        connect(sock, &QLocalSocket::readyRead, this, serve);
        if (sock->bytesAvailable() > 0) serve();
    }
}

int32_t TArchiverService::handleFrame(int32_t id, const QByteArray &payload) {
    ArchiverNotice::TRecord rec;
    if ((id != ArchiverNotice::kFetch && id != ArchiverNotice::kOpenedPlainPath) ||
        !ArchiverNotice::Decode(payload.constData(), payload.size(), rec)) {
        log(QStringLiteral("frame %1 of %2 bytes refused").arg(id).arg(payload.size()));
        return 0;
    }
    if (rec.ViewerPid > 0) viewerPid_ = rec.ViewerPid;
    if (id == ArchiverNotice::kOpenedPlainPath) {
        log(QStringLiteral("cmd 2 path ") + rec.Path);
        return 1;
    }
    // Only a path inside the extraction folder that names a listed picture;
    // the index must match the name, else the name decides (a viewer whose
    // list was edited must never get another picture under this name).
    int item = -1;
    if (rec.Path.startsWith(folderText_)) {
        const QString rel = rec.Path.mid(folderText_.size());
        if (ArchiveListFile::SafeName(rel)) {
            const auto &entries = catalog_.Entries();
            if (rec.Index >= 0 && rec.Index < entries.size() && entries[rec.Index].Name == rel)
                item = rec.Index;
            else
                item = catalog_.IndexOfName(rel);
        }
    }
    const int32_t answer = item >= 0 ? 1 : 0;
    if (item >= 0) extractor_->Request(item);
    log(QStringLiteral("cmd 1 index %1 path %2 -> %3").arg(rec.Index).arg(rec.Path).arg(answer) +
        (item >= 0 && item != rec.Index ? QStringLiteral(" (item %1)").arg(item) : QString()));
    return answer;
}

void TArchiverService::tick() {
    if (ended_) return;
    if (child_ > 0 && !childExited_) {
        int status = 0;
        if (waitpid(child_, &status, WNOHANG) == child_) {
            childExited_ = true;
            sinceChildExit_.start();
            log(QStringLiteral("viewer-exited %1").arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
        }
    }
    // Served until the viewer that asks ends (our own child, or the running
    // viewer our child handed the list to).
    if (viewerPid_ > 0 && (viewerPid_ == child_ ? childExited_ : kill(viewerPid_, 0) != 0 && errno == ESRCH)) {
        log(QStringLiteral("viewer-gone"));
        End(false);
        return;
    }
    if (childExited_ && viewerPid_ <= 0 && sinceChildExit_.elapsed() > kHandedOffGraceMs) {
        log(QStringLiteral("no-viewer"));
        End(false);
    }
}

void TArchiverService::End(bool closeViewer) {
    if (ended_) return;
    ended_ = true;
    ticker_.stop();
    if (closeViewer) {
        LocalChannel::TFrame f;
        f.Id = 1;
        f.Param = handle_;
        f.Payload = QByteArray(36, '\0');
        const auto r = LocalChannel::SendFrame(LocalChannel::InstanceSocketPath(), f, 2000, 5000);
        log(QStringLiteral("close-sent %1").arg(r.Answer ? *r.Answer : -1));
    }
    // No more requests: the socket goes, so a viewer still asking learns we are gone.
    if (server_) server_->close();
    server_.reset();
    extractor_.reset();
    if (!opt_.Keep) removeSession();
    if (child_ > 0 && !childExited_) {
        // Reap the viewer when it ends on the close request; never wait long.
        for (int i = 0; i < 40 && waitpid(child_, nullptr, WNOHANG) == 0; ++i) usleep(50000);
    }
    log(QStringLiteral("ended"));
    emit Finished(0);
}

void TArchiverService::removeSession() {
    if (session_.isEmpty()) return;
    nftw(session_.constData(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
}
