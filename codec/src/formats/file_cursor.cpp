#include "file_cursor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "../core/reason.h"

namespace vela {

FileInput::~FileInput() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileInput::open(const std::string &path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        fail_reason(VELA_REASON_FILE, "cannot open the file: %s", std::strerror(errno));
        return false;
    }
    size_ = static_cast<uint64_t>(st.st_size);
    return true;
}

size_t FileInput::read_at(uint64_t at, uint8_t *dst, size_t n) const {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd_, dst + got, n - got, static_cast<off_t>(at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;  // the end, or the file shrank since it was measured
        got += static_cast<size_t>(r);
    }
    return got;
}

bool FileCursor::seek(uint64_t at) {
    if (!ok_ || at > in_->size()) return fail();
    if (at >= start_ && at - start_ <= len_) {
        at_ = static_cast<size_t>(at - start_);
    } else {
        start_ = at;
        len_ = at_ = 0;
    }
    return true;
}

bool FileCursor::skip(uint64_t k) { return k <= left() ? seek(pos() + k) : fail(); }

const uint8_t *FileCursor::take_slow(uint64_t k) {
    if (!ok_ || k > left()) {
        fail();
        return nullptr;
    }
    // Keep what is unread, then fill the window behind it.
    const size_t keep = len_ - at_;
    const size_t want = k > block_ ? static_cast<size_t>(k) : block_;
    if (cap_ < want) {
        std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[want]);
        if (!bigger) {
            fail_reason(VELA_REASON_NO_MEMORY, "no memory to read %zu bytes", want);
            fail();
            return nullptr;
        }
        if (keep) std::memcpy(bigger.get(), buf_.get() + at_, keep);
        buf_ = std::move(bigger);
        cap_ = want;
    } else if (keep && at_) {
        std::memmove(buf_.get(), buf_.get() + at_, keep);
    }
    start_ += at_;
    at_ = 0;
    len_ = keep;
    const uint64_t in_file = in_->size() - (start_ + len_);
    size_t room = cap_ - len_;
    if (room > in_file) room = static_cast<size_t>(in_file);
    len_ += in_->read_at(start_ + len_, buf_.get() + len_, room);
    if (len_ < k) {
        fail();
        return nullptr;
    }
    at_ = static_cast<size_t>(k);
    return buf_.get();
}

}  // namespace vela
