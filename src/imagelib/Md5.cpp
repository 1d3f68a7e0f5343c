#include "imagelib/Md5.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// floor(|sin(i + 1)| * 2^32) for i = 0..63.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, four per round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

constexpr uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 |
               uint32_t(block[4 * i + 2]) << 16 | uint32_t(block[4 * i + 3]) << 24;

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f;
        int k;
        switch (round) {
        case 0: f = (b & c) | (~b & d); k = i; break;
        case 1: f = (b & d) | (c & ~d); k = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; k = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
        }
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kSine[i] + x[k], kShift[round][i % 4]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Adds at most 2^28 bytes: the bit count `count << 3` then fits in 32 bits.
void updateChunk(TMD5Context &ctx, const uint8_t *in, uint32_t len) {
    uint32_t index = (ctx.count[0] >> 3) & 0x3F;
    const uint32_t bits = len << 3;
    ctx.count[0] += bits;
    if (ctx.count[0] < bits) ++ctx.count[1];
    ctx.count[1] += len >> 29;

    const uint32_t room = 64 - index;
    uint32_t i = 0;
    if (len >= room) {
        std::memcpy(&ctx.buffer[index], in, room);
        transform(ctx.state, ctx.buffer);
        for (i = room; i + 63 < len; i += 64) transform(ctx.state, in + i);
        index = 0;
    }
    std::memcpy(&ctx.buffer[index], in + i, len - i);
}

}  // namespace

void MD5Init(TMD5Context &ctx) {
    ctx.count[0] = ctx.count[1] = 0;
    ctx.state[0] = 0x67452301;
    ctx.state[1] = 0xefcdab89;
    ctx.state[2] = 0x98badcfe;
    ctx.state[3] = 0x10325476;
    std::memset(ctx.buffer, 0, sizeof ctx.buffer);
}

void MD5Update(TMD5Context &ctx, const void *data, size_t count) {
    const auto *p = static_cast<const uint8_t *>(data);
    constexpr size_t kChunk = size_t(1) << 28;
    while (count > 0) {
        const size_t n = count < kChunk ? count : kChunk;
        updateChunk(ctx, p, static_cast<uint32_t>(n));
        p += n;
        count -= n;
    }
}

void MD5Final(TMD5Context &ctx, TMD5Digest &digest) {
    uint8_t length[8];
    for (int i = 0; i < 4; ++i) {
        length[i] = uint8_t(ctx.count[0] >> (8 * i));
        length[4 + i] = uint8_t(ctx.count[1] >> (8 * i));
    }
    // Pad with 0x80 then zeros to 56 bytes mod 64, then the 64-bit bit count.
    static const uint8_t padding[64] = {0x80};
    const uint32_t index = (ctx.count[0] >> 3) & 0x3F;
    const uint32_t padLen = index < 56 ? 56 - index : 120 - index;
    MD5Update(ctx, padding, padLen);
    MD5Update(ctx, length, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = uint8_t(ctx.state[i] >> (8 * j));
    std::memset(&ctx, 0, sizeof ctx);
}

TMD5Digest MD5OfBuffer(const void *data, size_t count) {
    TMD5Context ctx;
    MD5Init(ctx);
    MD5Update(ctx, data, count);
    TMD5Digest d;
    MD5Final(ctx, d);
    return d;
}

bool MD5OfFd(int fd, TMD5Digest &digest, const std::function<void(uint64_t)> &afterBlock) {
    struct stat st;
    // Only regular files: a FIFO or device would block or never end.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    TMD5Context ctx;
    MD5Init(ctx);
    uint8_t block[4096];
    uint64_t total = 0;
    while (total < size) {
        const uint64_t left = size - total;
        const size_t want = left < sizeof block ? size_t(left) : sizeof block;
        const ssize_t got = pread(fd, block, want, static_cast<off_t>(total));
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;  // the file shrank: digest what was there
        MD5Update(ctx, block, size_t(got));
        total += uint64_t(got);
        if (afterBlock) afterBlock(total);
    }
    MD5Final(ctx, digest);
    return true;
}

bool MD5OfFile(const std::string &path, TMD5Digest &digest) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const bool ok = MD5OfFd(fd, digest);
    close(fd);
    return ok;
}

std::string DigestToHex(const TMD5Digest &digest) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s(32, '0');
    for (size_t i = 0; i < digest.size(); ++i) {
        s[2 * i] = hex[digest[i] >> 4];
        s[2 * i + 1] = hex[digest[i] & 0x0F];
    }
    return s;
}

std::string LibraryFileDigest(const TMD5Digest &fileDigest) {
    const std::string h1 = DigestToHex(fileDigest);
    const std::string twice = h1 + h1;
    return DigestToHex(MD5OfBuffer(twice.data(), twice.size()));
}

bool CheckLibraryFd(int fd, const std::string &expected) {
    TMD5Digest d;
    return MD5OfFd(fd, d) && LibraryFileDigest(d) == expected;
}

bool CheckLibraryFile(const std::string &path, const std::string &expected) {
    TMD5Digest d;
    return MD5OfFile(path, d) && LibraryFileDigest(d) == expected;
}
