#include "modern_common.h"

namespace vela::modern {

bool has_brand(Source &src, std::initializer_list<const char *> brands) {
    const uint8_t *p = src.head();
    const size_t n = src.head_size();
    if (n < 16 || std::memcmp(p + 4, "ftyp", 4) != 0) return false;
    uint64_t box = (uint64_t{p[0]} << 24) | (uint64_t{p[1]} << 16) | (uint64_t{p[2]} << 8) | p[3];
    if (box < 16) return false;
    if (box > n) box = n;  // brands beyond the head are not looked at
    auto match = [&](const uint8_t *b) {
        for (const char *want : brands)
            if (std::memcmp(b, want, 4) == 0) return true;
        return false;
    };
    if (match(p + 8)) return true;  // the major brand; p + 12 is its version
    for (uint64_t at = 16; at + 4 <= box; at += 4)
        if (match(p + at)) return true;
    return false;
}

bool ComposedAnimator::next(int *index, int *delay_ms) {
    if (!ready_ && !rewind()) return false;
    if (index_ + 1 >= frames_ && !rewind()) return false;
    if (!step(delay_ms)) {
        ready_ = false;
        return false;
    }
    *index = ++index_;
    return true;
}

bool ComposedAnimator::rewind() {
    index_ = -1;
    ready_ = restart();
    return ready_;
}

}  // namespace vela::modern
