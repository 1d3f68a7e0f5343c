#include "imagelib/CheckedLibrary.h"

#include <QFile>
#include <QList>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "imagelib/Md5.h"

namespace {

// True when the loaded object `handle` was mapped from the file open as `fd`:
// the mapping that holds its dynamic section is compared with the file's
// device and inode.
bool loadedFrom(void *handle, int fd) {
    link_map *lm = nullptr;
    struct stat st;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &lm) != 0 || !lm || fstat(fd, &st) != 0) return false;
    const auto addr = reinterpret_cast<quintptr>(lm->l_ld);
    // /proc files report a size of 0: read them line by line until the end.
    FILE *maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return false;
    char *line = nullptr;
    size_t cap = 0;
    bool same = false;
    // start-end perms offset major:minor inode path
    while (getline(&line, &cap, maps) > 0) {
        const QList<QByteArray> f = QByteArray(line).simplified().split(' ');
        if (f.size() < 5) continue;
        const QList<QByteArray> range = f[0].split('-');
        const QList<QByteArray> dev = f[3].split(':');
        if (range.size() != 2 || dev.size() != 2) continue;
        const quintptr start = range[0].toULongLong(nullptr, 16);
        const quintptr end = range[1].toULongLong(nullptr, 16);
        if (addr < start || addr >= end) continue;
        same = f[4].toULongLong() == quint64(st.st_ino) && dev[0].toUInt(nullptr, 16) == major(st.st_dev) &&
               dev[1].toUInt(nullptr, 16) == minor(st.st_dev);
        break;
    }
    std::free(line);
    std::fclose(maps);
    return same;
}

// Loads the library open as `fd` through a "/proc/self/fd/N" name. The
// dynamic loader matches names before files, and a library kept mapped from
// an earlier load may still answer to a descriptor number that has been
// reused since; such an answer is put back and another number tried. On
// return `nameFd` holds the descriptor whose name was used.
void *loadByDescriptor(int fd, int &nameFd, QByteArray &name) {
    nameFd = fd;
    for (int tries = 0; tries < 16; ++tries) {
        name = "/proc/self/fd/" + QByteArray::number(nameFd);
        void *handle = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle || loadedFrom(handle, fd)) return handle;
        dlclose(handle);
        const int next = fcntl(fd, F_DUPFD_CLOEXEC, nameFd + 1);
        if (next < 0) return nullptr;
        if (nameFd != fd) close(nameFd);
        nameFd = next;
    }
    return nullptr;
}

}  // namespace

TCheckedLibrary::~TCheckedLibrary() { closeFds(); }

TCheckedLibrary::Result TCheckedLibrary::Open(const QString &path, const std::string &expectedDigest) {
    Close();
    if (expectedDigest.empty()) return Result::FileRefused;
    const QByteArray native = QFile::encodeName(path);
    fd_ = open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0 || !CheckLibraryFd(fd_, expectedDigest)) {
        closeFds();
        return Result::FileRefused;
    }
    handle_ = loadByDescriptor(fd_, nameFd_, name_);
    if (!handle_) {
        closeFds();
        return Result::LoadFailed;
    }
    return Result::Loaded;
}

void *TCheckedLibrary::Symbol(const char *name) const {
    return handle_ && name ? dlsym(handle_, name) : nullptr;
}

void TCheckedLibrary::Close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    closeFds();
}

void *TCheckedLibrary::Release() {
    void *h = handle_;
    handle_ = nullptr;
    closeFds();
    return h;
}

void TCheckedLibrary::closeFds() {
    if (nameFd_ >= 0 && nameFd_ != fd_) close(nameFd_);
    if (fd_ >= 0) close(fd_);
    nameFd_ = fd_ = -1;
}
