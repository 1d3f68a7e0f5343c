// VelaGetLastError: each kind of failure leaves its reason, a call that
// succeeds leaves none, and the detail is copied cut to the caller's buffer.
// The corrupt-input table checks the reasons of damaged files, bitmap_test
// those of the caller's bitmap, threads_test aborts and threads.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "support/fixtures.h"
#include "velaimage.h"

using namespace fixtures;

namespace {

std::u16string u16(const std::string &s) { return std::u16string(s.begin(), s.end()); }

std::string good_jpeg() {
    const std::string f = path("reason-good.jpg");
    if (!std::filesystem::exists(f)) sh("cjpeg -outfile " + q(f) + " " + q(photo_ppm(40, 30)));
    return f;
}

TEST(LastError, EachFailureLeavesItsReason) {
    const std::string folder = path("reason-folder.jpg");
    std::filesystem::create_directory(folder);
    struct Row {
        const char *what;
        std::string file;
        int bound;
        int reason;
        const char *detail;  // a word the detail holds
    } rows[] = {
        {"missing file", path("no-such-file.jpg"), 0, VELA_REASON_FILE, "No such file"},
        {"a folder", folder, 0, VELA_REASON_FILE, "not a regular file"},
        {"an empty bound", good_jpeg(), -1, VELA_REASON_BAD_CALL, "bound"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const Decoded d = r.bound < 0 ? decode(r.file, 0, 0, 5) : decode(r.file);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.reason, r.reason);
        EXPECT_NE(d.detail.find(r.detail), std::string::npos) << d.detail;
    }
}

TEST(LastError, SuccessClearsTheReasonAndOtherCallsSetTheirs) {
    ASSERT_EQ(decode(path("no-such-file.jpg")).reason, VELA_REASON_FILE);
    const Decoded d = decode(good_jpeg());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.reason, VELA_REASON_NONE);
    EXPECT_EQ(d.detail, "");

    // Not only decodes: a save to a type no writer knows says so too.
    const std::u16string target = u16(path("picture.xyz"));
    uint8_t px[4] = {1, 2, 3, 0};
    VelaBitmap bmp{};
    bmp.struct_size = sizeof bmp;
    bmp.width = bmp.height = 1;
    bmp.stride = 4;
    bmp.bits = px;
    EXPECT_EQ(MySaveImgFile(&bmp, target.c_str(), 90, nullptr, 5, 0, 0), 0);
    EXPECT_EQ(VelaGetLastError(nullptr, 0), VELA_REASON_FAILED);
    EXPECT_EQ(MyJpegLosslessRotate(u16(good_jpeg()).c_str(), 99), 0);
    EXPECT_NE(VelaGetLastError(nullptr, 0), VELA_REASON_NONE);
}

TEST(LastError, DetailIsCutToTheBufferAndAlwaysTerminated) {
    const Decoded d = decode(path("no-such-file.jpg"));
    ASSERT_GT(d.detail.size(), 8u);
    char small[8];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(VelaGetLastError(small, sizeof small), VELA_REASON_FILE);
    EXPECT_EQ(std::string(small), d.detail.substr(0, 7));
    char untouched = 'x';
    EXPECT_EQ(VelaGetLastError(&untouched, 0), VELA_REASON_FILE);
    EXPECT_EQ(untouched, 'x');
    EXPECT_EQ(VelaGetLastError(&untouched, -5), VELA_REASON_FILE);
    EXPECT_EQ(untouched, 'x');
    // Reading the reason doesn't change it.
    EXPECT_EQ(VelaGetLastError(nullptr, 0), VELA_REASON_FILE);
}

}  // namespace
