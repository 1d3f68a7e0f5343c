// Loading the EXIF module (see exif_module.h) and passing the EXIF text
// requests to it.
#include "exif/exif_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/services.h"
#include "imagelib/Md5.h"

namespace vela {

namespace {

// One line of /proc/self/maps: the mapping that holds `addr`.
struct Mapping {
    bool found = false;
    unsigned dev_major = 0, dev_minor = 0;
    uint64_t inode = 0;
    std::string path;
};

Mapping mapping_of(const void *addr) {
    Mapping m;
    FILE *maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return m;
    const auto a = reinterpret_cast<uintptr_t>(addr);
    char *line = nullptr;
    size_t cap = 0;
    while (getline(&line, &cap, maps) > 0) {
        uintptr_t start = 0, end = 0;
        unsigned maj = 0, min = 0;
        uint64_t inode = 0;
        int path_at = 0;
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %*s %*s %x:%x %" SCNu64 " %n", &start, &end, &maj, &min,
                        &inode, &path_at) < 5)
            continue;
        if (a < start || a >= end) continue;
        m.found = true;
        m.dev_major = maj;
        m.dev_minor = min;
        m.inode = inode;
        if (path_at > 0) {
            m.path = line + path_at;
            while (!m.path.empty() && (m.path.back() == '\n' || m.path.back() == ' ')) m.path.pop_back();
        }
        break;
    }
    std::free(line);
    std::fclose(maps);
    return m;
}

// The folder of the file this code was loaded from: the library, or a
// program the code is linked into. Its real name, whatever name the loader
// was given (the viewer loads the library through "/proc/self/fd/N").
std::string own_folder() {
    const Mapping m = mapping_of(reinterpret_cast<const void *>(&own_folder));
    const size_t slash = m.path.rfind('/');
    if (!m.found || m.path.empty() || m.path[0] != '/' || slash == std::string::npos) return {};
    return m.path.substr(0, slash);
}

// Loads the library open as `fd` and finds its entry. The loader matches
// names before files: a library loaded earlier through the same
// "/proc/self/fd/N" name (a descriptor closed and reused since) would answer
// instead, so the entry's mapping must be the checked file; if not, another
// descriptor number is tried.
ExifModuleText load_checked(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return nullptr;
    int name_fd = fd;
    ExifModuleText entry = nullptr;
    for (int tries = 0; tries < 16 && !entry; ++tries) {
        char name[40];
        std::snprintf(name, sizeof name, "/proc/self/fd/%d", name_fd);
        void *h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (h) {
            void *sym = dlsym(h, kExifModuleEntry);
            const Mapping m = sym ? mapping_of(sym) : Mapping{};
            if (m.found && m.inode == uint64_t(st.st_ino) && m.dev_major == major(st.st_dev) &&
                m.dev_minor == minor(st.st_dev))
                entry = reinterpret_cast<ExifModuleText>(sym);  // kept loaded for the life of the process
            else
                dlclose(h);
        }
        if (entry) break;
        const int next = fcntl(fd, F_DUPFD_CLOEXEC, name_fd + 1);
        if (name_fd != fd) close(name_fd);
        if (next < 0) return nullptr;
        name_fd = next;
    }
    if (name_fd != fd) close(name_fd);
    return entry;
}

ExifModuleText module() {
    static ExifModuleText entry = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string folder = own_folder();
        if (folder.empty()) return;
        const std::string path = folder + "/" + kExifModuleFile;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "libVelaImage: no EXIF text: %s is missing\n", path.c_str());
            return;
        }
        if (!CheckLibraryFd(fd, kExifModuleDigest))
            std::fprintf(stderr, "libVelaImage: no EXIF text: %s is not the module of this build\n", path.c_str());
        else if (!(entry = load_checked(fd)))
            std::fprintf(stderr, "libVelaImage: no EXIF text: %s does not load (%s)\n", path.c_str(),
                         dlerror() ? "loader error" : "entry missing");
        close(fd);
    });
    return entry;
}

}  // namespace

bool exif_text(const std::string &path, std::u16string *out, VelaExifGPS *gps) {
    return exif_text(path, path, out, gps);
}

bool exif_text(const std::string &path, const std::string &name, std::u16string *out, VelaExifGPS *gps) {
    out->clear();
    const ExifModuleText text = module();
    return text && text(path, name, out, gps);
}

}  // namespace vela
