#include "shell/FolderWatch.h"

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>

#include "app/PathBytes.h"
#include "browse/FolderList.h"
#include "browse/ViewerCore.h"

namespace {

// Attribute changes are not asked for: a chmod reports nothing. The link
// count events of files unlinked while open are not wanted either.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF |
                           IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

}  // namespace

TFolderWatch::TFolderWatch(QObject *parent) : QObject(parent) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &TFolderWatch::readEvents);
    }
    pairTimer_.setSingleShot(true);
    pairTimer_.setInterval(kPairWaitMs);
    connect(&pairTimer_, &QTimer::timeout, this, [this] {
        // The partner never came: the file left the folder. Reports read
        // after it wait behind it, so the order stays.
        flushPendingMove();
        postDrain();
    });
}

TFolderWatch::~TFolderWatch() {
    unwatch();
    if (notifier_) notifier_->setEnabled(false);
    if (fd_ >= 0) ::close(fd_);
}

bool TFolderWatch::StillFresh(const TMark &mark) const {
    return TFolderList::ListingStillFresh(Active() && mark.epoch == epoch_, mark.changes != changes_);
}

void TFolderWatch::SetFolder(const QString &folder) {
    QString f = folder;
    while (f.size() > 1 && f.endsWith(u'/')) f.chop(1);
    if (f == folder_) return;
    folder_ = f;
    unwatch();
    if (active_) watch();
}

void TFolderWatch::SetActive(bool on) {
    if (on == active_) {
        // Active, but the folder was gone when it was set: try again.
        if (on && wd_ < 0) watch();
        return;
    }
    active_ = on;
    if (on)
        watch();
    else
        unwatch();
}

void TFolderWatch::SetHeld(bool on) {
    held_ = on;
    if (!on) postDrain();
}

void TFolderWatch::watch() {
    if (fd_ < 0 || folder_.isEmpty()) return;
    const QByteArray path = PathBytes::ToBytes(folder_);
    if (path.isEmpty()) return;
    wd_ = inotify_add_watch(fd_, path.constData(), kMask);
    if (wd_ < 0) return;  // not a folder (any more): nothing is reported
    ++registrations_;
    ++epoch_;
}

void TFolderWatch::unwatch() {
    if (wd_ >= 0 && fd_ >= 0) inotify_rm_watch(fd_, wd_);
    wd_ = -1;
    // Reports of the folder left behind are of no use to a list of another one.
    queue_.clear();
    pendingFrom_.clear();
    pairTimer_.stop();
}

QString TFolderWatch::pathOf(const char *name) const {
    const QString n = PathBytes::FromBytes(QByteArrayView(name));
    return folder_ == u"/" ? folder_ + n : folder_ + u'/' + n;
}

void TFolderWatch::flushPendingMove() {
    pairTimer_.stop();
    if (pendingFrom_.isEmpty()) return;
    const QString from = pendingFrom_;
    pendingFrom_.clear();
    enqueue(wkDeleted, from);
}

void TFolderWatch::readEvents() {
    if (fd_ < 0) return;
    alignas(struct inotify_event) char buf[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EAGAIN: all read
        ssize_t at = 0;
        while (at + ssize_t(sizeof(struct inotify_event)) <= n) {
            struct inotify_event ev;
            std::memcpy(&ev, buf + at, sizeof ev);
            const ssize_t next = at + ssize_t(sizeof ev) + ssize_t(ev.len);
            if (next > n) break;  // a record the kernel never cuts: stop rather than read past it
            // The name is NUL-padded within len; bound it all the same.
            const char *rawName = buf + at + sizeof ev;
            const QByteArray name = ev.len ? QByteArray(rawName, qsizetype(strnlen(rawName, ev.len))) : QByteArray();
            at = next;

            if (ev.mask & IN_Q_OVERFLOW) {
                flushPendingMove();
                enqueue(wkFolderUpdated, folder_);
                continue;
            }
            if (ev.wd != wd_ || wd_ < 0) continue;  // a watch given up
            if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                flushPendingMove();
                const QString gone = folder_;
                if (ev.mask & IN_IGNORED) wd_ = -1;
                else {
                    inotify_rm_watch(fd_, wd_);
                    wd_ = -1;
                }
                enqueue(wkFolderRemoved, gone);
                continue;
            }
            if (ev.mask & IN_ISDIR) continue;  // sub-folders are not watched for
            if (name.isEmpty()) continue;
            const QString path = pathOf(name.constData());
            if (!pendingFrom_.isEmpty() && !((ev.mask & IN_MOVED_TO) && ev.cookie == pendingCookie_))
                flushPendingMove();
            if (ev.mask & IN_MOVED_FROM) {
                pendingFrom_ = path;
                pendingCookie_ = ev.cookie;
            } else if (ev.mask & IN_MOVED_TO) {
                if (!pendingFrom_.isEmpty()) {
                    const QString from = pendingFrom_;
                    pendingFrom_.clear();
                    pairTimer_.stop();
                    // The name may be gone again by now: then the rename leads nowhere.
                    struct stat st {};
                    const bool there = ::lstat(PathBytes::ToBytes(path).constData(), &st) == 0;
                    enqueue(wkRenamed, from, there ? path : QString());
                } else {
                    enqueue(wkCreated, path);
                }
            } else if (ev.mask & IN_CREATE) {
                enqueue(wkCreated, path);
            } else if (ev.mask & IN_DELETE) {
                enqueue(wkDeleted, path);
            } else if (ev.mask & IN_CLOSE_WRITE) {
                enqueue(wkUpdated, path);
            }
        }
    }
    if (!pendingFrom_.isEmpty()) pairTimer_.start();
    postDrain();
}

void TFolderWatch::enqueue(TKind kind, const QString &first, const QString &second) {
    ++changes_;
    if (QueueLimit >= 1 && int(queue_.size()) > QueueLimit) return;
    queue_.push_back({kind, first, second});
}

void TFolderWatch::postDrain() {
    // A move waiting for its partner holds back everything after it.
    if (held_ || draining_ || drainPosted_ || queue_.empty() || pairTimer_.isActive()) return;
    drainPosted_ = true;
    QMetaObject::invokeMethod(this, &TFolderWatch::drain, Qt::QueuedConnection);
}

void TFolderWatch::drain() {
    drainPosted_ = false;
    if (draining_) return;
    draining_ = true;
    const QPointer<TFolderWatch> self(this);
    while (!queue_.empty() && !held_) {
        // Taken off first: a handler may move the watch, which clears the queue.
        const TReport r = queue_.front();
        queue_.pop_front();
        switch (r.kind) {
        case wkUpdated: emit ItemUpdated(r.first); break;
        case wkCreated: emit ItemCreated(r.first); break;
        case wkDeleted: emit ItemDeleted(r.first); break;
        case wkRenamed: emit ItemRenamed(r.first, r.second); break;
        case wkFolderUpdated: emit FolderUpdated(r.first); break;
        case wkFolderRemoved: emit FolderRemoved(r.first); break;
        }
        if (!self) return;  // a handler closed the window and the watch with it
    }
    draining_ = false;
}

void TFolderWatch::Attach(TFolderWatch *watch, TViewerCore *core) {
    TViewerHooks &hooks = core->Hooks();
    hooks.changeNotifyOff = [watch] { watch->SetHeld(true); };
    hooks.changeNotifyListing = [watch](const QString &folder) {
        watch->SetHeld(true);
        watch->SetFolder(folder);
        watch->SetActive(true);
    };
    hooks.changeNotifyOn = [watch](const QString &folder) {
        if (folder.isEmpty()) {
            watch->SetActive(false);
            return;
        }
        watch->SetFolder(folder);
        watch->SetActive(true);
        watch->SetHeld(false);
    };
    connect(watch, &TFolderWatch::ItemCreated, core, &TViewerCore::PictureCreated);
    connect(watch, &TFolderWatch::ItemDeleted, core, [core](const QString &path) { core->PictureGone(path, false); });
    connect(watch, &TFolderWatch::ItemRenamed, core, &TViewerCore::PictureRenamed);
    connect(watch, &TFolderWatch::FolderUpdated, core, [core](const QString &) { core->FolderChanged(); });
}
