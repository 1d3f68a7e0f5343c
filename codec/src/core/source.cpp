#include "source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "reason.h"

namespace vela {

namespace {

bool read_fd(int fd, uint8_t *dst, size_t want, size_t *got) {
    size_t total = 0;
    while (total < want) {
        ssize_t n = ::read(fd, dst + total, want - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;  // the file shrank while we read it
        total += static_cast<size_t>(n);
    }
    *got = total;
    return true;
}

std::string lower_ext(const std::string &path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = path.substr(dot + 1);
    for (char &c : e)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return e;
}

// Opens `path` for reading as a regular file; -1 with the reason recorded.
int open_regular(const std::string &path, struct stat *st) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail_reason(VELA_REASON_FILE, "cannot open the file: %s", std::strerror(errno));
        return -1;
    }
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        fail_reason(VELA_REASON_FILE, "not a regular file");
        return -1;
    }
    return fd;
}

}  // namespace

uint64_t Source::max_in_memory() { return 2ull << 30; }

bool Source::open(const std::string &path) {
    path_ = path;
    ext_ = lower_ext(path);
    struct stat st {};
    const int fd = open_regular(path, &st);
    if (fd < 0) return false;
    size_ = static_cast<uint64_t>(st.st_size);
    head_.resize(4096);
    size_t got = 0;
    bool ok = read_fd(fd, head_.data(), head_.size(), &got);
    const int err = errno;
    ::close(fd);
    if (!ok) {
        fail_reason(VELA_REASON_FILE, "cannot read the file: %s", std::strerror(err));
        return false;
    }
    head_.resize(got);
    return true;
}

bool Source::open(const std::string &path, const std::string &name) {
    const bool ok = open(path);
    ext_ = lower_ext(name);
    return ok;
}

bool Source::bytes(const uint8_t **data, size_t *size) {
    if (!loaded_) {
        if (!read_file(path_, &all_, max_in_memory())) return false;
        loaded_ = true;
    }
    *data = all_.data();
    *size = all_.size();
    return true;
}

bool read_file(const std::string &path, std::vector<uint8_t> *out, uint64_t limit) {
    struct stat st {};
    const int fd = open_regular(path, &st);
    if (fd < 0) return false;
    if (static_cast<uint64_t>(st.st_size) > limit) {
        ::close(fd);
        fail_reason(VELA_REASON_TOO_LARGE, "the file is larger than %llu bytes",
                    static_cast<unsigned long long>(limit));
        return false;
    }
    // Read no more than the size taken now: a file that grows meanwhile is cut there.
    out->resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    bool ok = read_fd(fd, out->data(), out->size(), &got);
    const int err = errno;
    ::close(fd);
    if (!ok) {
        fail_reason(VELA_REASON_FILE, "cannot read the file: %s", std::strerror(err));
        return false;
    }
    out->resize(got);
    return true;
}

}  // namespace vela
