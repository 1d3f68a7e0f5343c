#include "imagelib/Md5.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string hexLower(const TMD5Digest &d) {
    std::string s = DigestToHex(d);
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string bytes(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return s;
}

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (fs::temp_directory_path() / "md5test-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    std::string file(const std::string &name, const std::string &content) const {
        const std::string p = (path_ / name).string();
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    fs::path path() const { return path_; }

private:
    fs::path path_;
};

struct Rfc1321Vector {
    const char *name;
    std::string input;
    const char *md5;
};

TEST(Md5, Rfc1321TestSuite) {
    const Rfc1321Vector vectors[] = {
        {"empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"alphanumeric", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"eighty digits", std::string(
             "1234567890123456789012345678901234567890123456789012345678901234567890"
             "1234567890"),
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &v : vectors) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(hexLower(MD5OfBuffer(v.input.data(), v.input.size())), v.md5);
    }
}

// Pieces that start and end everywhere around the 64-byte block and the
// 56-byte padding edge must give the one-shot result.
TEST(Md5, PiecewiseUpdatesMatchOneShot) {
    const std::string million(1000000, 'a');
    for (size_t piece : {size_t(1), size_t(55), size_t(56), size_t(63), size_t(64), size_t(65), size_t(4097)}) {
        SCOPED_TRACE(piece);
        TMD5Context ctx;
        MD5Init(ctx);
        for (size_t off = 0; off < million.size(); off += piece)
            MD5Update(ctx, million.data() + off, std::min(piece, million.size() - off));
        TMD5Digest d;
        MD5Final(ctx, d);
        EXPECT_EQ(hexLower(d), "7707d6ae4e027c70eea2a935c2296f21");
    }
}

TEST(Md5, FinalClearsTheContextAndHexIsUpperCase) {
    TMD5Context ctx;
    MD5Init(ctx);
    MD5Update(ctx, "abc", 3);
    TMD5Digest d;
    MD5Final(ctx, d);
    EXPECT_EQ(DigestToHex(d), "900150983CD24FB0D6963F7D28E17F72");
    const auto *raw = reinterpret_cast<const unsigned char *>(&ctx);
    EXPECT_TRUE(std::all_of(raw, raw + sizeof ctx, [](unsigned char b) { return b == 0; }));
}

TEST(Md5, FileDigestMatchesBufferAroundTheReadBlock) {
    TempFolder tmp;
    for (size_t n : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(12289)}) {
        SCOPED_TRACE(n);
        const std::string content = bytes(n, unsigned(n));
        TMD5Digest d{};
        ASSERT_TRUE(MD5OfFile(tmp.file("f" + std::to_string(n), content), d));
        EXPECT_EQ(d, MD5OfBuffer(content.data(), content.size()));
    }
}

TEST(Md5, FileGrowingWhileReadIsDigestedUpToItsStartingSize) {
    TempFolder tmp;
    const std::string start = bytes(10000);
    const std::string path = tmp.file("growing", start);
    const int fd = open(path.c_str(), O_RDONLY);
    const int writer = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_GE(writer, 0);
    const std::string more = bytes(5000, 9);
    int grown = 0;
    TMD5Digest d{};
    ASSERT_TRUE(MD5OfFd(fd, d, [&](uint64_t) {
        ASSERT_EQ(write(writer, more.data(), more.size()), ssize_t(more.size()));
        ++grown;
    }));
    close(fd);
    close(writer);
    EXPECT_EQ(grown, 3);  // 4096 + 4096 + 1808 bytes, then it stops despite the new data
    EXPECT_EQ(d, MD5OfBuffer(start.data(), start.size()));
}

TEST(Md5, OnlyRegularFilesAreDigested) {
    TempFolder tmp;
    TMD5Digest d{};
    EXPECT_FALSE(MD5OfFile((tmp.path() / "missing").string(), d));
    EXPECT_FALSE(MD5OfFile(tmp.path().string(), d));  // a folder
    const std::string fifo = (tmp.path() / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(MD5OfFile(fifo, d));  // refused, not waited on
}

// The stored value is the MD5 of the file's upper-case hex digest written twice.
TEST(LibraryCheck, ComparesTheDigestOfTheDoubledHexText) {
    TempFolder tmp;
    const std::string empty = tmp.file("empty.so", "");
    // MD5("") = D41D8CD98F00B204E9800998ECF8427E; this is MD5 of that text twice.
    const std::string emptyStored = "00D4C36433BC4719D88AB49FB1726E36";
    const std::string lib = tmp.file("lib.so", bytes(9000));
    TMD5Digest d{};
    ASSERT_TRUE(MD5OfFile(lib, d));
    const std::string libStored = LibraryFileDigest(d);
    std::string changed = bytes(9000);
    changed[4500] = char(changed[4500] ^ 1);
    const std::string changedLib = tmp.file("changed.so", changed);
    std::string lower = emptyStored;
    for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));

    struct Case {
        const char *name;
        std::string path;
        std::string expected;
        bool ok;
    } cases[] = {
        {"empty file", empty, emptyStored, true},
        {"empty file, lower-case expected value", empty, lower, false},
        {"library", lib, libStored, true},
        {"one byte changed", changedLib, libStored, false},
        {"missing file", (tmp.path() / "nope.so").string(), libStored, false},
        {"folder", tmp.path().string(), emptyStored, false},
        {"plain MD5 is not the stored value", lib, DigestToHex(d), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckLibraryFile(c.path, c.expected), c.ok);
    }
}

TEST(LibraryDigestTool, WritesTheStoredValueOfItsInput) {
    TempFolder tmp;
    const std::string lib = tmp.file("libx.so", bytes(7777));
    const std::string out = (tmp.path() / "gen.cpp").string();
    const std::string cmd = std::string("'") + VELA_LIBDIGEST_TOOL + "' '" + lib + "' '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    TMD5Digest d{};
    ASSERT_TRUE(MD5OfFile(lib, d));
    EXPECT_NE(text.str().find("kVelaImageLibraryDigest[] = \"" + LibraryFileDigest(d) + "\";"),
              std::string::npos)
        << text.str();
    EXPECT_NE(std::system(("'" + std::string(VELA_LIBDIGEST_TOOL) + "' '" + lib + ".missing' '" +
                           out + "' 2>/dev/null").c_str()),
              0);
}

}  // namespace
