// A file read through a small window, for the decoders that hand their rows
// over as they come: a picture of gigabytes is then never held in memory,
// neither decoded nor as file bytes. The cursor answers like ByteReader (a
// read past the end sets a sticky failure and yields zeros), so the parsing
// code reads the same either way. Several cursors may read one file at
// different places (the planes of a PSD composite).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vela {

class FileInput {
public:
    FileInput() = default;
    FileInput(const FileInput &) = delete;
    FileInput &operator=(const FileInput &) = delete;
    ~FileInput();
    // False, with the reason recorded, when the file can't be opened.
    bool open(const std::string &path);
    uint64_t size() const { return size_; }
    // Up to n bytes at `at`; the count read, 0 at the end or on an error.
    size_t read_at(uint64_t at, uint8_t *dst, size_t n) const;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

class FileCursor {
public:
    // Reads `in` from `at`; `block` is how much one read fetches.
    explicit FileCursor(const FileInput &in, uint64_t at = 0, size_t block = 64 * 1024)
        : in_(&in), start_(at), block_(block) {}

    bool ok() const { return ok_; }
    uint64_t pos() const { return start_ + at_; }
    uint64_t size() const { return in_->size(); }
    uint64_t left() const { return pos() <= in_->size() ? in_->size() - pos() : 0; }

    bool seek(uint64_t at);
    bool skip(uint64_t k);
    // k bytes at the cursor, valid until the next call, or nullptr (and
    // failure) when fewer are left; never nullptr for 0 bytes on a good cursor. The window grows to k: callers keep k to
    // a row or less.
    const uint8_t *take(uint64_t k) {
        if (ok_ && k && k <= len_ - at_) {
            const uint8_t *p = buf_.get() + at_;
            at_ += static_cast<size_t>(k);
            return p;
        }
        return take_slow(k);
    }
    // The next byte without taking it; -1 at the end.
    int peek() {
        if (ok_ && at_ < len_) return buf_[at_];
        const uint8_t *p = take(1);
        if (!p) return -1;
        --at_;
        return *p;
    }
    uint8_t u8() {
        if (ok_ && at_ < len_) return buf_[at_++];
        const uint8_t *p = take_slow(1);
        return p ? *p : 0;
    }
    uint16_t le16() {
        const uint8_t *b = take(2);
        return b ? static_cast<uint16_t>(b[0] | b[1] << 8) : 0;
    }
    uint16_t be16() {
        const uint8_t *b = take(2);
        return b ? static_cast<uint16_t>(b[0] << 8 | b[1]) : 0;
    }
    uint32_t le32() {
        const uint8_t *b = take(4);
        return b ? (uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24) : 0;
    }
    uint32_t be32() {
        const uint8_t *b = take(4);
        return b ? (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]}) : 0;
    }

private:
    const uint8_t *take_slow(uint64_t k);
    bool fail() {
        ok_ = false;
        return false;
    }
    const FileInput *in_;
    uint64_t start_;  // the file offset of buf_[0]
    size_t block_;
    std::unique_ptr<uint8_t[]> buf_;
    size_t cap_ = 0, len_ = 0, at_ = 0;
    bool ok_ = true;
};

}  // namespace vela
