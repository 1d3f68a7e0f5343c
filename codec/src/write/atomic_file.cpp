#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace vela {

namespace {

bool write_all(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t current_umask() {
    // umask() can only be read by setting it, which would race with other
    // threads creating files; the kernel reports it in /proc instead.
    mode_t m = 022;
    if (FILE *f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned v = 0;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &v) == 1) {
                m = static_cast<mode_t>(v & 0777);
                break;
            }
        std::fclose(f);
    }
    return m;
}

}  // namespace

bool replace_file(const std::string &target, const uint8_t *data, size_t size) {
    if (target.empty() || target.back() == '/') return false;
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return false;  // never replace a folder or a device
    const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~current_umask());

    // A hidden name beside the target, so the rename stays on one file system.
    std::string tmpl = folder_of(target) + "/." + name_of(target) + ".XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const std::string tmp(buf.data());

    bool ok = write_all(fd, data, size) && ::fchmod(fd, mode) == 0;
    if (ok && exists) {
        // Keep the owner where we may (root saving a user's file); failure is no error.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        }
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // Make the rename itself durable.
    int dir = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace vela
