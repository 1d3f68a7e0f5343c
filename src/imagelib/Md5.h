// The program's own MD5 (RFC 1321) and the digest check of companion library
// files. Plain C++ without Qt: the build-time tool that computes the expected
// digest of libVelaImage.so compiles this file too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct TMD5Context {
    uint32_t state[4];
    uint32_t count[2];  // bits hashed so far, low word first
    uint8_t buffer[64];
};

using TMD5Digest = std::array<uint8_t, 16>;

void MD5Init(TMD5Context &ctx);
void MD5Update(TMD5Context &ctx, const void *data, size_t count);
// Pads, writes the digest in RFC 1321 byte order and clears the context.
void MD5Final(TMD5Context &ctx, TMD5Digest &digest);

TMD5Digest MD5OfBuffer(const void *data, size_t count);

// Digest of a regular file, read from the start in 4096-byte blocks up to the
// size it had when the digest began (a file growing meanwhile is cut there).
// False when the file can't be opened or read.
bool MD5OfFile(const std::string &path, TMD5Digest &digest);
// The same for a file already open for reading (read from offset 0).
// `afterBlock`, when given, is told the running total after every block.
bool MD5OfFd(int fd, TMD5Digest &digest,
             const std::function<void(uint64_t total)> &afterBlock = nullptr);

// 32 upper-case hexadecimal characters, byte by byte.
std::string DigestToHex(const TMD5Digest &digest);

// The stored value of a library file: the MD5 of the file's upper-case hex
// digest written twice, in upper-case hex.
std::string LibraryFileDigest(const TMD5Digest &fileDigest);

// True when the library file's stored value equals `expected` exactly (case
// matters). A missing or unreadable file gives false.
bool CheckLibraryFile(const std::string &path, const std::string &expected);
bool CheckLibraryFd(int fd, const std::string &expected);
