#include "browse/NetworkFolder.h"

#include <sys/vfs.h>

#include <QFile>
#include <QList>

#include "app/PathBytes.h"

namespace {

// statfs f_type values (linux/magic.h) of file systems that live on another machine.
constexpr unsigned long kNetworkMagic[] = {
    0x6969,      // NFS
    0x517B,      // SMB (old smbfs)
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x564C,      // NCP
    0x73757245,  // Coda
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x00C36400,  // Ceph
    0x01021997,  // 9P (also host shares of virtual machines: slow like a network)
};
constexpr unsigned long kFuseMagic = 0x65735546;

// Undoes the octal escapes (\040 for a space, \011, \012, \134) of mountinfo fields.
QByteArray unescapeMountField(const QByteArray &field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], d = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && d >= '0' && d <= '7') {
                out.append(char((a - '0') * 64 + (b - '0') * 8 + (d - '0')));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

// True when `mountPoint` is `path` or one of its parent folders.
bool isUnder(const QByteArray &path, const QByteArray &mountPoint) {
    if (mountPoint == "/") return path.startsWith('/');
    if (!path.startsWith(mountPoint)) return false;
    return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

}  // namespace

QByteArray MountFsTypeOf(const QByteArray &mountinfo, const QByteArray &path) {
    // Line: id parent major:minor root mount-point options [optional...] - type source super-options
    // The last matching line wins for equal mount points: later mounts cover earlier ones.
    QByteArray best, bestType;
    for (const QByteArray &line : mountinfo.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 7) continue;
        qsizetype dash = -1;
        for (qsizetype i = 6; i < f.size(); ++i)
            if (f[i] == "-") {
                dash = i;
                break;
            }
        if (dash < 0 || dash + 1 >= f.size()) continue;
        const QByteArray mountPoint = unescapeMountField(f[4]);
        if (!isUnder(path, mountPoint)) continue;
        if (mountPoint.size() >= best.size()) {
            best = mountPoint;
            bestType = f[dash + 1];
        }
    }
    return bestType;
}

bool IsNetworkFsType(const QByteArray &fsType) {
    static const char *const kTypes[] = {
        "nfs",          "nfs4",         "cifs",           "smb3",        "smbfs",
        "ncpfs",        "coda",         "afs",            "ceph",        "9p",
        "davfs",        "fuse.sshfs",   "fuse.rclone",    "fuse.s3fs",   "fuse.curlftpfs",
        "fuse.gvfsd-fuse", "fuse.smbnetfs", "fuse.davfs2", "fuse.gcsfuse", "fuse.goofys",
        "fuse.httpdirfs", "fuse.afpfs",   "fuse.glusterfs", "fuse.ceph-fuse", "fuse.juicefs",
    };
    for (const char *t : kTypes)
        if (fsType == t) return true;
    return false;
}

bool IsNetworkFolder(const QString &folder) {
    const QByteArray native = PathBytes::ToBytes(folder);
    struct statfs sfs {};
    if (statfs(native.constData(), &sfs) != 0) return false;
    const auto magic = static_cast<unsigned long>(sfs.f_type) & 0xFFFFFFFFul;
    for (unsigned long m : kNetworkMagic)
        if (magic == m) return true;
    if (magic != kFuseMagic) return false;

    // FUSE carries local file systems too (ntfs-3g, exfat): the mount table tells which.
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    if (!info.open(QIODevice::ReadOnly)) return false;
    QString canonical = PathBytes::Canonical(folder);
    if (canonical.isEmpty()) canonical = folder;
    return IsNetworkFsType(MountFsTypeOf(info.readAll(), PathBytes::ToBytes(canonical)));
}
