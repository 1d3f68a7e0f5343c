#include "Extractor.h"

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kNice = 10;

}  // namespace

TExtractor::TExtractor(QByteArray archivePath, const TArchiveCatalog &catalog, QByteArray folder,
                       TExtractPolicy policy)
    : archivePath_(std::move(archivePath)),
      catalog_(catalog),
      folder_(std::move(folder)),
      limits_(policy),
      state_(catalog.Entries().size(), esNone) {}

TExtractor::~TExtractor() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    closeReader();
}

void TExtractor::Start() { thread_ = std::thread([this] { run(); }); }

TExtractor::TState TExtractor::ExtractNow(int i) {
    if (i < 0 || i >= state_.size()) return esFailed;
    QString reason;
    const bool ok = extract(i, reason);
    {
        std::lock_guard<std::mutex> lock(mu_);
        state_[i] = ok ? esDone : esFailed;
    }
    if (OnDone) OnDone(i, ok, reason);
    return ok ? esDone : esFailed;
}

void TExtractor::Request(int i) {
    if (i < 0 || i >= state_.size()) return;
    {
        std::lock_guard<std::mutex> lock(mu_);
        centre_ = i;
        // Done already: the new centre still wakes the thread for its neighbours.
        if (state_[i] != esDone && state_[i] != esFailed) {
            std::erase(requests_, i);
            requests_.push_front(i);
            state_[i] = esQueued;
        }
    }
    cv_.notify_all();
}

TExtractor::TState TExtractor::State(int i) const {
    std::lock_guard<std::mutex> lock(mu_);
    return (i >= 0 && i < state_.size()) ? state_[i] : esFailed;
}

int TExtractor::nextItem() {
    while (!requests_.empty()) {
        const int i = requests_.front();
        requests_.pop_front();
        if (state_[i] != esDone && state_[i] != esFailed) return i;
    }
    if (centre_ >= 0 && limits_.Neighbours) {
        // The pictures the user is likely to step to, the next ones first.
        for (int d : {1, 2, 3, -1, -2, -3}) {
            const int i = centre_ + d;
            if (i >= 0 && i < state_.size() && state_[i] == esNone) return i;
        }
    }
    if (limits_.All) {
        while (eagerNext_ < state_.size() && state_[eagerNext_] != esNone) ++eagerNext_;
        if (eagerNext_ < state_.size()) return eagerNext_;
    }
    return -1;
}

void TExtractor::run() {
    // Background work for the viewer: its decoding and drawing come first
    // (a viewer waiting for an item is idle and leaves the processor to us).
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), kNice);
    for (;;) {
        int i;
        {
            std::unique_lock<std::mutex> lock(mu_);
            while (!stop_ && (i = nextItem()) < 0) cv_.wait(lock);
            if (stop_) return;
            state_[i] = esQueued;
        }
        QString reason;
        const bool ok = extract(i, reason);
        {
            std::lock_guard<std::mutex> lock(mu_);
            state_[i] = ok ? esDone : esFailed;
        }
        if (OnDone) OnDone(i, ok, reason);
    }
}

bool TExtractor::openReader(QString &reason) {
    closeReader();
    reader_ = archive_read_new();
    archive_read_support_filter_all(reader_);
    // Only the format the catalog found: trying them all scans the start of
    // the file for self-extracting archives each time the reader opens.
    if (catalog_.Format() == 0 || archive_read_support_format_by_code(reader_, catalog_.Format()) != ARCHIVE_OK)
        archive_read_support_format_all(reader_);
    // Large blocks: a picture is read whole, in few calls.
    if (archive_read_open_filename(reader_, archivePath_.constData(), 1 << 20) != ARCHIVE_OK) {
        reason = QString::fromLocal8Bit(archive_error_string(reader_));
        closeReader();
        return false;
    }
    readerNext_ = 0;
    return true;
}

void TExtractor::closeReader() {
    if (reader_) archive_read_free(reader_);
    reader_ = nullptr;
    readerNext_ = 0;
}

namespace {

// Creates the folders of `relative` below `root` (0700); false when one is
// not a real folder (nothing is followed through a link).
bool makeFolders(const QByteArray &root, const QByteArray &relative) {
    qsizetype s = relative.indexOf('/');
    while (s >= 0) {
        const QByteArray dir = root + relative.left(s);
        if (mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) return false;
        struct stat st;
        if (lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        s = relative.indexOf('/', s + 1);
    }
    return true;
}

// A hidden temporary beside `target`, opened exclusively; its name in `temp`.
int openTemporary(const QByteArray &target, QByteArray &temp) {
    const qsizetype slash = target.lastIndexOf('/');
    temp = target.left(slash + 1) + ".velaarc-" + QByteArray::number(getpid()) + "-XXXXXX";
    std::vector<char> buf(temp.begin(), temp.end());
    buf.push_back('\0');
    const int fd = mkostemp(buf.data(), O_CLOEXEC);
    temp = QByteArray(buf.data());
    if (fd >= 0) fchmod(fd, 0600);
    return fd;
}

bool writeAll(int fd, const char *p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

}  // namespace

bool TExtractor::writeEmpty(const QByteArray &target) {
    QByteArray temp;
    const int fd = openTemporary(target, temp);
    if (fd < 0) return false;
    close(fd);
    if (rename(temp.constData(), target.constData()) != 0) {
        unlink(temp.constData());
        return false;
    }
    return true;
}

bool TExtractor::extract(int i, QString &reason) {
    const TCatalogEntry &entry = catalog_.Entries()[i];
    const QByteArray target = TargetOf(i);
    struct stat st;
    if (lstat(target.constData(), &st) == 0) return S_ISREG(st.st_mode) && st.st_size > 0;
    if (!makeFolders(folder_, entry.Bytes)) {
        reason = QStringLiteral("cannot create its folder");
        return false;
    }
    const auto fail = [&](const QString &why) {
        reason = why;
        writeEmpty(target);
        return false;
    };
    if (entry.Encrypted) return fail(QStringLiteral("encrypted"));
    if (entry.Size > limits_.MaxEntryBytes) return fail(QStringLiteral("larger than the entry cap"));
    if (totalBytes_ >= limits_.MaxTotalBytes) return fail(QStringLiteral("session cap reached"));

    // Position the reader on the entry's header.
    if (!reader_ || readerNext_ > entry.Header) {
        if (!openReader(reason)) return fail(reason);
    }
    archive_entry *e = nullptr;
    while (readerNext_ <= entry.Header) {
        const int rc = archive_read_next_header(reader_, &e);
        if (rc < ARCHIVE_WARN || rc == ARCHIVE_EOF) {
            const QString why = rc == ARCHIVE_EOF ? QStringLiteral("archive ended early")
                                                  : QString::fromLocal8Bit(archive_error_string(reader_));
            closeReader();
            return fail(why);
        }
        ++readerNext_;
    }
    if (archive_entry_is_encrypted(e)) return fail(QStringLiteral("encrypted"));

    QByteArray temp;
    const int fd = openTemporary(target, temp);
    if (fd < 0) return fail(QStringLiteral("cannot write: ") + QString::fromLocal8Bit(strerror(errno)));
    // Blocks as the reader holds them (one copy fewer than into a buffer of
    // ours); a sparse entry's holes are written as zeros.
    static const char zeros[1 << 16] = {};
    int64_t written = 0;
    QString why;
    const auto put = [&](const char *p, int64_t n) {
        // Counted while writing: a header may understate what follows.
        if (written + n > limits_.MaxEntryBytes || totalBytes_ + written + n > limits_.MaxTotalBytes) {
            why = QStringLiteral("over the size cap");
            closeReader();
            return false;
        }
        if (!writeAll(fd, p, size_t(n))) {
            why = QStringLiteral("cannot write: ") + QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        written += n;
        return true;
    };
    const auto fillTo = [&](int64_t offset) {
        while (written < offset)
            if (!put(zeros, qMin<int64_t>(offset - written, sizeof zeros))) return false;
        return true;
    };
    for (;;) {
        const void *block = nullptr;
        size_t n = 0;
        la_int64_t offset = 0;
        const int rc = archive_read_data_block(reader_, &block, &n, &offset);
        if (rc == ARCHIVE_EOF) {
            fillTo(offset);
            break;
        }
        // A warning too: a zip entry's checksum that does not match is one.
        if (rc != ARCHIVE_OK || offset < written) {
            // A damaged or undecryptable entry; the stream's position is lost.
            why = rc != ARCHIVE_OK ? QString::fromLocal8Bit(archive_error_string(reader_)) : QString();
            if (why.isEmpty()) why = QStringLiteral("damaged");
            closeReader();
            break;
        }
        if (!fillTo(offset) || !put(static_cast<const char *>(block), int64_t(n))) break;
    }
    close(fd);
    if (why.isEmpty() && written == 0) why = QStringLiteral("empty entry");
    if (!why.isEmpty()) {
        unlink(temp.constData());
        return fail(why);
    }
    if (rename(temp.constData(), target.constData()) != 0) {
        unlink(temp.constData());
        return fail(QStringLiteral("cannot rename into place"));
    }
    totalBytes_ += written;
    return true;
}
