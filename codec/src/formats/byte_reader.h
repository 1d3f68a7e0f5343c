// A bounds-checked cursor over a file in memory, for the decoders of this
// folder that parse their formats themselves. A read past the end sets a
// sticky failure and yields zeros, so a parser checks ok() once per record
// instead of after every field.
#pragma once
#include <cstddef>
#include <cstdint>

#include "../core/progress.h"

namespace vela {

class ByteReader {
public:
    ByteReader(const uint8_t *data, size_t size) : p_(data), n_(size) {}

    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    size_t size() const { return n_; }
    size_t left() const { return pos_ <= n_ ? n_ - pos_ : 0; }
    const uint8_t *data() const { return p_; }

    bool seek(uint64_t at) {
        if (at > n_) return fail();
        pos_ = static_cast<size_t>(at);
        return true;
    }
    bool skip(uint64_t k) { return k <= left() ? (pos_ += static_cast<size_t>(k), true) : fail(); }
    // k bytes at the cursor, or nullptr (and failure) when fewer are left.
    const uint8_t *take(uint64_t k) {
        if (k > left()) {
            fail();
            return nullptr;
        }
        const uint8_t *at = p_ + pos_;
        pos_ += static_cast<size_t>(k);
        return at;
    }
    uint8_t u8() { return left() >= 1 ? p_[pos_++] : (fail(), 0); }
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
    bool fail() {
        ok_ = false;
        pos_ = n_;
        return false;
    }
    const uint8_t *p_;
    size_t n_;
    size_t pos_ = 0;
    bool ok_ = true;
};

inline uint16_t rd_le16(const uint8_t *b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
inline uint32_t rd_le32(const uint8_t *b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}
inline uint16_t rd_be16(const uint8_t *b) { return static_cast<uint16_t>(b[0] << 8 | b[1]); }
inline uint32_t rd_be32(const uint8_t *b) {
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

// Polls the abort callback every 16 rows: true = stop.
inline bool abort_at_row(int y, int h) { return (y & 15) == 0 && should_abort(y, h); }

// True when the source's extension is one of `list` (NULL-terminated).
bool ext_is(const char *ext, const char *const *list);

}  // namespace vela
