#include "fileops/Trash.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>

#include "app/PathBytes.h"

namespace Trash {

namespace {

QByteArray dataHome() {
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    if (!xdg.isEmpty() && xdg.startsWith('/')) return xdg;
    const QByteArray home = qgetenv("HOME");
    if (home.isEmpty()) return {};
    return home + "/.local/share";
}

// mkdir -p, the folders it makes private to the user.
bool makeFolders(const QByteArray &path) {
    struct stat st {};
    if (::stat(path.constData(), &st) == 0) return S_ISDIR(st.st_mode);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0 && !makeFolders(path.left(slash))) return false;
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST;
}

// A trash folder we may use: a real folder (not a link to one) owned by us,
// holding files/ and info/ (made when missing).
bool usableTrash(const QByteArray &trash, bool create) {
    struct stat st {};
    if (::lstat(trash.constData(), &st) != 0) {
        if (!create || !makeFolders(trash)) return false;
        if (::lstat(trash.constData(), &st) != 0) return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return makeFolders(trash + "/files") && makeFolders(trash + "/info");
}

// The top folder of the file system holding `folder`: the last ancestor on
// the same device.
QByteArray topFolderOf(const QByteArray &folder, dev_t dev) {
    QByteArray top = folder;
    while (top.size() > 1) {
        const qsizetype slash = top.lastIndexOf('/');
        const QByteArray parent = slash <= 0 ? QByteArray("/") : top.left(slash);
        struct stat st {};
        if (::stat(parent.constData(), &st) != 0 || st.st_dev != dev) break;
        top = parent;
    }
    return top;
}

// Path= of the info record: percent-encoded bytes, '/' kept.
QByteArray encodedPath(const QByteArray &path) {
    QByteArray out;
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : path) {
        const auto c = uchar(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~' || c == '/') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool writeAll(int fd, const QByteArray &data) {
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Claims a free name in the trash by creating its info record (O_EXCL: two
// programs trashing files of one name at once get different ones), then moves
// the file in. `infoPath` is what Path= holds.
bool moveInto(const QByteArray &trash, const QByteArray &file, const QByteArray &infoPath,
              QByteArray *trashed) {
    const qsizetype slash = file.lastIndexOf('/');
    const QByteArray name = file.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray base = dot > 0 ? name.left(dot) : name;
    const QByteArray ext = dot > 0 ? name.mid(dot) : QByteArray();
    const QByteArray record = "[Trash Info]\nPath=" + encodedPath(infoPath) + "\nDeletionDate=" +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() +
                              "\n";
    for (int n = 1; n < 10000; ++n) {
        const QByteArray candidate = n == 1 ? name : base + '.' + QByteArray::number(n) + ext;
        const QByteArray info = trash + "/info/" + candidate + ".trashinfo";
        const QByteArray dest = trash + "/files/" + candidate;
        struct stat st {};
        if (::lstat(dest.constData(), &st) == 0) continue;  // a file without its record
        const int fd = ::open(info.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        const bool written = writeAll(fd, record) && ::fsync(fd) == 0;
        const bool closed = ::close(fd) == 0;
        if (!written || !closed || ::rename(file.constData(), dest.constData()) != 0) {
            ::unlink(info.constData());
            return false;
        }
        if (trashed) *trashed = dest;
        return true;
    }
    return false;
}

}  // namespace

QString HomeTrash() {
    const QByteArray home = dataHome();
    return home.isEmpty() ? QString() : PathBytes::FromBytes(home + "/Trash");
}

bool MoveToTrash(const QString &path, QString *trashedAs) {
    const QByteArray file = PathBytes::ToBytes(PathBytes::Absolute(path));
    if (file.isEmpty()) return false;
    struct stat st {};
    if (::lstat(file.constData(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    const QByteArray folder = PathBytes::ToBytes(PathBytes::FolderOf(PathBytes::FromBytes(file)));
    struct stat fst {};
    if (::stat(folder.constData(), &fst) != 0) return false;
    const dev_t dev = fst.st_dev;
    QByteArray trashed;

    // The home trash when the file shares its file system (the rename stays on one device).
    const QByteArray home = dataHome();
    if (!home.isEmpty() && makeFolders(home)) {
        struct stat hst {};
        if (::stat(home.constData(), &hst) == 0 && hst.st_dev == dev) {
            const QByteArray trash = home + "/Trash";
            if (usableTrash(trash, true) && moveInto(trash, file, file, &trashed)) {
                if (trashedAs) *trashedAs = PathBytes::FromBytes(trashed);
                return true;
            }
            return false;
        }
    }

    // The volume's trash; its records name the file relative to the volume's top.
    const QByteArray top = topFolderOf(folder, dev);
    const QByteArray topSlash = top == "/" ? top : top + '/';
    const QByteArray relative = file.mid(topSlash.size());
    const QByteArray uid = QByteArray::number(uint(::geteuid()));
    struct stat shared {};
    const QByteArray sharedTrash = topSlash + ".Trash";
    // A shared .Trash counts only as a sticky real folder (not a link someone planted).
    if (::lstat(sharedTrash.constData(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
        const QByteArray trash = sharedTrash + '/' + uid;
        if (usableTrash(trash, true) && moveInto(trash, file, relative, &trashed)) {
            if (trashedAs) *trashedAs = PathBytes::FromBytes(trashed);
            return true;
        }
    }
    const QByteArray own = topSlash + ".Trash-" + uid;
    if (usableTrash(own, true) && moveInto(own, file, relative, &trashed)) {
        if (trashedAs) *trashedAs = PathBytes::FromBytes(trashed);
        return true;
    }
    return false;
}

}  // namespace Trash
