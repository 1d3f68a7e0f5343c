#include "fileops/FileTransfer.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "app/PathBytes.h"
#include "browse/PictureTypes.h"

namespace FileTransfer {

namespace {

bool writeAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

void syncFolder(const QByteArray &folder) {
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// The copy proper, on bytes: source read to its end into a temporary file in
// the target's folder, which replaces the target only when all went to disk.
bool copyBytes(const QByteArray &src, const QByteArray &dst, const QByteArray &dstFolder,
               const QByteArray &dstName) {
    struct stat target {};
    if (::stat(dst.constData(), &target) == 0 && !S_ISREG(target.st_mode)) return false;
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    // Hidden and without a picture extension, so that no viewer lists it meanwhile.
    QByteArray tmpl = dstFolder + (dstFolder.endsWith('/') ? "." : "/.") + dstName + ".XXXXXX";
    const int out = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!writeAll(out, buf.data(), size_t(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = ok && ::fchmod(out, st.st_mode & 07777) == 0 && ::futimens(out, times) == 0;
    ok = ok && ::fsync(out) == 0;
    ok = (::close(out) == 0) && ok;
    ok = ok && ::rename(tmpl.constData(), dst.constData()) == 0;
    if (!ok) {
        ::unlink(tmpl.constData());
        return false;
    }
    syncFolder(dstFolder);
    return true;
}

}  // namespace

QString FileNameOf(const QString &path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QString JoinPath(const QString &folder, const QString &name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

bool SameFile(const QString &a, const QString &b) {
    struct stat sa {}, sb {};
    const QByteArray ba = PathBytes::ToBytes(a), bb = PathBytes::ToBytes(b);
    if (ba.isEmpty() || bb.isEmpty()) return false;
    if (::stat(ba.constData(), &sa) != 0 || ::stat(bb.constData(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool CopyFile(const QString &source, const QString &target) {
    const QByteArray src = PathBytes::ToBytes(source), dst = PathBytes::ToBytes(target);
    if (src.isEmpty() || dst.isEmpty()) return false;
    // Copying onto itself would truncate the one file both names share.
    if (SameFile(source, target)) return true;
    return copyBytes(src, dst, PathBytes::ToBytes(PathBytes::FolderOf(target)),
                     PathBytes::ToBytes(FileNameOf(target)));
}

bool MoveFile(const QString &source, const QString &target) {
    const QByteArray src = PathBytes::ToBytes(source), dst = PathBytes::ToBytes(target);
    if (src.isEmpty() || dst.isEmpty()) return false;
    if (SameFile(source, target)) return true;
    struct stat st {};
    if (::lstat(src.constData(), &st) != 0) return false;
    if (::stat(dst.constData(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
    if (::rename(src.constData(), dst.constData()) == 0) {
        syncFolder(PathBytes::ToBytes(PathBytes::FolderOf(target)));
        return true;
    }
    if (errno != EXDEV) return false;
    if (!copyBytes(src, dst, PathBytes::ToBytes(PathBytes::FolderOf(target)),
                   PathBytes::ToBytes(FileNameOf(target))))
        return false;
    // The copy is on disk: the source may go. If it can't, both stay (nothing is lost).
    return ::unlink(src.constData()) == 0;
}

QString FreeCopyName(const QString &folder, const QString &name) {
    const QString ext = FileExtension(name).toString();
    const QString base = name.left(name.size() - ext.size());
    for (int n = 1;; ++n) {
        const QString candidate = base + QStringLiteral(" - 副本") +
                                  (n == 1 ? QString() : QStringLiteral(" (%1)").arg(n)) + ext;
        struct stat st {};
        if (::lstat(PathBytes::ToBytes(JoinPath(folder, candidate)).constData(), &st) != 0) return candidate;
    }
}

}  // namespace FileTransfer
